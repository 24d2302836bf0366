// A program that runs one codec entry point and nothing else, in its
// working directory, saying what the codec says on the console:
//   codec_alone encode|decode PATH
// Its exit status is the codec's result.
#include <string_view>

#include "codec/codec.h"
#include "codec_console/console_sink.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string_view op = argv[1], path = argv[2];
  codec::Sink& sink = codec_console::console_sink();
  if (op == "encode") return codec::encode({}, path, 0, 0, {}, sink).code;
  if (op == "decode") return codec::decode({}, path, false, {}, sink).code;
  return 64;
}
