// A program that runs one codec entry point and nothing else, or after the
// set-up that the programs make first:
//   codec_alone [--set-up] encode|decode PATH
// Its exit status is the codec's result.
#include <string_view>

#include "codec/codec.h"
#include "codec_console/classic.h"

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && std::string_view(argv[arg]) == "--set-up") {
    codec::stream_buffer_size = 16384;
    codec::init_crc_table();
    codec::init_decode_table();
    codec::init_code_table();
    ++arg;
  }
  if (argc - arg != 2) return 64;
  const std::string_view op = argv[arg], path = argv[arg + 1];
  if (op == "encode") return codec::encode_7plus(path, 0, 0);
  if (op == "decode") return codec::decode_7plus(path, 0);
  return 64;
}
