// MORVI.CFG: eleven positional settings, one per line; '#' lines and empty
// lines between them are skipped.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/textfile.h"

namespace morvi {

namespace {

// Paths on Linux are longer than on MS-DOS; longer ones are cut here.
constexpr int kPathMax = 255;

bool read_yes_no(const std::string& line, bool& value) {
  // Room for the four characters that the scan width allows and the terminating zero; the two
  // numbers must change together.
  char word[5];
  if (std::sscanf(line.c_str(), " %4[YESyesNOnoIi]", word) != 1) return false;
  // Only the word NO, in upper or lower case, gives false; another word made of the accepted
  // letters, such as "Si", counts as yes.
  value = ascii::upper(word) != "NO";
  return true;
}

// The first word of the line (as " %<width>s" reads it), at most `width`
// characters.
bool read_word(const std::string& line, int width, std::string& value) {
  // Besides the blank, the range from tab to carriage return covers line feed, vertical tab and
  // form feed, the same characters that scanf skips.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < line.size() && space(line[i])) ++i;
  std::string word;
  while (i < line.size() && !space(line[i]) && line[i] != '\0' && static_cast<int>(word.size()) < width)
    word += line[i++];
  // `value` is left untouched when there is no word; directory_as_written relies on this to return
  // an empty path for a blank line.
  if (word.empty()) return false;
  value = word;
  return true;
}

// "%d": leading blanks and a sign, then digits; anything after them is ignored.
bool read_days(const std::string& line, std::int16_t& days) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
  // Tested by hand because strtol returns 0 for text without digits, which could not be told from
  // a written 0.
  if (*digits < '0' || *digits > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise turn a good number into 30.
  errno = 0;
  const long v = std::strtol(p, nullptr, 10);
  // A number outside 10 to 365 is replaced and still counts as read: "5" and "400" both give 30,
  // and the run goes on. check_config has to find this case by itself.
  days = (errno != 0 || v < 10 || v > 365) ? 30 : static_cast<std::int16_t>(v);
  return true;
}

// One trailing separator goes, the rest is upper-cased, and the stored form
// ends in exactly one backslash.
std::string directory_as_written(const std::string& line) {
  std::string path;
  read_word(line, kPathMax, path);
  // "C:\7PLUS\" becomes "C:\7PLUS", but "/" and "C:\" keep their separator, because without it
  // they would no longer name a root directory.
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

bool read_directory(const std::string& line, int line_no, std::string& dir) {
  // Upper-casing happens here and not in directory_as_written, so that check_config can show the
  // path as the operator typed it.
  const std::string path = ascii::upper(directory_as_written(line));
  if (path.empty() || !dos::is_directory(path)) {
    console::outf("\nError line %d\nDirectory %s !! not found\a", line_no, path.c_str());
    return false;
  }
  dir = path;
  // Roots such as "C:\" still have their separator and get no second one. Other code appends file
  // names directly to the stored path.
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return true;
}

std::string trimmed_line(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  const std::size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

const char* ok_no(bool v) { return v ? "Ok" : "No"; }

}  // namespace

// Stops at the first wrong setting, unlike check_config. `report` controls only the log entry; the
// console messages appear either way. After a failure, run.config holds the settings read so far
// and defaults for the rest, so it must not be used as complete.
bool read_decoder_config(Run& run, const std::string& path, bool report) {
  DecoderConfig& config = run.config;
  config = DecoderConfig{};
  dos::StreamHandle f(dos::fopen(path, "r"));
  if (!f) {
    if (report) log_result(run, LOG_READ_ERROR, path);
    return false;
  }
  LineReader reader(f);
  std::string line;
  int line_no = 0;
  // The number of the setting expected next, not of those already read; it reaches 12 only after
  // the eleventh has been accepted.
  int setting = 1;
  bool wrong = false;
  while (setting <= 11 && reader.next(line)) {
    ++line_no;
    // Skipped lines have already been counted in line_no, so the number in an error message is the
    // one an editor shows.
    if (line.empty() || line[0] == '#') continue;
    bool ok = true;
    switch (setting) {
      case 1: {
        char call[7];
        // At most six letters or digits are taken and the rest of the line is ignored: "n0call-5"
        // is stored as "N0CALL".
        ok = std::sscanf(line.c_str(), " %6[0-9a-zA-Z]", call) == 1;
        if (ok)
          config.callsign = ascii::upper(call);
        else
          console::outf("\nError line %d unknown callsign !!\a", line_no);
        break;
      }
      case 2:
        ok = read_word(line, 25, config.home_bbs);
        if (ok)
          config.home_bbs = ascii::upper(config.home_bbs);
        else
          console::outf("\nError line %d\nHomebbs missing", line_no);
        break;
      case 3: ok = read_yes_no(line, config.delete_metafile); break;
      case 4: ok = read_days(line, config.days_to_kill); break;
      case 5: ok = read_yes_no(line, config.overwrite_7plus); break;
      case 6: ok = read_yes_no(line, config.remove_rline); break;
      case 7: ok = read_yes_no(line, config.header_test); break;
      case 8: ok = read_yes_no(line, config.ask_cor_msg); break;
      case 9: ok = read_directory(line, line_no, config.dir_7plus); break;
      case 10:
        ok = read_word(line, kPathMax, config.import_file_written);
        if (ok) config.import_file = ascii::upper(config.import_file_written);
        break;
      case 11: ok = read_directory(line, line_no, config.decoded_dir); break;
    }
    if (!ok) {
      // The callsign, the home mailbox and both directories have printed their own message by now;
      // only the other settings need this general one.
      if (setting >= 3 && setting <= 10 && setting != 9)
        console::outf("\nError line %d unknown parameter !!\a", line_no);
      wrong = true;
      break;
    }
    ++setting;
  }
  f.reset();
  // A file that ends early is a failure too: after ten good settings the counter stands at 11.
  if (!wrong && setting == 12) return true;
  if (report) log_result(run, LOG_READ_ERROR, path);
  return false;
}

namespace {

// In the order of the settings in the file, so setting n has index n - 1; the order must match the
// cases in both switches.
constexpr const char* kSettingNames[11] = {"Callsign",     "Home BBS",     "Del Metafile", "Day to Kill",
                                           "Overwrite 7+", "Remove Rline", "Header Test",  "Ask cor msg",
                                           "7plus Dir",    "Inport file",  "Decoded dir"};

// Looks up the upper-cased path, as read_directory does, so the check and a run judge the same
// name. The tests go from missing to not a directory to not writable, and the first that applies
// gives the message.
std::string directory_problem(const std::string& written) {
  const std::string looked_up = ascii::upper(written);
  if (written.empty()) return "no directory on the line; write the directory's path";
  if (!dos::file_exists(looked_up)) return shown_host(written) + " does not exist; create it or correct the line";
  if (!dos::is_directory(looked_up)) return shown_host(written) + " is not a directory; correct the line";
  if (const int err = dos::access_error(looked_up, true))
    return "cannot write in " + shown_path(looked_up) + ": " + std::strerror(err) +
           "; give the station's user write permission";
  return "";
}

std::string import_problem(const std::string& written) {
  const std::string host = dos::mail::mail_file_spelling(written);
  const std::size_t slash = host.find_last_of('/');
  // "mail.in" gives ".", "/mail.in" gives "/" and "/var/mail.in" gives "/var".
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
  if (!dos::is_directory(dir))
    return "the directory " + shown_host(dir) + " of " + shown_host(written) +
           " does not exist; write the mailbox's import file (fbb.conf: import) on the line";
  const std::string lock = lock_problem(written);
  if (!lock.empty()) return lock;
  // A file that does not exist yet is no problem; write permission is tested only on one that is
  // there.
  if (dos::file_exists(host))
    if (const int err = dos::access_error(host, true))
      return "cannot write " + shown_host(host) + ": " + std::strerror(err) +
             "; the station's user needs write permission on it";
  return "";
}

}  // namespace

ConfigLines check_config(const std::string& path, std::vector<std::string>& out) {
  ConfigLines lines;
  lines.path = shown_path(path);
  std::string text;
  if (!read_text_file(path, text)) {
    out.push_back(lines.path + ": cannot be read: " +
                  std::strerror(dos::access_error(path, false) ? dos::access_error(path, false) : EIO));
    // The import fields are still empty here, which makes check_mailbox skip its comparison.
    return lines;
  }
  // Every setting is looked at, also after a wrong one: each problem is named
  // with the line it stands on.
  int line_no = 0, setting = 0;
  std::size_t at = 0;
  while (at < text.size() && setting < 11) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // If the last line has no line feed, `end` is the text's size and `at` goes one past it, which
    // ends the loop.
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string cause;
    bool yes_no = false;
    std::int16_t days = 0;
    std::string word;
    switch (++setting) {
      case 1: {
        char call[7];
        if (std::sscanf(line.c_str(), " %6[0-9a-zA-Z]", call) != 1)
          cause = "\"" + shown_mail(line) + "\" is not a callsign (letters and digits, at most 6)";
        break;
      }
      case 2:
        if (!read_word(line, 25, word)) cause = "no mailbox on the line; write the station's home mailbox";
        break;
      case 4:
        // read_days turns a number out of range into 30 without failing, so the written number is
        // compared with the result: "400" gives 30 and is reported, "30" matches.
        if (!read_days(line, days))
          cause = "\"" + shown_mail(line) + "\" is not a number of days (10 to 365)";
        else if (std::atol(line.c_str()) != days)
          cause = shown_mail(trimmed_line(line)) + " is outside 10 to 365; a run keeps stale files 30 days";
        break;
      case 9:
      case 11: cause = directory_problem(directory_as_written(line)); break;
      case 10:
        if (!read_word(line, kPathMax, word)) {
          cause = "no file on the line; write the mailbox's import file (fbb.conf: import)";
        } else {
          // Stored before the file is checked, so that check_mailbox can compare it with fbb.conf
          // even if import_problem finds something wrong.
          lines.import_written = word;
          lines.import_line = line_no;
          cause = import_problem(word);
        }
        break;
      default:
        if (!read_yes_no(line, yes_no)) cause = "\"" + shown_mail(line) + "\" is neither yes nor no";
        break;
    }
    if (!cause.empty())
      out.push_back(lines.path + " line " + std::to_string(line_no) + ", " + kSettingNames[setting - 1] + ": " + cause);
  }
  // Wrong settings count as met. If the file ends after nine, the message says 9 of the 11 and
  // names index 9, "Inport file", as setting 10.
  if (setting < 11)
    out.push_back(lines.path + ": " + std::to_string(setting) + " of the 11 settings; the file ends before " +
                  kSettingNames[setting] + " (setting " + std::to_string(setting + 1) + ")");
  return lines;
}

void print_summary(const Run& run) {
  const DecoderConfig& config = run.config;
  // The arguments must stay in the order of the format text. "Priv Key" prints fixed asterisks, as
  // none of the eleven settings supplies a value for it.
  console::outf(
      "Callsign : %s\nHome BBS : %s\nPriv Key : %s\n7plus Dir: %s\nDecoded dir: %s\nInport file: %s\n"
      "Day to Kill: %d\nDel Metafile: %s\nOverwrite 7+: %s\nRemove Rline: %s\nHeader Test : %s\n"
      "Ask cor msg : %s\n",
      config.callsign.c_str(), config.home_bbs.c_str(), "****", config.dir_7plus.c_str(), config.decoded_dir.c_str(),
      config.import_file.c_str(), config.days_to_kill, ok_no(config.delete_metafile), ok_no(config.overwrite_7plus),
      ok_no(config.remove_rline), ok_no(config.header_test), ok_no(config.ask_cor_msg));
  console::out(std::string(38, static_cast<char>(0xCD)) + "\n");
}

}  // namespace morvi
