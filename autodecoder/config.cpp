// MORVI.CFG: eleven positional settings, one per line; '#' lines and empty
// lines between them are skipped.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace morvi {

// Shared by all steps of a run and replaced whole by read_decoder_config. A directory left empty
// here is how run() knows that extraction or decoding has to be skipped.
DecoderConfig config;

namespace {

// Paths on Linux are longer than on MS-DOS; longer ones are cut here.
constexpr int kPathMax = 255;

// Only NO, in either case, gives false; another word of these letters, such as SI, gives true.
// Without a match `value` is untouched, so the default stands.
bool read_yes_no(const std::string& line, bool& value) {
  // Four characters at most, plus the terminating NUL.
  char word[5];
  if (std::sscanf(line.c_str(), " %4[YESyesNOnoIi]", word) != 1) return false;
  value = ascii::upper(word) != "NO";
  return true;
}

// The first word of the line (as " %<width>s" reads it), at most `width`
// characters.
bool read_word(const std::string& line, int width, std::string& value) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < line.size() && space(line[i])) ++i;
  std::string word;
  while (i < line.size() && !space(line[i]) && line[i] != '\0' && static_cast<int>(word.size()) < width)
    word += line[i++];
  // A line without a word leaves `value` as it was; a word that is too long is cut, not refused.
  if (word.empty()) return false;
  value = word;
  return true;
}

// "%d": leading blanks and a sign, then digits; anything after them is ignored.
bool read_days(const std::string& line, std::int16_t& days) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
  // Without this test strtol would return 0 for a word, which would pass as 30 days instead of
  // stopping the reading.
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  const long v = std::strtol(p, nullptr, 10);
  // Numbers out of range are replaced, not refused: 9 and 400 both become 30, while 10 and 365
  // stay.
  days = (errno != 0 || v < 10 || v > 365) ? 30 : static_cast<std::int16_t>(v);
  return true;
}

// One trailing separator goes, the rest is upper-cased, and the stored form
// ends in exactly one backslash.
bool read_directory(const std::string& line, int line_no, std::string& dir) {
  std::string path;
  // The result can be ignored: with no word `path` stays empty and is refused below.
  read_word(line, kPathMax, path);
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':')
    path.pop_back();
  path = ascii::upper(path);
  if (path.empty() || !dos::is_directory(path)) {
    console::outf("\nError line %d\nDirectory %s !! not found\a", line_no, path.c_str());
    return false;
  }
  // Assigned only after the directory was found, so a refused one leaves the setting empty.
  dir = path;
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return true;
}

const char* ok_no(bool v) { return v ? "Ok" : "No"; }

}  // namespace

// Settings are known by position alone, so reading stops at the first bad line: going on would
// give later values to the wrong settings. What was not reached keeps its default.
void read_decoder_config(const std::string& path) {
  config = DecoderConfig{};
  dos::StreamHandle f(dos::fopen(path, "r"));
  if (!f) {
    log_result(LOG_READ_ERROR, path);
    return;
  }
  LineReader reader(f);
  std::string line;
  int line_no = 0;
  int setting = 1;
  bool wrong = false;
  while (setting <= 11 && reader.next(line)) {
    ++line_no;
    // Skipped lines count for the line number in messages but not as settings. A line of blanks is
    // not empty: it is taken as a setting and refused.
    if (line.empty() || line[0] == '#') continue;
    bool ok = true;
    switch (setting) {
      case 1: {
        char call[7];
        // Stops at the first character that is no letter or digit: xx0xx-2 gives XX0XX.
        ok = std::sscanf(line.c_str(), " %6[0-9a-zA-Z]", call) == 1;
        if (ok) config.callsign = ascii::upper(call);
        else console::outf("\nError line %d unknown callsign !!\a", line_no);
        break;
      }
      case 2:
        ok = read_word(line, 25, config.home_bbs);
        if (ok) config.home_bbs = ascii::upper(config.home_bbs);
        else console::outf("\nError line %d\nHomebbs missing", line_no);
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
      // Settings 1, 2, 9 and 11 have already shown a message of their own.
      if (setting >= 3 && setting <= 10 && setting != 9)
        console::outf("\nError line %d unknown parameter !!\a", line_no);
      wrong = true;
      break;
    }
    ++setting;
  }
  f.reset();
  // Also done after a bad line; if setting 3 was not reached, the codec gets the default, 0.
  codec::delete_inputs = config.delete_metafile ? 1 : 0;
  // `setting` reaches 12 only when all eleven were accepted, so a file that ends early is logged
  // too. Lines after the eleventh setting are never read.
  if (wrong || setting != 12) log_result(LOG_READ_ERROR, path);
}

// Shows what is in effect, defaults included, so it belongs after read_decoder_config. The key is
// shown as fixed asterisks, whatever it is.
void print_summary() {
  console::outf(
      "Callsign : %s\nHome BBS : %s\nPriv Key : %s\n7plus Dir: %s\nDecoded dir: %s\nInport file: %s\n"
      "Day to Kill: %d\nDel Metafile: %s\nOverwrite 7+: %s\nRemove Rline: %s\nHeader Test : %s\n"
      "Ask cor msg : %s\n",
      config.callsign.c_str(), config.home_bbs.c_str(), "****", config.dir_7plus.c_str(),
      config.decoded_dir.c_str(), config.import_file.c_str(), config.days_to_kill,
      ok_no(config.delete_metafile), ok_no(config.overwrite_7plus), ok_no(config.remove_rline),
      ok_no(config.header_test), ok_no(config.ask_cor_msg));
  console::out(std::string(38, static_cast<char>(0xCD)) + "\n");
}

}  // namespace morvi
