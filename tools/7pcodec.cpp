// 7pcodec: the codec's entry points on the command line, for scripts and
// operators. Every command works in the current directory, as the programs
// of the kit call the codec; the exit status is the codec's result code.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec_console/console_sink.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"

namespace {

// Status for a command line refused before the codec is called. It lies outside the codes 0 to 19
// that print_help goes through, so a script can tell the two apart.
constexpr int EXIT_USAGE = 64;

const char kUsage[] =
    "usage: 7pcodec encode [-b BYTES] [-p PART] FILE   cut FILE into 7PLUS parts\n"
    "       7pcodec encode [-b BYTES] NAME.ERR         build correction files for a report\n"
    "       7pcodec decode PARTFILE                    join and decode a set of parts\n"
    "       7pcodec correct NAME.COR                   apply a correction set to the metafile\n"
    "       7pcodec --help | --version\n";

void print_help() {
  std::fputs("7pcodec - 7PLUS encoder, decoder and correction tool\n\n", stdout);
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nAll output files are written to the current directory. Options may stand\n"
      "anywhere before \"--\"; a FILE that begins with \"-\" is given after \"--\".\n"
      "  -b, --block=BYTES  bytes of the file per part (0: one part, up to 512 lines)\n"
      "  -p, --part=PART    encode only this part (0: all parts)\n"
      "      --plain        plain lines for logs: no bell, each progress line once\n"
      "  -h, --help         show this text\n"
      "  -V, --version      show the version\n"
      "\nExit status: the codec's result code (0 = success), 64 for a wrong\n"
      "command line; every failure is also named on standard error:\n",
      stdout);
  // A code whose meaning is an empty string gets no line. A result code of 20 or more would be
  // missing from the help until this bound is raised.
  for (int code = 0; code < 20; ++code) {
    const char* meaning = codec::result_meaning(static_cast<codec::CodecResult>(code));
    if (*meaning) std::printf("  %2d  %s\n", code, meaning);
  }
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "7pcodec: %s\n%s", why.c_str(), kUsage);
  return EXIT_USAGE;
}

// A whole decimal number in the range of a 32-bit signed value.
bool parse_number(const char* text, long min, long max, long& value) {
  // Empty text has to be refused here: strtol would give 0 with end at the terminator, and the
  // checks below would take it for a number.
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // errno catches overflow of long, *end catches trailing text ("12x" stops at the x), and the
  // range catches the rest: "-5" parses but lies below the minimum of 0 for -b. On failure value
  // keeps its old content.
  if (errno || *end || v < min || v > max) return false;
  value = v;
  return true;
}

// The one line a script's log gets for a failed command, beside the codec's
// own console texts.
int report(const char* command, const char* file, codec::CodecResult result, bool input_changed = false) {
  if (result == 0) return 0;
  // Standard output is finished and flushed first, so that in a log shared by both streams the
  // reason follows the codec's own texts.
  console::end_plain_line();
  std::fflush(stdout);
  // Status 2 does not always mean a missing file, so the disk is asked: an absent file gives "no
  // such file", while one that exists gets the codec's own meaning.
  const char* why = result == 2 && !dos::file_exists(file) ? "no such file"
                    : input_changed                        ? "the file changed while it was encoded; no part written"
                                                           : codec::result_meaning(result);
  std::fprintf(stderr, "7pcodec: %s %s: %s (status %d)\n", command, file, *why ? why : "failed", result);
  return result;
}

// Starts above every char value, so the long-only option cannot collide with a short option's
// letter in the switch.
enum { OPT_PLAIN = 256 };

const option kOptions[] = {
    {"block", required_argument, nullptr, 'b'}, {"part", required_argument, nullptr, 'p'},
    {"plain", no_argument, nullptr, OPT_PLAIN}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},     {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
  long block = 0, part = 0;
  bool block_given = false, part_given = false, help = false, version = false;
  // getopt stays silent, and the leading ':' in the option string makes a missing argument come
  // back as ':' instead of '?', so both errors are worded by usage_error.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":b:p:hV", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'b':
        // The limits here and for -p are those of the types the codec takes, so the casts at the
        // encode call lose nothing.
        if (!parse_number(optarg, 0, 0x7FFFFFFF, block)) return usage_error("-b needs a number of bytes");
        block_given = true;
        break;
      case 'p':
        if (!parse_number(optarg, -32768, 32767, part)) return usage_error("-p needs a part number");
        part_given = true;
        break;
      case OPT_PLAIN: console::set_plain_lines(true); break;
      case 'h': help = true; break;
      case 'V': version = true; break;
      // optopt is 'b' for --block as well, since the table gives the long form the same value.
      case ':': return usage_error(optopt == 'b' ? "-b needs a number of bytes" : "-p needs a part number");
      default: {
        // An unknown short option leaves its letter in optopt; an unknown long one leaves 0, and
        // the word just scanned is named instead, as "--quiet".
        const std::string opt = optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        return usage_error("unknown option " + opt);
      }
    }
  }
  // Acted on only after the whole line is parsed, so help needs no command and wins over
  // --version, but a bad option anywhere still ends with 64.
  if (help) {
    print_help();
    return 0;
  }
  if (version) {
    std::printf("7pcodec %s\n", STATION_VERSION);
    return 0;
  }
  const int rest = argc - optind;
  if (rest < 1) return usage_error("no command");
  const std::string_view cmd = argv[optind];
  char** files = argv + optind + 1;
  const int nfiles = rest - 1;
  if (cmd == "encode") {
    if (nfiles < 1) return usage_error("encode needs a file");
    if (nfiles > 1) return usage_error("one file only");
    const codec::EncodeResult r = codec::encode({}, files[0], static_cast<std::int32_t>(block),
                                                static_cast<std::int16_t>(part), {}, codec_console::console_sink());
    codec_console::end_on_write_error(r.write_failed);
    return report("encode", files[0], r.code, r.input_changed);
  }
  if (cmd != "decode" && cmd != "correct") return usage_error("unknown command " + std::string(cmd));
  // The flags, not the values, are tested, so even "-b 0" is refused here.
  if (block_given || part_given) return usage_error(std::string(cmd) + " takes no -b or -p");
  if (nfiles != 1) return usage_error("expected one file");
  codec::Sink& sink = codec_console::console_sink();
  if (cmd == "decode") {
    const codec::DecodeResult r = codec::decode({}, files[0], false, {}, sink);
    codec_console::end_on_write_error(r.write_failed);
    return report("decode", files[0], r.code);
  }
  const codec::CorrectResult r = codec::correct({}, files[0], {}, sink);
  codec_console::end_on_write_error(r.write_failed);
  return report("correct", files[0], r.code);
}
