// The forward-file scan: every message that carries a 7PLUS part, an error
// report or a correction file goes into the 7PLUS directory under a name
// taken from its content.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/held_lock.h"
#include "platform/dosfs.h"
#include "platform/mailfile.h"
#include "platform/textfile.h"

namespace morvi {

std::string go_marker = " go_7+.ZELK";
std::string stop_marker = " stop_7+.ZELK";

void set_private_key(std::string_view key) {
  const std::string k(key);
  char text[32];
  std::snprintf(text, sizeof text, " go_7+.%-4.4s", k.c_str());
  go_marker = text;
  std::snprintf(text, sizeof text, " stop_7+.%-4.4s", k.c_str());
  stop_marker = text;
}

namespace {

constexpr std::string_view kGoText = " go_text.";
constexpr std::string_view kGo7 = " go_7+.";
constexpr std::string_view kStop7 = " stop_7+.";

enum class Verdict { write, refused, held, bad_format };

struct Target {
  Verdict verdict = Verdict::write;
  std::string path;
  std::string short_name;  // the name without the directory
  std::string set_name;    // a part: NAME
  bool tested = false;     // a part of a set under the header test
  std::string length, lines;  // and the two fields compared
};

Target bad_format(std::string_view what) {
  Target t;
  t.verdict = Verdict::bad_format;
  t.short_name = std::string(what.substr(0, 40));
  return t;
}

// The 7PLUS directory as the host spells it, found once per scan: the
// configuration holds it in upper case, and every lookup through that
// spelling would read each directory above it again.
std::string scan_dir;

Target in_7plus_dir(std::string name) {
  Target t;
  t.path = scan_dir + name;
  t.short_name = std::move(name);
  return t;
}

bool taken(const Target& t) { return dos::file_exists(t.path); }

Target text_target(const std::string& line) {
  char name[9] = "", ext[5] = "";
  const int n = std::sscanf(line.c_str(), "%*s %8[^.^ ] %4s", name, ext);
  const std::string plain = std::string(name) + ext;
  if (n < 1 || !safe_file_name(plain)) return bad_format(n < 1 ? line.substr(kGoText.size()) : plain);
  Target t = in_7plus_dir(plain);
  if (!taken(t)) return t;
  const char kind = ext[0] ? ext[1] : 0;
  if (kind != 'E' && kind != 'C') return t;
  const std::string six = std::string(name).substr(0, 6);
  for (int i = 1; i <= 0xFF; ++i) {
    char numbered[20];
    if (kind == 'E')
      std::snprintf(numbered, sizeof numbered, "%02X%s.ERR", i, six.c_str());
    else
      std::snprintf(numbered, sizeof numbered, "%s.C%02X", name, i);
    Target next = in_7plus_dir(numbered);
    if (!taken(next)) return next;
  }
  return t;
}

struct PartHeader {
  int part = 0, total = 0;
  char file[13] = "", length[8] = "", lines[5] = "";
  int fields = 0;
};

PartHeader read_part_header(const char* line) {
  PartHeader h;
  h.fields = std::sscanf(line, "%*s %d %*s %d %12s %7s %*s %4s", &h.part, &h.total, h.file, h.length,
                         h.lines);
  return h;
}

// What the search for the first stored part of a name found, kept for the
// rest of the scan: every part this scan stores under the name carries the
// same two fields (it was compared with them, or it is the first), so the
// first stored part in any order gives the same answer again. A search that
// met a part it could not read is not kept.
struct Reference {
  bool stored = false;  // a part with a header line was found (or written)
  std::string length, lines;
};
std::map<std::string, Reference> references;  // by upper-case name

bool differs(const Reference& r, const PartHeader& h) {
  return r.stored && (r.length != h.length || r.lines != h.lines);
}

// A stored part of the same name whose length or lines per part differ
// belongs to another file: the new part would spoil the set.
bool header_differs(const std::string& name, const PartHeader& h) {
  const std::string key = ascii::upper(name);
  if (const auto it = references.find(key); it != references.end()) return differs(it->second, h);
  dos::FindData fd;
  for (int found = dos::find_first(scan_dir + name + ".P??", 0, fd); found == 0;
       found = dos::find_next(fd)) {
    dos::StreamHandle f(dos::fopen(scan_dir + fd.name, "rb"));
    if (!f) return false;
    dos::setvbuf(f, 16384);
    LineReader reader(f);
    std::string line;
    bool has_header = false;
    PartHeader stored;
    while (reader.next(line)) {
      if (begins_with(line, kGo7)) {
        stored = read_part_header(line.c_str());
        has_header = true;
        break;
      }
    }
    f.reset();
    if (has_header) {
      const Reference& r = references[key] = Reference{true, stored.length, stored.lines};
      return differs(r, h);
    }
  }
  references[key] = Reference{};
  return false;
}

// A part written under the header test: the first of its name, if none was
// stored, gives the fields for the rest.
void note_written(const Target& t) {
  if (!t.tested) return;
  const auto it = references.find(ascii::upper(t.set_name));
  if (it != references.end() && !it->second.stored) it->second = Reference{true, t.length, t.lines};
}

// Whether a part belongs to the file whose metafile `meta` is: the same
// name in the headers (its last component, as the decoder takes it) and the
// same length. One that cannot tell (no index block) refuses every part, as
// any metafile of the name did.
bool of_the_waiting_file(const std::string& meta, const PartHeader& h) {
  codec::MetafileFor waiting;
  if (!codec::metafile_for(meta, waiting)) return true;
  std::string_view file = h.file;
  if (const std::size_t cut = file.find_last_of("\\/:"); cut != std::string_view::npos) file.remove_prefix(cut + 1);
  char* end = nullptr;
  const long length = std::strtol(h.length, &end, 10);
  return ascii::same_without_case(file, waiting.file_name) && end != h.length && length == waiting.length;
}

Target part_target(const std::string& line) {
  const PartHeader h = read_part_header(line.c_str());
  char name[9] = "";
  if (h.fields < 3 || std::sscanf(h.file, "%8[^.^ ]", name) != 1 || !safe_file_name(name))
    return bad_format(h.fields >= 3 ? std::string(h.file) : line.substr(kGo7.size()));
  // A part number of three digits cannot name a part file.
  if (h.part < 1 || h.part > 255 || h.total < 1 || h.total > 255) return bad_format(h.file);
  char file[16];
  if (h.total == 1)
    std::snprintf(file, sizeof file, "%s.7PL", name);
  else
    std::snprintf(file, sizeof file, "%s.P%02X", name, h.part);
  Target t = in_7plus_dir(file);
  t.set_name = name;
  // With a metafile the set waits for a correction, not for parts. A part of
  // another file of the same base name waits until that one is done.
  if (const std::string meta = scan_dir + name + ".7MF"; dos::file_exists(meta)) {
    t.verdict = of_the_waiting_file(meta, h) ? Verdict::refused : Verdict::held;
    return t;
  }
  if (config.header_test && h.total != 1) {
    if (header_differs(name, h)) t.verdict = Verdict::refused;
    t.tested = true;
    t.length = h.length;
    t.lines = h.lines;
  }
  return t;
}

// Turns the private markers back into the standard ones.
std::string unmark(const std::string& line) {
  if (begins_with(line, go_marker)) return std::string(kGo7) + line.substr(go_marker.size());
  if (begins_with(line, stop_marker)) return std::string(kStop7) + line.substr(stop_marker.size());
  return line;
}

// Copies (or, without `out`, passes over) the message from the reader's
// place through its "/EX" line. False when a read or a write failed.
bool copy_message(LineReader& reader, dos::Stream* out) {
  std::string line, held;
  long held_tail = -1;
  enum { before_run, in_run, after_run } route = before_run;
  bool ok = true;
  // A line holds no line end: it goes out as one record, or, when it was
  // longer than the reader holds, its rest is copied from the file.
  auto put = [&](const std::string& text, long tail) {
    if (!out || !ok) return;
    if (tail < 0) {
      ok = dos::fwrite_line(text.data(), text.size(), out);
      return;
    }
    ok = dos::fputs(text, out) != dos::END_OF_FILE && reader.copy_tail(tail, out) &&
         dos::fputc('\n', out) != dos::END_OF_FILE;
  };
  while (reader.next(line)) {
    const bool last = begins_with(line, "/EX");
    if (config.remove_rline && route != after_run && is_route_line(line)) {
      held = line;
      held_tail = reader.tail_start();
      route = in_run;
      continue;
    }
    if (route == in_run) {
      put(held, held_tail);
      route = after_run;
    }
    put(unmark(line), reader.tail_start());
    if (last) break;
  }
  if (route == in_run) put(held, held_tail);
  if (out && ok) ok = dos::fputc('\n', out) != dos::END_OF_FILE;
  return ok && !reader.failed();
}

// A message is written under this name and gets its own name only when it
// is whole, so a part cut short by a crash is never taken for a received
// one. No name from mail can take it (more than 8 characters before the
// point) and no mask of the walk matches it.
constexpr const char* kScanTemp = "~MORVI-SCAN.TMP";

// Parts of a file that shares its base name with a file whose metafile
// waits for a correction: stored now, they would be decoded under that
// file's metafile or go with its set. They wait in a forward file of our own
// until the metafile is gone; no name from mail can take its names (more
// than 8 characters before the point) and no mask of the walk matches them.
constexpr const char* kHeld = "~MORVI-HELD.FWD";
constexpr const char* kHeldNew = "~MORVI-HELD.NEW";

class Held {
 public:
  // `adding`: what is held already stays held (a forward file's scan); else
  // the held file itself is gone through, and what is still held replaces it.
  explicit Held(bool adding) : adding_(adding) {}
  ~Held() { abandon(); }
  // Taken only when there is something to hold or to go through.
  bool lock() {
    if (!lock_) lock_.emplace(scan_dir + kHeld, true);
    return lock_->acquire() == dos::mail::LOCK_TAKEN;
  }
  // Where the next held message goes; null when it cannot be written.
  dos::Stream* stream() {
    if (!out_ && ok_) open();
    return ok_ ? out_.get() : nullptr;
  }
  void failed() { ok_ = false; }
  // The held messages in place of the old ones: true when that is done.
  bool commit() {
    const std::string now = scan_dir + kHeld, next = scan_dir + kHeldNew;
    if (!out_) {
      if (!ok_) return false;
      return adding_ || !dos::file_exists(now) || dos::remove(now) == 0;
    }
    if (out_.close() != 0 || !ok_ || dos::replace(next, now) != 0) {
      abandon();
      return false;
    }
    opened_ = false;
    return true;
  }
  void abandon() {
    if (!out_ && !opened_) return;
    out_.reset();
    opened_ = false;
    dos::remove(scan_dir + kHeldNew);
  }

 private:
  void open() {
    if (!lock()) {
      ok_ = false;
      return;
    }
    const std::string now = scan_dir + kHeld, next = scan_dir + kHeldNew;
    opened_ = true;
    out_.reset(dos::fopen(next, "wb"));
    if (!out_) {
      ok_ = false;
      return;
    }
    dos::setvbuf(out_, 16384);
    if (adding_ && dos::file_exists(now)) {
      dos::StreamHandle in(dos::fopen(now, "rb"));
      if (!in || dos::copy_stream(in, out_) != dos::CopyResult::ok) ok_ = false;
    }
  }
  bool adding_;
  bool ok_ = true;
  bool opened_ = false;
  std::optional<dos::mail::HeldLock> lock_;
  dos::StreamHandle out_;
};

// Messages this scan stored in the 7PLUS directory.
int stored_messages = 0;

// Writes one marked message; false when it was to be written and was not.
bool extract(LineReader& reader, long from, const Target& t, Held& held) {
  bool write = false;
  switch (t.verdict) {
    case Verdict::refused:
      console::outf("\rBad CRC file : %-40s\r", t.short_name.c_str());
      break;
    case Verdict::bad_format:
      log_result(LOG_BAD_FORMAT, t.short_name);
      break;
    case Verdict::held:
      report_clash(t.set_name);
      break;
    case Verdict::write:
      if (!taken(t)) {
        console::outf("\rWriting: %-40s\r", t.short_name.c_str());
        write = true;
      } else if (config.overwrite_7plus) {
        console::outf("\rOverwriting : %-40s\r", t.short_name.c_str());
        log_result(LOG_OVERWRITING, t.short_name);
        write = true;
      } else {
        console::outf("\rFile: %s already receive\r", t.short_name.c_str());
      }
      break;
  }
  console::flush();
  const std::string temp = scan_dir + kScanTemp;
  dos::StreamHandle out;
  if (write) out.reset(dos::fopen(temp, "w"));
  if (out) dos::setvbuf(out, 16384);
  if (!reader.seek(from)) {
    if (out) {
      out.reset();
      dos::remove(temp);
    }
    return false;
  }
  if (t.verdict == Verdict::held) {
    // Passed over also when it cannot be held: the scan goes on after it.
    dos::Stream* to = held.stream();
    if (copy_message(reader, to) && to) return true;
    held.failed();
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, kHeld);
    return false;
  }
  const bool ok = copy_message(reader, out);
  if (!write) return !reader.failed();
  // The message gets its name only once it is whole on disk; a link of that
  // name is replaced, never written through.
  if (out && out.close() == 0 && ok && dos::replace(temp, t.path) == 0) {
    note_written(t);
    ++stored_messages;
    count_part_stored(t.path);
    return true;
  }
  out.reset();
  dos::remove(temp);
  log_result(codec::CR_WRONG_LENGTH_OR_WRITE, t.short_name);
  return false;
}

// The 7PLUS directory as the host spells it, for this scan.
void set_scan_dir() {
  // Only a spelling that leads back to itself stands in for the configured one.
  const std::string host_dir = dos::host_path(config.dir_7plus);
  scan_dir = !host_dir.empty() && dos::host_path(host_dir) == host_dir ? host_dir + "/" : config.dir_7plus;
}

// Extracts every marked message of the reader's file; false when one that
// was to be written or held was not.
bool scan_messages(LineReader& reader, Held& held) {
  references.clear();
  std::string line;
  long message_start = -1;
  bool all_written = true;
  while (reader.next(line)) {
    if (begins_with(line, "SP ") || begins_with(line, "SB ")) {
      message_start = reader.line_start();
      count_message_seen();
      continue;
    }
    if (begins_with(line, "/EX")) {
      message_start = -1;
      continue;
    }
    Target t;
    if (begins_with(line, kGoText))
      t = text_target(line);
    else if (begins_with(line, kGo7))
      t = part_target(line);
    else
      continue;
    // Without a message header the message starts with the marker line.
    const long from = message_start >= 0 ? message_start : reader.line_start();
    if (!extract(reader, from, t, held)) all_written = false;
    message_start = -1;
  }
  return all_written;
}

}  // namespace

ScanResult scan_forward_file(const std::string& path) {
  // The terminal program writes the forward file: it is looked up as it is now.
  std::optional<dos::FreshLookups> fresh(std::in_place);
  if (!dos::file_exists(path)) {
    // A killed run may have left its lock after it deleted the file.
    dos::mail::clear_dead_lock(path);
    return ScanResult::no_file;
  }
  dos::mail::Lock lock(path);
  if (const auto got = lock.acquire(); got != dos::mail::LOCK_TAKEN) {
    const std::string cause = got == dos::mail::LOCK_FAILED ? lock_problem(path) : std::string();
    if (!cause.empty()) say_once(cause + "; the forward file is left for the next run");
    else notice(std::string(1, '\n').append(journal_on() ? shown_path(path) : path).append(" is locked by another program; it is left for the next run.\n"));
    log_result(LOG_READ_ERROR, path);
    keep_for_later();
    return ScanResult::locked;
  }
  dos::StreamHandle in(dos::fopen(path, "rb"));
  if (!in) {
    log_result(LOG_READ_ERROR, path);
    keep_for_later();
    return ScanResult::kept;
  }
  fresh.reset();
  set_scan_dir();
  // What a run that was stopped in the middle of a message left.
  if (dos::file_exists(scan_dir + kScanTemp) || dos::is_symlink(scan_dir + kScanTemp))
    dos::remove(scan_dir + kScanTemp);
  dos::setvbuf(in, 65536);
  const FailureWatch watch;
  LineReader reader(in);
  Held held(true);
  const bool all_written = scan_messages(reader, held);
  // A check that failed (is the target there?) may have passed a message by.
  const bool read_ok = !reader.failed() && watch.clean();
  in.reset();
  if (!all_written || !read_ok || !held.commit()) {
    if (!read_ok) log_result(LOG_READ_ERROR, path);
    notice(std::string(1, '\n').append(journal_on() ? shown_path(path) : path).append(" is kept: not every message could be written.\n"));
    keep_for_later();
    return ScanResult::kept;
  }
  fresh.emplace();
  if (dos::remove(path) != 0) {
    // Another run would extract it again: harmless, but say so.
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, path);
    keep_for_later();
  }
  return ScanResult::done;
}

bool release_held_messages() {
  set_scan_dir();
  const std::string file = scan_dir + kHeld, left = scan_dir + kHeldNew;
  const bool there = dos::file_exists(file);
  if (!there && !dos::file_exists(left)) {
    // A run that could not remove its lock of the held messages left it.
    dos::mail::clear_dead_lock(file);
    return false;
  }
  Held held(false);
  dos::StreamHandle in;
  if (held.lock()) {
    // What a run that was stopped while it wrote the held messages left.
    if (dos::file_exists(left)) dos::remove(left);
    if (!there) return false;
    in.reset(dos::fopen(file, "rb"));
  }
  if (!in) {
    log_result(LOG_READ_ERROR, file);
    keep_for_later();
    return false;
  }
  dos::setvbuf(in, 16384);
  const FailureWatch watch;
  LineReader reader(in);
  stored_messages = 0;
  const bool all_written = scan_messages(reader, held);
  const bool read_ok = !reader.failed() && watch.clean();
  in.reset();
  if (!all_written || !read_ok || !held.commit()) {
    // The held file stays as it was; what was stored from it is there
    // already when the next run goes through it again.
    if (!read_ok) log_result(LOG_READ_ERROR, file);
    keep_for_later();
  }
  return stored_messages > 0;
}

}  // namespace morvi
