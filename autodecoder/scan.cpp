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
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/held_lock.h"
#include "platform/files/mailfile.h"
#include "platform/files/textfile.h"

namespace morvi {

void set_private_key(Run& run, std::string_view key) { run.private_key = std::string(key.substr(0, key.find('\0'))); }

namespace {

constexpr std::string_view kGoText = codec::kGoText;
constexpr std::string_view kGo7 = codec::kGoMarker;

enum class Verdict { write, refused, held, bad_format, corrupted };

struct Target {
  Verdict verdict = Verdict::write;
  std::string path;
  std::string short_name;                     // the name without the directory
  std::string set_name;                       // a part: NAME
  bool sound = false;                         // a part: its header passes its checks
  std::uint16_t code = codec::CR_BAD_HEADER;  // what a part kept for the operator is reported with
  bool tested = false;                        // a part of a set under the header test
  std::int32_t length = 0;                    // and the two fields compared
  std::uint16_t lines = 0;
};

Target bad_format(std::string_view what) {
  Target t;
  t.verdict = Verdict::bad_format;
  t.short_name = std::string(what.substr(0, 40));
  return t;
}

Target in_7plus_dir(const Run& run, std::string name) {
  Target t;
  t.path = run.plus_dir + name;
  t.short_name = std::move(name);
  return t;
}

bool taken(const Target& t) { return dos::file_exists(t.path); }

Target text_target(const Run& run, const std::string& line) {
  char name[9] = "", ext[5] = "";
  const int n = std::sscanf(line.c_str(), "%*s %8[^.^ ] %4s", name, ext);
  const std::string plain = std::string(name) + ext;
  if (n < 1 || !safe_file_name(plain)) return bad_format(n < 1 ? line.substr(kGoText.size()) : plain);
  Target t = in_7plus_dir(run, plain);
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
    Target next = in_7plus_dir(run, numbered);
    if (!taken(next)) return next;
  }
  return t;
}

// What the search for the first stored part of a name found is kept in the
// run for the rest of the scan: every part this scan stores under the name
// carries the same two fields (it was compared with them, or it is the
// first), so the first stored part in any order gives the same answer again.
// A search that met a part it could not read is not kept.

bool differs(const Reference& r, const codec::PartHeader& h) {
  return r.stored && (r.length != h.length || r.lines != h.lines_per_part);
}

// A stored part of the same name whose length or lines per part differ
// belongs to another file: the new part would spoil the set.
bool header_differs(Run& run, const std::string& name, const codec::PartHeader& h) {
  const std::string key = ascii::upper(name);
  if (const auto it = run.references.find(key); it != run.references.end()) return differs(it->second, h);
  dos::FindData fd;
  for (int found = dos::find_first(run.plus_dir + name + ".P??", 0, fd); found == 0; found = dos::find_next(fd)) {
    dos::StreamHandle f(dos::fopen(run.plus_dir + fd.name, "rb"));
    if (!f) return false;
    dos::setvbuf(f, 16384);
    LineReader reader(f);
    std::string line;
    codec::PartHeader stored;
    bool has_header = false;
    while (reader.next(line)) {
      if (begins_with(line, kGo7)) {
        // Read as the decoder reads it; one that fails its checks tells
        // nothing sure about the set.
        has_header = codec::read_part_header(line, stored) == codec::HeaderVerdict::ok && stored.sound;
        break;
      }
    }
    f.reset();
    if (has_header) {
      const Reference& r = run.references[key] = Reference{true, stored.length, stored.lines_per_part};
      return differs(r, h);
    }
  }
  run.references[key] = Reference{};
  return false;
}

// A part written under the header test: the first of its name, if none was
// stored, gives the fields for the rest.
void note_written(Run& run, const Target& t) {
  if (!t.tested || !t.sound) return;
  const auto it = run.references.find(ascii::upper(t.set_name));
  if (it != run.references.end() && !it->second.stored) it->second = Reference{true, t.length, t.lines};
}

// Whether a part belongs to the file whose metafile `meta` is: the same
// name in the headers (as the decoder takes it) and the same length. One
// that cannot tell (no index block) refuses every part, as any metafile of
// the name did.
bool of_the_waiting_file(const std::string& meta, const codec::PartHeader& h) {
  codec::MetafileFor waiting;
  if (!codec::metafile_for(meta, waiting)) return true;
  return ascii::same_without_case(h.output, waiting.file_name) && h.length == waiting.length;
}

std::string shown(std::string_view text) { return std::string(text.substr(0, 40)); }

// Whether a stored part's header passes its checks; false also when it
// cannot be read.
bool stored_sound(const std::string& path) {
  dos::StreamHandle f(dos::fopen(path, "rb"));
  if (!f) return false;
  dos::setvbuf(f, 16384);
  LineReader reader(f);
  std::string line;
  while (reader.next(line)) {
    if (!begins_with(line, kGo7)) continue;
    codec::PartHeader h;
    return codec::read_part_header(line, h) == codec::HeaderVerdict::ok && h.sound;
  }
  return false;
}

Target part_target(Run& run, const std::string& line) {
  codec::PartHeader h;
  const codec::HeaderVerdict read = codec::read_part_header(line, h, run.private_key);
  // Only a part the decoder will read is filed under a set's names: any
  // other could hold the set back or pass for a good copy of its part.
  if (read != codec::HeaderVerdict::ok || !h.numbers_possible() || !h.plain) {
    Target t;
    t.verdict = Verdict::corrupted;
    // Without its block characters the decoder says why.
    if (read == codec::HeaderVerdict::eighth_bit) t.code = codec::CR_EIGHTH_BIT;
    t.short_name = shown(h.name.empty() ? std::string_view(line).substr(kGo7.size()) : std::string_view(h.name));
    return t;
  }
  // Filed under the name the decoder looks for, by the repaired fields.
  const std::string name = ascii::upper(h.base);
  Target t = in_7plus_dir(run, ascii::upper(h.part_file()));
  t.set_name = name;
  t.sound = h.sound;
  // With a metafile the set waits for a correction, not for parts. A part of
  // another file of the same base name waits until that one is done.
  if (const std::string meta = run.plus_dir + name + ".7MF"; dos::file_exists(meta)) {
    t.verdict = of_the_waiting_file(meta, h) ? Verdict::refused : Verdict::held;
    return t;
  }
  if (run.config.header_test && h.total != 1) {
    // One that fails its checks and differs is more likely damaged than of
    // another file: it is kept, not refused and lost.
    if (header_differs(run, name, h)) t.verdict = h.sound ? Verdict::refused : Verdict::corrupted;
    t.tested = true;
    t.length = h.length;
    t.lines = h.lines_per_part;
  }
  return t;
}

// Turns the private markers back into the standard ones.
std::string unmark(const Run& run, const std::string& line) { return codec::unmark_line(line, run.private_key); }

// Copies (or, without `out`, passes over) the message from the reader's
// place through its "/EX" line. False when a read or a write failed.
bool copy_message(Run& run, LineReader& reader, dos::Stream* out) {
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
    if (run.config.remove_rline && route != after_run && is_route_line(line)) {
      held = line;
      held_tail = reader.tail_start();
      route = in_run;
      continue;
    }
    if (route == in_run) {
      put(held, held_tail);
      route = after_run;
    }
    put(unmark(run, line), reader.tail_start());
    if (last) break;
  }
  if (route == in_run) put(held, held_tail);
  if (out && ok) ok = dos::fputc('\n', out) != dos::END_OF_FILE;
  return ok && !reader.failed();
}

// Messages whose part header the decoder would refuse are never filed under
// a set's names: they could hold the set back or pass for a good copy.
constexpr const char* kBad = kBadHeaders;

class Held {
 public:
  // `adding`: what is held already stays held (a forward file's scan); else
  // the held file itself is gone through, and what is still held replaces it.
  Held(const Run& run, bool adding, const char* file = kHeld, const char* next = kHeldNew)
      : dir_(run.plus_dir), adding_(adding), file_(file), next_(next) {}
  ~Held() { abandon(); }
  // Taken only when there is something to hold or to go through.
  bool lock() {
    if (!lock_) lock_.emplace(dir_ + file_, true);
    return lock_->acquire() == dos::mail::LOCK_TAKEN;
  }
  // Where the next held message goes; null when it cannot be written.
  dos::Stream* stream() {
    if (!out_ && ok_) open();
    return ok_ ? out_.get() : nullptr;
  }
  void failed() { ok_ = false; }
  const char* file() const { return file_; }
  // The held messages in place of the old ones: true when that is done.
  bool commit() {
    const std::string now = dir_ + file_, next = dir_ + next_;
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
    dos::remove(dir_ + next_);
  }

 private:
  void open() {
    if (!lock()) {
      ok_ = false;
      return;
    }
    const std::string now = dir_ + file_, next = dir_ + next_;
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
  const std::string& dir_;
  bool adding_;
  const char* file_;
  const char* next_;
  bool ok_ = true;
  bool opened_ = false;
  std::optional<dos::mail::HeldLock> lock_;
  dos::StreamHandle out_;
};

// Writes one marked message; false when it was to be written and was not.
bool extract(Run& run, LineReader& reader, long from, const Target& t, Held& held, Held& bad) {
  bool write = false;
  switch (t.verdict) {
    case Verdict::refused: console::outf("\rBad CRC file : %-40s\r", t.short_name.c_str()); break;
    case Verdict::bad_format: log_result(run, LOG_BAD_FORMAT, t.short_name); break;
    case Verdict::held: report_clash(run, t.set_name); break;
    case Verdict::corrupted: log_result(run, t.code, t.short_name); break;
    case Verdict::write:
      if (!taken(t)) {
        console::outf("\rWriting: %-40s\r", t.short_name.c_str());
        write = true;
      } else if (run.config.overwrite_7plus) {
        console::outf("\rOverwriting : %-40s\r", t.short_name.c_str());
        log_result(run, LOG_OVERWRITING, t.short_name);
        write = true;
      } else if (t.sound && !stored_sound(t.path)) {
        // The stored copy failed its checks: the sound one takes its place.
        console::outf("\rWriting: %-40s\r", t.short_name.c_str());
        write = true;
      } else {
        console::outf("\rFile: %s already receive\r", t.short_name.c_str());
      }
      break;
  }
  console::flush();
  const std::string temp = run.plus_dir + kScanTemp;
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
  if (t.verdict == Verdict::held || t.verdict == Verdict::corrupted) {
    // Passed over also when it cannot be kept: the scan goes on after it.
    Held& keep = t.verdict == Verdict::held ? held : bad;
    dos::Stream* to = keep.stream();
    if (copy_message(run, reader, to) && to) return true;
    keep.failed();
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, keep.file());
    return false;
  }
  const bool ok = copy_message(run, reader, out);
  if (!write) return !reader.failed();
  // The message gets its name only once it is whole on disk; a link of that
  // name is replaced, never written through.
  if (out && out.close() == 0 && ok && dos::replace(temp, t.path) == 0) {
    note_written(run, t);
    ++run.stored_messages;
    count_part_stored(run, t.path);
    return true;
  }
  out.reset();
  dos::remove(temp);
  log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, t.short_name);
  return false;
}

// Extracts every marked message of the reader's file; false when one that
// was to be written or held was not.
bool scan_messages(Run& run, LineReader& reader, Held& held, Held& bad) {
  run.references.clear();
  std::string line;
  long message_start = -1;
  bool all_written = true;
  while (reader.next(line)) {
    if (begins_with(line, "SP ") || begins_with(line, "SB ")) {
      message_start = reader.line_start();
      count_message_seen(run);
      continue;
    }
    if (begins_with(line, "/EX")) {
      message_start = -1;
      continue;
    }
    Target t;
    if (begins_with(line, kGoText))
      t = text_target(run, line);
    else if (begins_with(line, kGo7))
      t = part_target(run, line);
    else
      continue;
    // Without a message header the message starts with the marker line.
    const long from = message_start >= 0 ? message_start : reader.line_start();
    if (!extract(run, reader, from, t, held, bad)) all_written = false;
    message_start = -1;
  }
  return all_written;
}

}  // namespace

void find_plus_dir(Run& run) {
  // Only a spelling that leads back to itself stands in for the configured one.
  const std::string host_dir = dos::host_path(run.config.dir_7plus);
  run.plus_dir = !host_dir.empty() && dos::host_path(host_dir) == host_dir ? host_dir + "/" : run.config.dir_7plus;
  // On a drive, by that drive in the host's spelling: a host path is looked
  // up below the current drive's root first, whatever it names.
  for (int d = 0; d < 26 && run.plus_dir != run.config.dir_7plus; ++d) {
    const std::string root = dos::drive_root(d);
    if (root.empty() || host_dir.compare(0, root.size(), root) != 0) continue;
    std::string rest = host_dir.substr(root.size());
    if (!rest.empty() && rest[0] != '/') continue;
    for (char& c : rest)
      if (c == '/') c = '\\';
    const std::string dos_dir = std::string(1, static_cast<char>('A' + d)) + ":" + rest + "\\";
    if (dos::host_path(dos_dir) == host_dir) run.plus_dir = dos_dir;
    break;
  }
}

ScanResult scan_forward_file(Run& run, const std::string& path) {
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
    if (!cause.empty())
      say_once(run, cause + "; the forward file is left for the next run");
    else
      notice(run, std::string(1, '\n')
                      .append(run.journal ? shown_path(path) : path)
                      .append(" is locked by another program; it is left for the next run.\n"));
    log_result(run, LOG_READ_ERROR, path);
    run.keep_for_later();
    return ScanResult::locked;
  }
  dos::StreamHandle in(dos::fopen(path, "rb"));
  if (!in) {
    log_result(run, LOG_READ_ERROR, path);
    run.keep_for_later();
    return ScanResult::kept;
  }
  fresh.reset();
  find_plus_dir(run);
  // What a run that was stopped in the middle of a message left.
  if (dos::file_exists(run.plus_dir + kScanTemp) || dos::is_symlink(run.plus_dir + kScanTemp))
    dos::remove(run.plus_dir + kScanTemp);
  dos::setvbuf(in, 65536);
  const FailureWatch watch;
  LineReader reader(in);
  Held held(run, true), bad(run, true, kBad, kBadNew);
  const bool all_written = scan_messages(run, reader, held, bad);
  // A check that failed (is the target there?) may have passed a message by.
  const bool read_ok = !reader.failed() && watch.clean();
  in.reset();
  if (!all_written || !read_ok || !held.commit() || !bad.commit()) {
    if (!read_ok) log_result(run, LOG_READ_ERROR, path);
    notice(run, std::string(1, '\n')
                    .append(run.journal ? shown_path(path) : path)
                    .append(" is kept: not every message could be written.\n"));
    run.keep_for_later();
    return ScanResult::kept;
  }
  fresh.emplace();
  if (dos::remove(path) != 0) {
    // Another run would extract it again: harmless, but say so.
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, path);
    run.keep_for_later();
  }
  return ScanResult::done;
}

bool release_held_messages(Run& run) {
  find_plus_dir(run);
  const std::string file = run.plus_dir + kHeld, left = run.plus_dir + kHeldNew;
  const bool there = dos::file_exists(file);
  if (!there && !dos::file_exists(left)) {
    // A run that could not remove its lock of the held messages left it.
    dos::mail::clear_dead_lock(file);
    return false;
  }
  Held held(run, false), bad(run, true, kBad, kBadNew);
  dos::StreamHandle in;
  if (held.lock()) {
    // What a run that was stopped while it wrote the held messages left.
    if (dos::file_exists(left)) dos::remove(left);
    if (!there) return false;
    in.reset(dos::fopen(file, "rb"));
  }
  if (!in) {
    log_result(run, LOG_READ_ERROR, file);
    run.keep_for_later();
    return false;
  }
  dos::setvbuf(in, 16384);
  const FailureWatch watch;
  LineReader reader(in);
  run.stored_messages = 0;
  const bool all_written = scan_messages(run, reader, held, bad);
  const bool read_ok = !reader.failed() && watch.clean();
  in.reset();
  if (!all_written || !read_ok || !bad.commit() || !held.commit()) {
    // The held file stays as it was; what was stored from it is there
    // already when the next run goes through it again.
    if (!read_ok) log_result(run, LOG_READ_ERROR, file);
    run.keep_for_later();
  }
  return run.stored_messages > 0;
}

}  // namespace morvi
