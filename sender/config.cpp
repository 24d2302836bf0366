/*
 * Holds the settings in one global record and converts it to and from a fixed-layout file. A load
 * decodes into a copy, makes that copy current only when it is valid, and then derives the part
 * size and the hourly budget; a save updates the call history, encodes the record and replaces the
 * file under a lock. AUTO7P's own text file can override callsign, program directory and budget.
 * Since all of this works on shared globals, order matters: AUTO7P's file has to be read after
 * derive_values(), which sets the budget from the record again.
 */
#include "sender/config.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/files/ascii.h"
#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/held_lock.h"
#include "platform/files/progdir.h"
#include "platform/files/textfile.h"
#include "sender/lines.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"

namespace quorb {

// Indexed by program_type, which therefore has to be at most GENERIC before a name is looked up.
// The leading blank is part of the text: the configuration menu prints these names without adding
// one.
const char* const program_type_names[4] = {" TstHWin", " Tpk 1.82", " Auto7p", " Generic"};
// Ten characters, the byte 0xE4 and the NUL fill the 12 bytes exactly. decode_config() compares
// the whole text, so after a change here load_config() takes existing files for invalid and
// deletes them.
const char version_text[12] = "Quorb v5.1\xE4";

namespace {

// Each entry is exactly six characters, blanks included, the most a 7-byte history field can hold
// beside its NUL.
std::array<std::string, kHistorySize> default_bulletin_dests() {
  return {"SPLIT ", "7PLUS ", "7PDATA", "SOFT  ", "TSTH_7", "FBB_7 ", "TPK_7 ", "7P_ALL", "UTYL_7", "7_UTIL"};
}

std::array<std::string, kHistorySize> unknown_calls() {
  std::array<std::string, kHistorySize> a;
  a.fill(" ???? ");
  return a;
}

// Only the lists need values here: decode_config() leaves a list entry alone when the stored one
// is empty, so these defaults show through after a load.
SenderConfig initial_record() {
  SenderConfig c;
  c.bulletin_dests = default_bulletin_dests();
  c.personal_history = unknown_calls();
  c.home_bbs_history = unknown_calls();
  return c;
}

// Offsets of the record.
constexpr std::size_t kSignature = 0, kCallsign = 20, kProgramDir = 27, kSplitLength = 107, kBytesPerHour = 117,
                      kProgramType = 127, kAck = 129, kPriv = 131, kAutosave = 133, kKeyword = 135, kPersonalDest = 140,
                      kHomeBbs = 147, kRoute = 168, kComputer = 175, kCategory = 193, kLabel = 202, kLastPath = 244,
                      kBulletinDests = 324, kPersonalHistory = 394, kHomeBbsHistory = 464;

using Record = std::array<std::uint8_t, kConfigSize>;

// Writes no NUL of its own and relies on the record being zeroed beforehand. At most width - 1
// bytes are copied, so "ABCDEFG" in a field of 7 is stored as "ABCDEF" and the last byte stays 0.
void put_text(Record& r, std::size_t at, std::size_t width, const std::string& text) {
  const std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(r.data() + at, text.data(), n);
}

void put_u16(Record& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v & 0xFF);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The bound of width - 1 ends the text even where the file has no NUL in the field, so a damaged
// record cannot run on into the next field.
std::string get_text(const Record& r, std::size_t at, std::size_t width) {
  const auto* p = reinterpret_cast<const char*>(r.data() + at);
  std::size_t n = 0;
  while (n < width - 1 && p[n] != '\0') ++n;
  return std::string(p, n);
}

std::uint16_t get_u16(const Record& r, std::size_t at) { return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8)); }

// Exactly six characters, cut or padded with blanks.
std::string six(const std::string& s) {
  std::string t = s.substr(0, 6);
  t.resize(6, ' ');
  return t;
}

std::string home_file(const char* name) {
  const std::string dir = program_home();
  dos::DirNames names(dir);
  return names.host_path(name);
}

// Adds the separator the path already uses: "/home/x" becomes "/home/x/", while "C:\TPK", a
// mixture of both kinds, or a path without any separator gets a backslash. An empty text becomes a
// lone backslash.
void fix_program_dir(std::string& dir) {
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/'))
    dir += (dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos) ? '/' : '\\';
}

}  // namespace

SenderConfig config = initial_record();
// What part_size_of("5000") gives, so the value fits the default split length before anything has
// been derived.
std::int32_t part_size = 4216;
std::int32_t hourly_budget = 0;
Auto7pSettings auto7p;

std::string program_home() { return platform::program_directory("QUORB_HOME"); }
std::string config_path() { return home_file("QUORB.CFG"); }
// Looked up each time: found in any case, also when created meanwhile.
std::string log_path() { return home_file("QUORB.LOG"); }
std::string auto7p_cfg_path() { return home_file("AUTO7P.CFG"); }
std::string init_srv_path() { return home_file("INIT.SRV"); }

// Skips blanks and tabs, takes one optional sign and stops at the first character that is no
// digit. "12x" gives 12, and "No split" gives 0, which apply_bytes_per_hour() relies on.
std::int32_t parse_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is. The
    // sign is applied afterwards: a very long negative number ends at -2147483647.
    if (v > INT32_MAX) {
      v = INT32_MAX;
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// The division drops a begun line of 71: "5000" gives 70 lines, and 70 * 62 - 124 = 4216; "4970"
// gives the same. Below 71 the result is -124, which callers catch with their range test.
std::int32_t part_size_of(const std::string& split_length) {
  const std::int64_t lines = parse_number(split_length) / 71;
  const std::int64_t size = lines * 62 - 124;
  return size < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(size);
}

Record encode_config(const SenderConfig& c) {
  // The zeroed record supplies the NUL after each text, since put_text() writes none, and clears
  // whatever follows a short one.
  Record r{};
  put_text(r, kSignature, field::signature, c.signature);
  put_text(r, kCallsign, field::callsign, c.callsign);
  put_text(r, kProgramDir, field::program_dir, c.program_dir);
  put_text(r, kSplitLength, field::split_length, c.split_length);
  put_text(r, kBytesPerHour, field::bytes_per_hour, c.bytes_per_hour);
  put_u16(r, kProgramType, c.program_type);
  put_u16(r, kAck, c.ack_enabled);
  put_u16(r, kPriv, c.priv_enabled);
  put_u16(r, kAutosave, c.autosave);
  put_text(r, kKeyword, field::priv_keyword, c.priv_keyword);
  put_text(r, kPersonalDest, field::personal_dest, c.personal_dest);
  put_text(r, kHomeBbs, field::home_bbs, c.home_bbs);
  put_text(r, kRoute, field::bulletin_route, c.bulletin_route);
  put_text(r, kComputer, field::label_computer, c.label_computer);
  put_text(r, kCategory, field::label_category, c.label_category);
  put_text(r, kLabel, field::label_text, c.label_text);
  put_text(r, kLastPath, field::last_path, c.last_path);
  for (int i = 0; i < kHistorySize; ++i) {
    // Entries lie 7 bytes apart, and the three lists follow each other without a gap: the last
    // bulletin entry starts at 324 + 63 = 387 and ends where the personal history begins, at 394.
    // The third list ends at 534, the record size.
    const std::size_t off = static_cast<std::size_t>(i) * field::history_entry;
    put_text(r, kBulletinDests + off, field::history_entry, c.bulletin_dests[i]);
    put_text(r, kPersonalHistory + off, field::history_entry, c.personal_history[i]);
    put_text(r, kHomeBbsHistory + off, field::history_entry, c.home_bbs_history[i]);
  }
  return r;
}

// Fills c even when the result is false, so a caller that must keep its settings passes a copy.
bool decode_config(const Record& r, SenderConfig& c) {
  c.signature = get_text(r, kSignature, field::signature);
  c.callsign = get_text(r, kCallsign, field::callsign);
  c.program_dir = get_text(r, kProgramDir, field::program_dir);
  c.split_length = get_text(r, kSplitLength, field::split_length);
  c.bytes_per_hour = get_text(r, kBytesPerHour, field::bytes_per_hour);
  c.program_type = get_u16(r, kProgramType);
  c.ack_enabled = get_u16(r, kAck);
  c.priv_enabled = get_u16(r, kPriv);
  c.autosave = get_u16(r, kAutosave);
  c.priv_keyword = get_text(r, kKeyword, field::priv_keyword);
  c.personal_dest = get_text(r, kPersonalDest, field::personal_dest);
  c.home_bbs = get_text(r, kHomeBbs, field::home_bbs);
  c.bulletin_route = get_text(r, kRoute, field::bulletin_route);
  c.label_computer = get_text(r, kComputer, field::label_computer);
  c.label_category = get_text(r, kCategory, field::label_category);
  c.label_text = get_text(r, kLabel, field::label_text);
  c.last_path = get_text(r, kLastPath, field::last_path);
  // An empty stored entry leaves the list's present value. Shorter ones are padded to six
  // characters, the form save_config() also writes.
  auto take = [](std::string& into, std::string stored) {
    if (stored.empty()) return;
    if (stored.size() < 6) stored.resize(6, ' ');
    into = stored;
  };
  for (int i = 0; i < kHistorySize; ++i) {
    const std::size_t off = static_cast<std::size_t>(i) * field::history_entry;
    take(c.bulletin_dests[i], get_text(r, kBulletinDests + off, field::history_entry));
    take(c.personal_history[i], get_text(r, kPersonalHistory + off, field::history_entry));
    take(c.home_bbs_history[i], get_text(r, kHomeBbsHistory + off, field::history_entry));
  }
  // The placeholder call has six characters and would pass the length test, so it is refused by
  // name.
  return c.signature == version_text && c.callsign.size() >= 4 && c.callsign != " ???? ";
}

void apply_bytes_per_hour() {
  const std::int32_t per_hour = parse_number(config.bytes_per_hour);
  // The text is rewritten together with the budget so that display and file agree: "3999" turns
  // into "No split" with budget 0, while "4000" stays and gives 4000.
  if (per_hour < 4000) {
    config.bytes_per_hour = "No split";
    hourly_budget = 0;
  } else {
    hourly_budget = per_hour;
  }
}

// The type is corrected first because the later rules depend on it. The type rules come last, so
// that TPK and AUTO7P override what the texts gave.
void derive_values() {
  if (config.program_type > GENERIC) config.program_type = TSTHWIN;
  part_size = part_size_of(config.split_length);
  // Split lengths from 3621 (51 lines, 3038 bytes) to 17323 (243 lines, 14942 bytes) pass. "3500"
  // gives 49 lines and 2914 bytes, so text and size both fall back to those of "5000".
  if (part_size < 3000 || part_size > 15000) {
    config.split_length = "5000";
    part_size = part_size_of(config.split_length);
  }
  apply_bytes_per_hour();
  if (config.program_type == TPK) {
    config.bytes_per_hour = "No split";
    hourly_budget = 0;
  } else if (config.program_type == AUTO7P) {
    part_size = 4960;
  }
}

namespace {

// QUORB.CFG cannot be read or replaced: the box names it and the reason.
[[noreturn]] void config_fault(const std::string& path, int err) {
  ui::note_file_fault(path, err);
  ui::warn_and_exit(ui::kErrWriteConfig);
}

}  // namespace

int load_config() {
  const std::string path = config_path();
  // Declared before the file is opened and in scope until the return, so that reading, checking
  // and a possible deletion belong together.
  dos::mail::HeldLock lock(path, true);
  if (const int locked = lock.acquire(); locked != dos::mail::LOCK_TAKEN) {
    if (locked == dos::mail::LOCK_BUSY)
      ui::note_file_fault(path, "locked by another program");
    else
      ui::note_file_fault(path, errno);
    ui::warn_and_exit(ui::kErrWriteConfig);
  }
  dos::StreamHandle f(dos::fopen(path, "rb"));
  if (!f) {
    // Only a missing file counts as a first start. Other errors end the program, so a file that
    // exists but cannot be opened is not taken for an absent one.
    if (errno == ENOENT || errno == ENOTDIR) return 1;
    config_fault(path, errno);
  }
  Record r{};
  const std::size_t got = dos::fread(r.data(), 1, r.size(), f);
  // Error state and errno are saved before the stream is closed, because closing ends the one and
  // may change the other. The file has to be closed before it may be removed below.
  const bool failed = dos::ferror(f) != 0;
  const int read_err = errno;
  f.reset();
  // Has to come before the validity test: a read error also yields too few bytes, and a good file
  // would then be deleted as invalid.
  if (failed) config_fault(path, read_err);
  // Starting from the current settings keeps the default list entries where the record has empty
  // ones. If the record is invalid, config itself stays untouched.
  SenderConfig loaded = config;
  const bool valid = decode_config(r, loaded) && got == r.size();
  if (!valid) {
    if (dos::remove(path) != 0) config_fault(path, errno);
    return 1;
  }
  config = loaded;
  fix_program_dir(config.program_dir);
  derive_values();
  return 0;
}

void set_first_start_defaults() {
  // Only autosave survives the reset. part_size and hourly_budget are not set here; their initial
  // values, 4216 and 0, match the texts given below.
  const SenderConfig keep = config;
  config = SenderConfig{};
  config.signature = version_text;
  // decode_config() refuses this call, so a record saved with it still unchanged is not accepted
  // at the next load.
  config.callsign = " ???? ";
  config.program_dir = "D:\\TSTHWIN\\";
  config.split_length = "5000";
  config.bytes_per_hour = "No split";
  config.program_type = TSTHWIN;
  config.ack_enabled = 0;
  config.priv_enabled = 0;
  config.autosave = keep.autosave;
  config.priv_keyword = "ZELK";
  config.personal_dest = "AUTO7P";
  config.home_bbs = " ???? ";
  config.bulletin_route = " ??? ";
  config.label_computer = "IBM";
  config.label_category = "UTILITY";
  config.label_text = "";
  config.last_path = "\\*.*";
  config.bulletin_dests = default_bulletin_dests();
  config.personal_history = unknown_calls();
  config.home_bbs_history = unknown_calls();
}

int save_config() {
  // Without autosave the two switches are cleared in the settings in use as well, not just in the
  // file.
  if (config.autosave == 0) {
    config.ack_enabled = 0;
    config.priv_enabled = 0;
  }
  if (config.label_computer.empty()) config.label_computer = "IBM";
  if (config.label_category.empty()) config.label_category = "UTILITY";
  const std::string& dest = config.personal_dest;
  int found = -1;
  // An entry is found when it begins with the destination, because entries are padded with blanks:
  // "AB" finds "AB    ". The first match wins and keeps its place in the list.
  for (int i = 0; i < kHistorySize && found < 0; ++i)
    if (config.personal_history[i].compare(0, dest.size(), dest) == 0 &&
        config.personal_history[i].size() >= dest.size())
      found = i;
  if (found < 0) {
    // Runs from the end so that no entry is overwritten before it has moved; the oldest drops out.
    // Both lists shift together, because the same index pairs a call with its home BBS.
    for (int i = kHistorySize - 1; i > 0; --i) {
      config.personal_history[i] = config.personal_history[i - 1];
      config.home_bbs_history[i] = config.home_bbs_history[i - 1];
    }
    found = 0;
  }
  config.personal_history[found] = six(dest);
  config.home_bbs_history[found] = six(config.home_bbs);
  config.signature = version_text;

  const Record r = encode_config(config);
  const std::string path = config_path();
  dos::mail::HeldLock lock(path, true);
  if (const int locked = lock.acquire(); locked != dos::mail::LOCK_TAKEN) {
    if (locked == dos::mail::LOCK_BUSY)
      ui::note_file_fault(path, "locked by another program");
    else
      ui::note_file_fault(path, errno);
    return ui::kErrWriteConfig;
  }
  if (dos::replace_file(path, "QUORBCFG.TMP", r.data(), r.size()) != 0) {
    ui::note_file_fault(path, errno);
    return ui::kErrWriteConfig;
  }
  return 0;
}

}  // namespace quorb

namespace quorb {

namespace {

// What auto7p.cfg lines keep: a line is one line however long, and only
// this much of it is looked at.
constexpr std::size_t kAutoLine = 4096;

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Runs of blanks and tabs produce no empty words, so load_auto7p_config() may call back() on each
// word without a test.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool same_char(char a, char b) {
  if (a == '/') a = '\\';
  if (b == '/') b = '\\';
  return ascii::to_upper(a) == ascii::to_upper(b);
}

}  // namespace

// Compares each directory with the start of the path's directory part; the first match in list
// order wins. With "C:\7P\" in the list, "c:/7p/in/" matches and leaves "in/" in sub_directory.
// Without a match sub_directory keeps its former value.
int auto7p_membership(const std::string& path) {
  const dos::PathParts p = dos::split_path(path);
  const std::string dir = p.drive + p.dir;
  for (std::size_t i = 0; i < auto7p.directories.size(); ++i) {
    const std::string& a = auto7p.directories[i];
    // An empty slot would match everything, and a longer entry would be read past the end of dir.
    if (a.empty() || a.size() > dir.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < a.size() && match; ++k) match = same_char(a[k], dir[k]);
    if (match) {
      auto7p.sub_directory = dir.substr(a.size());
      return 0;
    }
  }
  return 1;
}

int load_auto7p_config() {
  dos::StreamHandle f(dos::fopen(auto7p_cfg_path(), "r"));
  if (!f) {
    ui::note_file_fault(auto7p_cfg_path(), errno);
    return ui::kErrReadAuto7pConfig;
  }
  std::string line;
  int counted = 0;
  while (counted < 7 && read_bounded_line(f, line, kAutoLine)) {
    if (line.empty() || line[0] == '#') continue;
    ++counted;
    if (counted == 1) {
      // The call ends at the first character that is no letter or digit, or after six: "ab1cd-7"
      // becomes "AB1CD".
      std::size_t n = 0;
      while (n < line.size() && n < 6 && is_alnum(line[n])) ++n;
      config.callsign = ascii::upper(line.substr(0, n));
    } else if (counted == 2) {
      // Cleared first, so that a second load leaves no directories from the one before.
      auto7p.directories = {};
      auto7p.directory_count = 0;
      for (std::string w : words_of(line)) {
        if (auto7p.directory_count == 8) break;
        if (w.back() != '\\' && w.back() != '/') w += '\\';
        if (w.size() > 69) continue;  // does not fit its slot: a cut path would name another directory
        auto7p.directories[auto7p.directory_count++] = ascii::upper(w);
      }
    } else if (counted == 3) {
      const std::vector<std::string> w = words_of(line);
      if (!w.empty()) {
        auto7p.output_file = ascii::upper(w[0]);
        const dos::PathParts p = dos::split_path(auto7p.output_file);
        config.program_dir = p.drive + p.dir;
      }
    } else if (counted == 7) {
      const std::int32_t n = parse_number(line);
      // The line counts in thousands: "12" gives 12000. From 2147484 on the product would
      // overflow, so it saturates; zero, negative numbers and text give 0.
      hourly_budget = n >= 1 ? (n > INT32_MAX / 1000 ? INT32_MAX : n * 1000) : 0;
    }
  }
  // The loop ends the same way at the end of the file and on a read error, so the stream is asked
  // before it is closed.
  const bool failed = dos::ferror(f) != 0;
  f.reset();
  if (failed || counted < 7) {
    ui::note_file_fault(auto7p_cfg_path(), failed ? "cannot be read" : "fewer than 7 lines");
    return ui::kErrReadAuto7pConfig;
  }
  return 0;
}

int read_auto7p_config(const std::string& path) {
  if (load_auto7p_config() != 0) ui::warn_and_exit(ui::kErrReadAuto7pConfig);
  return auto7p_membership(path);
}

}  // namespace quorb
