/*
 * Sends a file from the command line without dialogs. is_send_command recognises such a call,
 * parse_send_options checks the options without looking at the file, and run_send does the job
 * with what they hold. run_send turns the file name into a DOS path, has check_file fill in the
 * request, adds the answers the dialogs would have given, and calls send_job. Some of those
 * answers travel in the global config, which is changed in memory before the job starts. Refusals
 * go to standard error, the list of messages to standard output.
 */
#include "sender/send_command.h"

#include <getopt.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "sender/config.h"
#include "sender/dialogs.h"
#include "sender/main_menu.h"
#include "sender/send_job.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"

namespace quorb {

namespace {

// The widths of the dialogs' fields.
constexpr std::size_t kDestWidth = 6, kRouteWidth = 6, kCallMin = 4, kCallWidth = 6, kBbsWidth = 20, kLabelWidth = 40,
                      kComputerWidth = 17, kCategoryWidth = 8;

// These values stay clear of what getopt_long returns by itself: -1 at the end, ':' and '?' for
// errors.
enum Option { kSend = 1, kBulletin, kPersonal, kLabel, kCategory, kComputer, kPriv, kAck, kParts, kLabelOnly };

const option long_options[] = {
    {"send", required_argument, nullptr, kSend},
    {"bulletin", required_argument, nullptr, kBulletin},
    {"personal", required_argument, nullptr, kPersonal},
    {"label", required_argument, nullptr, kLabel},
    {"category", required_argument, nullptr, kCategory},
    {"computer", required_argument, nullptr, kComputer},
    {"priv", no_argument, nullptr, kPriv},
    {"ack", no_argument, nullptr, kAck},
    {"parts", required_argument, nullptr, kParts},
    {"label-only", no_argument, nullptr, kLabelOnly},
    {nullptr, 0, nullptr, 0},
};

// Printable ASCII only: a line end or a control character would change
// the message it goes into.
bool printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

// A value of an address field: printable, no blank (it stands between the
// header line's words), at most `width` characters, upper case as the
// field makes it.
bool address_field(std::string& value, std::size_t at_least, std::size_t width, const char* what, std::string& error) {
  // The content is tested before the length, and the value is put in upper case only once both
  // have passed. An empty value passes when `at_least` is 0, as for a route.
  if (!printable(value) || value.find(' ') != std::string::npos) {
    error = std::string(what) + " may hold no blank and no control character: \"" + value + "\"";
    return false;
  }
  if (value.size() > width || value.size() < at_least) {
    error = std::string(what) + " must have " +
            (at_least == width ? std::to_string(width) : std::to_string(at_least) + " to " + std::to_string(width)) +
            " characters: \"" + value + "\"";
    return false;
  }
  value = ascii::upper(value);
  return true;
}

// Unlike an address field, this may hold blanks. An empty value passes, so options that were not
// given need no test of their own.
bool text_field(std::string& value, std::size_t width, bool upper, const char* what, std::string& error) {
  if (!printable(value)) {
    error = std::string(what) + " may hold no control character";
    return false;
  }
  if (value.size() > width) {
    error = std::string(what) + " has more than " + std::to_string(width) + " characters: \"" + value + "\"";
    return false;
  }
  if (upper) value = ascii::upper(value);
  return true;
}

}  // namespace

// "--send" and "--send=ROG.TXT" count, "--sender" does not: the character after the six compared
// has to be the end or '='. Nothing after "--" is looked at.
bool is_send_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strncmp(argv[i], "--send", 6) == 0 && (argv[i][6] == '\0' || argv[i][6] == '=')) return true;
  }
  return false;
}

// "1,3,5-7" sets 1, 3, 5, 6 and 7; index 0 stays false. "7-5", "5-" and a trailing comma are
// refused. After a false result the array may be half filled and must not be used.
bool parse_part_list(const std::string& text, bool (&chosen)[256]) {
  for (bool& c : chosen) c = false;
  if (text.empty()) return false;
  std::size_t at = 0;
  // Stops after four digits, so `n` cannot overflow: "12345" is read as 1234 and refused as above
  // 255.
  const auto number = [&text, &at](int& n) {
    const std::size_t begin = at;
    n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 4) n = n * 10 + (text[at++] - '0');
    return at > begin && n >= 1 && n <= 255;
  };
  for (;;) {
    int first = 0, last = 0;
    if (!number(first)) return false;
    last = first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      if (!number(last) || last < first) return false;
    }
    for (int k = first; k <= last; ++k) chosen[k] = true;
    if (at == text.size()) return true;
    if (text[at++] != ',') return false;
  }
}

// Returns 0, or kUsageStatus with `error` set. A repeated option overwrites the earlier value, and
// --bulletin and --personal share one address.
int parse_send_options(int argc, char** argv, SendOptions& o, std::string& error) {
  bool bulletin = false, personal = false;
  std::string address;
  opterr = 0;
  optind = 1;
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' instead of '?', so the two faults
    // get different messages.
    const int c = getopt_long(argc, argv, ":", long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case kSend: o.file = optarg; break;
      case kBulletin:
        bulletin = true;
        address = optarg;
        break;
      case kPersonal:
        personal = true;
        address = optarg;
        break;
      case kLabel:
        o.label_given = true;
        o.label = optarg;
        break;
      case kCategory:
        o.category_given = true;
        o.category = optarg;
        break;
      case kComputer:
        o.computer_given = true;
        o.computer = optarg;
        break;
      case kPriv: o.priv = true; break;
      case kAck: o.ack = true; break;
      case kParts:
        o.parts_given = true;
        o.parts = optarg;
        break;
      case kLabelOnly: o.label_only = true; break;
      case ':': error = std::string("option ") + argv[optind - 1] + " needs an argument"; return kUsageStatus;
      default: error = std::string("unknown option ") + argv[optind - 1]; return kUsageStatus;
    }
  }
  // getopt_long moves plain words behind the options, so a stray one is found here wherever it
  // stood.
  if (optind < argc) {
    error = std::string("unexpected argument \"") + argv[optind] + "\"";
    return kUsageStatus;
  }
  if (o.file.empty()) {
    error = "--send needs the file to send";
    return kUsageStatus;
  }
  // Equal means that neither or both were given.
  if (bulletin == personal) {
    error = "give one of --bulletin TO@ROUTE and --personal CALL@BBS";
    return kUsageStatus;
  }
  o.personal = personal;
  // "ALL@EU" gives destination ALL and route EU. "ALL@" counts as a route given but empty, and
  // run_send then does not fall back on the configured one, as it does without an '@'.
  const std::size_t at = address.find('@');
  o.destination = address.substr(0, at);
  o.route_given = at != std::string::npos;
  if (o.route_given) o.route = address.substr(at + 1);
  if (!o.personal) {
    if (!address_field(o.destination, 1, kDestWidth, "the bulletin's destination", error) ||
        (o.route_given && !address_field(o.route, 0, kRouteWidth, "the route", error)))
      return kUsageStatus;
    if (o.priv || o.ack) {
      error = "--priv and --ack are for personal messages only";
      return kUsageStatus;
    }
  } else {
    if (!address_field(o.destination, kCallMin, kCallWidth, "the personal call", error) ||
        (o.route_given && !address_field(o.route, 0, kBbsWidth, "the home BBS", error)))
      return kUsageStatus;
    if (o.route_given && o.route == "????") {
      error = "\"????\" is no home BBS";
      return kUsageStatus;
    }
  }
  if (!text_field(o.label, kLabelWidth, false, "the label", error) ||
      !text_field(o.category, kCategoryWidth, true, "the category", error) ||
      !text_field(o.computer, kComputerWidth, true, "the computer", error))
    return kUsageStatus;
  if (o.parts_given) {
    if (o.label_given || o.category_given || o.computer_given || o.label_only) {
      error = "--parts sends no label: --label, --category, --computer and --label-only go without it";
      return kUsageStatus;
    }
    // Parsed here only to report a bad list early; run_send parses the same text again for the
    // numbers, without testing the result.
    bool chosen[256];
    if (!parse_part_list(o.parts, chosen)) {
      error = "--parts takes part numbers 1 to 255 and ranges, \"1,3,5-7\": \"" + o.parts + "\"";
      return kUsageStatus;
    }
  }
  return 0;
}

// Makes a box's text fit for one line of standard error: the lines are trimmed and joined with one
// blank, and the "Push ENTER" line is dropped. Each "\n\r" pair leaves an empty piece between its
// two characters, which is skipped.
std::string box_as_line(const std::string& text) {
  std::string line;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(at, end - at);
    const std::size_t first = piece.find_first_not_of(' ');
    piece = first == std::string::npos ? std::string() : piece.substr(first, piece.find_last_not_of(' ') - first + 1);
    if (!piece.empty() && piece.rfind("Push ENTER", 0) != 0) line += (line.empty() ? "" : " ") + piece;
    at = end + 1;
  }
  return line;
}

// Gives the upper-case DOS path of a file, or "" when no drive holds it. "c:/txt/rog.txt" becomes
// "C:\TXT\ROG.TXT" if drive C exists; "c:rog.txt", without the slash, is taken as a host path.
std::string dos_path_of(const std::string& file) {
  if (file.size() >= 3 && ((file[0] | 0x20) >= 'a' && (file[0] | 0x20) <= 'z') && file[1] == ':' &&
      (file[2] == '\\' || file[2] == '/')) {
    std::string p = ascii::upper(file);
    for (char& c : p)
      if (c == '/') c = '\\';
    return dos::drive_exists(p[0] - 'A') ? p : std::string();
  }
  // The host path: its directory resolved, the name kept (a link is sent
  // under its own name, as the selector shows it).
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  char buf[PATH_MAX];
  // realpath needs an existing directory, and a path that ends in a slash has no name to send. The
  // file itself is not looked up here.
  if (name.empty() || name == "." || name == ".." || !::realpath(dir.c_str(), buf)) return std::string();
  std::string whole = buf;
  if (whole.back() != '/') whole += '/';
  whole += name;
  // Drives are tried from A on, and the first whose root holds the file wins, even if a later root
  // lies deeper.
  for (int drive = 0; drive < 26; ++drive) {
    if (!dos::drive_exists(drive)) continue;
    char root_buf[PATH_MAX];
    const std::string root_path = dos::drive_root(drive);
    if (root_path.empty() || !::realpath(root_path.c_str(), root_buf)) continue;
    std::string root = root_buf;
    // The closing slash keeps a root /srv/c from matching /srv/cd/rog.txt.
    if (root.back() != '/') root += '/';
    if (whole.compare(0, root.size(), root) != 0) continue;
    std::string p = std::string(1, static_cast<char>('A' + drive)) + ":\\" + ascii::upper(whole.substr(root.size()));
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  return std::string();
}

int run_send(const SendOptions& o) {
  if (load_config() == 1) {
    const std::string line = "quorb: " + dos::host_path(config_path()) +
                             " holds no valid configuration; configure quorb in a terminal first";
    platform::terminate(ui::kErrWriteConfig, line.c_str());
  }
  const std::string path = dos_path_of(o.file);
  if (path.empty()) {
    ui::note_file_fault(o.file, "on no drive of DOS_DRIVES");
    ui::warn_and_exit(ui::kErrFileNotFound);
  }
  // Comes before the job, because import_file_path and subject_line take the output file and the
  // subdirectory from the auto7p settings.
  if (config.program_type == AUTO7P && read_auto7p_config(path) != 0) {
    std::fprintf(stderr, "quorb: %s lies in none of the directories of auto7p.cfg\n", path.c_str());
    return kRefusedStatus;
  }

  SendRequest job;
  job.chosen_file = path;
  job.label_only = o.label_only;
  job.single_part = o.parts_given;
  job.unattended = true;
  // The job holds only a pointer to this list, so it has to outlive send_job.
  std::vector<std::pair<std::string, std::string>> written;
  job.written = &written;
  int part_count = 0;
  const FileCheck check = check_file(path, job, part_count);
  if (check != FileCheck::ok) {
    // The large width keeps the path whole, where the box would cut it to 38 characters.
    std::fprintf(stderr, "quorb: %s\n", box_as_line(check_text(path, check, PATH_MAX + 256)).c_str());
    return kRefusedStatus;
  }
  if (o.parts_given) {
    bool chosen[256];
    parse_part_list(o.parts, chosen);
    for (int k = 1; k <= 255; ++k) {
      if (!chosen[k]) continue;
      // Found before anything is sent: with 3 parts, "2,4" stops at 4, and part 2 is not sent
      // either.
      if (k > part_count) {
        std::fprintf(stderr, "quorb: %s has %d part%s: there is no part %d\n", path.c_str(), part_count,
                     part_count == 1 ? "" : "s", k);
        return kUsageStatus;
      }
      // Part k goes into slot k - 1, with gaps left between: "2,4" fills slots 1 and 3, and the
      // count is 2.
      job.selected[static_cast<std::size_t>(k - 1)] = static_cast<std::uint16_t>(k);
      ++job.selected_count;
    }
  }

  // The answers the dialogs would have had; QUORB.CFG keeps its own.
  job.personal = o.personal;
  job.message_type = o.personal ? "SP" : "SB";
  job.destination = o.destination;
  job.route = o.route_given ? o.route : o.personal ? config.home_bbs : config.bulletin_route;
  // A blank in the route would upset the words of the header line. A BBS given on the command line
  // has passed the same two tests already.
  if (o.personal && !o.route_given && (job.route == "????" || job.route.find(' ') != std::string::npos)) {
    std::fprintf(stderr, "quorb: QUORB.CFG holds no home BBS; give --personal CALL@BBS\n");
    return kUsageStatus;
  }
  job.private_flag = o.personal && o.priv;
  config.priv_enabled = job.private_flag ? 1 : 0;
  // write_messages takes the /ACK choice from config, not from the job.
  config.ack_enabled = o.personal && o.ack ? 1 : 0;
  // The label's fields as the dialog shows them: QUORB.CFG's, unless given.
  if (o.label_given) config.label_text = o.label;
  // This also replaces an empty --label, so the label is never without a text.
  if (config.label_text.empty()) config.label_text = "Utility by " + config.callsign;
  if (o.category_given) config.label_category = o.category;
  if (o.computer_given) config.label_computer = o.computer;
  // A label sent alone needs at least three characters; a shorter text gives way to the default,
  // cut to one less than the field's size.
  if (job.label_only && config.label_text.size() < 3)
    config.label_text = ("Utility by " + config.callsign).substr(0, field::label_text - 1);

  send_job(job);
  for (const auto& [part, target] : written) std::printf("%s %s\n", part.c_str(), target.c_str());
  std::printf("%s sent in %zu message%s\n", path.c_str(), written.size(), written.size() == 1 ? "" : "s");
  // Output is buffered, so a failed write may show only at the flush; ferror catches one that
  // failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // The messages are out; only the report of them was lost.
    std::fprintf(stderr, "quorb: %s was sent, but standard output could not be written\n", path.c_str());
    return 74;  // EX_IOERR
  }
  return 0;
}

}  // namespace quorb
