// 7pcodec: the codec's entry points on the command line, for scripts and
// operators. Every command works in the current directory, as the programs
// of the kit call the codec; the exit status is the codec's result code.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/codec.h"

namespace {

constexpr int EXIT_USAGE = 64;

const char kUsage[] =
    "usage: 7pcodec encode [-b BYTES] [-p PART] FILE   cut FILE into 7PLUS parts\n"
    "       7pcodec encode [-b BYTES] NAME.ERR         build correction files for a report\n"
    "       7pcodec decode PARTFILE                    join and decode a set of parts\n"
    "       7pcodec correct NAME.COR                   apply a correction set to the metafile\n"
    "       7pcodec --help | --version\n";

void print_help() {
  std::fputs(
      "7pcodec - 7PLUS encoder, decoder and correction tool\n\n", stdout);
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nAll output files are written to the current directory.\n"
      "  -b BYTES  bytes of the file per part (0: one part, up to 512 lines)\n"
      "  -p PART   encode only this part (0: all parts)\n"
      "\nExit status: the codec's result code (0 = success):\n",
      stdout);
  for (int code = 0; code < 20; ++code) {
    const char* meaning = codec::result_meaning(static_cast<codec::CodecResult>(code));
    if (*meaning) std::printf("  %2d  %s\n", code, meaning);
  }
}

int usage_error(const char* why) {
  std::fprintf(stderr, "7pcodec: %s\n%s", why, kUsage);
  return EXIT_USAGE;
}

// A whole decimal number in the range of a 32-bit signed value.
bool parse_number(const char* text, long min, long max, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || v < min || v > max) return false;
  value = v;
  return true;
}

void init_codec() {
  codec::set_build(codec::Build::Quorb);
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();
}

int run_encode(int argc, char** argv) {
  long block = 0, part = 0;
  const char* file = nullptr;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-b") {
      if (!parse_number(i + 1 < argc ? argv[i + 1] : nullptr, 0, 0x7FFFFFFF, block))
        return usage_error("-b needs a number of bytes");
      ++i;
    } else if (a == "-p") {
      if (!parse_number(i + 1 < argc ? argv[i + 1] : nullptr, -32768, 32767, part))
        return usage_error("-p needs a part number");
      ++i;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage_error("unknown option");
    } else if (!file) {
      file = argv[i];
    } else {
      return usage_error("one file only");
    }
  }
  if (!file) return usage_error("encode needs a file");
  init_codec();
  return codec::encode_7plus(file, static_cast<std::int32_t>(block), static_cast<std::int16_t>(part));
}

int run_one_file(int argc, char** argv, codec::CodecResult (*call)(const char*)) {
  if (argc != 1 || (argv[0][0] == '-' && argv[0][1])) return usage_error("expected one file");
  init_codec();
  return call(argv[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command");
  const std::string_view cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") {
    print_help();
    return 0;
  }
  if (cmd == "--version") {
    std::printf("7pcodec %s\n", STATION_VERSION);
    return 0;
  }
  if (cmd == "encode") return run_encode(argc - 2, argv + 2);
  if (cmd == "decode")
    return run_one_file(argc - 2, argv + 2, [](const char* f) { return codec::decode_7plus(f, 0); });
  if (cmd == "correct")
    return run_one_file(argc - 2, argv + 2, [](const char* f) { return codec::correct_7plus(f); });
  return usage_error("unknown command");
}
