// The forward-file scan: every message that carries a 7PLUS part, an error
// report or a correction file goes into the 7PLUS directory under a name
// taken from its content.
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/ascii.h"
#include "platform/console.h"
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

enum class Verdict { write, refused, bad_format };

struct Target {
  Verdict verdict = Verdict::write;
  std::string path;
  std::string short_name;  // the name without the directory
  std::string set_name;    // a part of a set under the header test: its name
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
  if (t.set_name.empty()) return;
  const auto it = references.find(ascii::upper(t.set_name));
  if (it != references.end() && !it->second.stored) it->second = Reference{true, t.length, t.lines};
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
  // With a metafile the set waits for a correction, not for parts.
  if (dos::file_exists(scan_dir + name + ".7MF")) t.verdict = Verdict::refused;
  else if (config.header_test && h.total != 1) {
    if (header_differs(name, h)) t.verdict = Verdict::refused;
    t.set_name = name;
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

// Writes one marked message; false when it was to be written and was not.
bool extract(LineReader& reader, long from, const Target& t) {
  bool write = false;
  switch (t.verdict) {
    case Verdict::refused:
      console::outf("\rBad CRC file : %-40s\r", t.short_name.c_str());
      break;
    case Verdict::bad_format:
      log_result(LOG_BAD_FORMAT, t.short_name);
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
  const bool ok = copy_message(reader, out);
  if (!write) return !reader.failed();
  // The message gets its name only once it is whole on disk; a link of that
  // name is replaced, never written through.
  if (out && out.close() == 0 && ok && dos::replace(temp, t.path) == 0) {
    note_written(t);
    return true;
  }
  out.reset();
  dos::remove(temp);
  log_result(codec::CR_WRONG_LENGTH_OR_WRITE, t.short_name);
  return false;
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
  references.clear();
  dos::mail::Lock lock(path);
  if (lock.acquire() != dos::mail::LOCK_TAKEN) {
    console::outf("\n%s is locked by another program; it is left for the next run.\n", path.c_str());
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
  // Only a spelling that leads back to itself stands in for the configured one.
  const std::string host_dir = dos::host_path(config.dir_7plus);
  scan_dir = !host_dir.empty() && dos::host_path(host_dir) == host_dir ? host_dir + "/" : config.dir_7plus;
  // What a run that was stopped in the middle of a message left.
  if (dos::file_exists(scan_dir + kScanTemp) || dos::is_symlink(scan_dir + kScanTemp))
    dos::remove(scan_dir + kScanTemp);
  dos::setvbuf(in, 65536);
  const FailureWatch watch;
  LineReader reader(in);
  std::string line;
  long message_start = -1;
  bool all_written = true;
  while (reader.next(line)) {
    if (begins_with(line, "SP ") || begins_with(line, "SB ")) {
      message_start = reader.line_start();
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
    if (!extract(reader, from, t)) all_written = false;
    message_start = -1;
  }
  // A check that failed (is the target there?) may have passed a message by.
  const bool read_ok = !reader.failed() && watch.clean();
  in.reset();
  if (!all_written || !read_ok) {
    if (!read_ok) log_result(LOG_READ_ERROR, path);
    console::outf("\n%s is kept: not every message could be written.\n", path.c_str());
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

}  // namespace morvi
