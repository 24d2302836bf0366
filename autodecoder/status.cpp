// morvi --status: what the station is waiting for, read from the 7PLUS
// directory and the program directory alone. It writes, renames, deletes
// and locks nothing; a file that goes while it looks is left out.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/progdir.h"
#include "platform/files/textfile.h"

namespace morvi {
namespace {

// Builds the status report in two stages, gathering and then rendering. show_status first checks
// the environment and the configuration; look then fills one Waiting snapshot, and table or json
// turns that snapshot into text without going back to the disk. In look, directory entries are
// grouped into one SetView per base name, one header per set supplies sender and part count, and
// the request list is matched last, once the set's file name is settled. Both renderers take
// missing parts, age and days left from the same small helpers, so the two formats agree.
struct Report {
  std::string name;  // in the 7PLUS directory
  std::string from;  // callsign of the reporting station
};

struct SetView {
  std::string file;  // the file the set decodes to
  std::string sender, mailbox;
  // 0 until a header has given the count; states_of and table read 0 as unknown, not as a set
  // without parts.
  int total = 0;
  std::vector<int> present;
  bool metafile = false;
  // -1 means the metafile's index was not read; 0 or more is the count stored in it.
  long lines_missing = -1;
  int corrections = 0;
  std::vector<Report> reports;
  bool undelivered = false;
  std::optional<RequestNote> request;
  // Starts at the largest value so that the first file's day always wins the std::min in look.
  std::uint32_t oldest = UINT32_MAX;
  std::vector<std::string> files;
};

// What read_header could find before it stopped. Fields the message did not supply keep their
// empty or zero values, and callers test for those.
struct Header {
  std::string callsign, mailbox;
  int part = 0, total = 0;
  std::string file;  // from a part header or a report line
  bool report = false;
};

// Packs today's date the way a directory entry holds it, so that day_number serves both and a
// plain subtraction gives days. Year 1990, month 2, day 3 becomes 10 << 9 | 2 << 5 | 3 = 5187.
std::uint32_t today() {
  const dos::Date d = dos::today();
  return day_number(static_cast<std::uint16_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day));
}

// The stored message header and its content line, as the walk reads them.
bool read_header(const dos::DirNames& dir, const std::string& file_name, Header& h) {
  dos::StreamHandle f(dos::fopen_in(dir, file_name, "rb"));
  if (!f) return false;
  LineReader reader(f);
  std::string line;
  // Gives up after 400 lines, so a long file without any 7PLUS marker costs little. The first
  // marker line ends the search, which means callsign and mailbox have to stand above it.
  for (int n = 0; n < 400 && reader.next(line); ++n) {
    if (h.callsign.empty() && (begins_with(line, "SP ") || begins_with(line, "SB "))) {
      const std::size_t lt = line.find('<');
      char call[7];
      // Takes up to six letters or digits after the '<', which with the terminating zero fill
      // call[7]. The first line that yields a callsign is kept, because the test above asks for an
      // empty one.
      if (lt != std::string::npos && std::sscanf(line.c_str() + lt + 1, " %6[0-9A-Za-z]", call) == 1) h.callsign = call;
    } else if (is_route_line(line)) {
      char token[15] = "";
      if (std::sscanf(line.c_str(), " %*s %14[@:0-9a-zA-Z]", token) == 1) {
        const std::string t = token;
        std::size_t at = t.find(':');
        if (at == std::string::npos) at = t.find('@');
        // The mailbox is what follows ':' or, without one, '@': both "1234@:AB0CD" and
        // "1234@AB0CD" give "AB0CD". Each further route line overwrites the last, so the one
        // nearest the 7PLUS text counts.
        h.mailbox = at == std::string::npos ? std::string() : t.substr(at + 1);
      }
    } else if (begins_with(line, std::string(codec::kGoMarker))) {
      // Read as the scan and the decoder read it: the file shown is the
      // one the decoder will write and the walk deliver.
      codec::PartHeader ph;
      codec::read_part_header(line, ph);
      h.part = ph.part;
      h.total = ph.total;
      h.file = ascii::upper(ph.output.empty() ? ph.name : ph.output);
      return true;
    } else if (begins_with(line, "7PLUS error report: ")) {
      char name[13] = "";
      // Skips the words "7PLUS", "error" and "report:" and takes the fourth, at most 12
      // characters, the length of an 8.3 name.
      if (std::sscanf(line.c_str(), " %*s %*s %*s %12s", name) == 1) h.file = ascii::upper(name);
      h.report = true;
      return true;
    } else if (begins_with(line, "7PLUS correction:")) {
      char name[13] = "";
      if (std::sscanf(line.c_str(), "%*s %*s %12s", name) == 1) h.file = ascii::upper(name);
      return true;
    }
  }
  // Reaching the end without a marker still counts as read: the caller gets whatever sender was
  // found, with total left at 0. Only a read failure makes it false.
  return !reader.failed();
}

// Puts four bytes together, lowest first, whatever the machine's own byte order. Each byte is
// widened before its shift, since p[3] << 24 in a signed int could overflow.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The index block at the end of a metafile: its file name and how many
// lines it still lacks.
bool read_metafile(const dos::DirNames& dir, const std::string& name, std::string& file, long& missing) {
  dos::StreamHandle f(dos::fopen_in(dir, name, "rb"));
  // The last four bytes of the file hold the offset of the index block, so the end is read first
  // and the block second. A file shorter than four bytes fails here.
  if (!f || dos::fseek(f, -4, SEEK_END) != 0) return false;
  unsigned char tail[4];
  if (dos::fread(tail, 1, 4, f) != 4) return false;
  const std::uint32_t at = le32(tail);
  if (dos::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return false;
  unsigned char block[12 + 13 + 258 + 10];
  // A short read is normal, as the block may be smaller than the buffer; the checks below go by n,
  // not by the buffer's size.
  const std::size_t n = dos::fread(block, 1, sizeof block, f);
  const std::string_view b(reinterpret_cast<const char*>(block), n);
  if (b.substr(0, 12) != "7PLUS-index\n") return false;
  const std::size_t name_end = b.find('\n', 12);
  if (name_end == std::string_view::npos) return false;
  const std::size_t out_end = b.find('\n', name_end + 1);
  // Ten bytes must follow the second newline, because the line count lies in bytes 6 to 9 after
  // it. With out_end at 30 the count sits at 37 to 40, so n has to be at least 41.
  if (out_end == std::string_view::npos || out_end + 11 > n) return false;
  file = ascii::upper(b.substr(12, name_end - 12));
  missing = static_cast<long>(le32(block + out_end + 1 + 6));
  return true;
}

int hex_part(const std::string& ext) {
  // ".P01": a part number in two hexadecimal digits.
  if (ext.size() != 4 || ext[1] != 'P' || !std::isxdigit(static_cast<unsigned char>(ext[2])) ||
      !std::isxdigit(static_cast<unsigned char>(ext[3])))
    return 0;
  // ".P0A" gives 10 and ".P1F" gives 31. ".P00" gives 0, the same as no part at all, so look does
  // not count it as one.
  return static_cast<int>(std::strtol(ext.substr(2).c_str(), nullptr, 16));
}

std::string two_hex(int n) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", n);
  return t;
}

// With total 4 and parts 1 and 3 present, the result is 2 and 4. An unknown total of 0 gives an
// empty list, so an empty list alone does not mean the set is complete. The limit of 255 is the
// highest number two hexadecimal digits can name.
std::vector<int> missing_parts(const SetView& s) {
  std::vector<int> m;
  for (int i = 1; i <= s.total && i <= 255; ++i)
    if (std::find(s.present.begin(), s.present.end(), i) == s.present.end()) m.push_back(i);
  return m;
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The snapshot handed to the renderers. today is a day_number count like SetView::oldest, so the
// two can be subtracted.
struct Waiting {
  std::vector<SetView> sets;
  long out_messages = 0, report_lines = 0;
  std::string last_run;
  std::uint32_t today = 0;
  int days = 30;
};

// With messages set, counts the "SP " and "SB " lines that open a message; otherwise counts every
// line that is not empty. A file that cannot be read counts as 0.
long count_lines(const std::string& path, bool messages) {
  std::string text;
  if (!read_text_file(path, text)) return 0;
  long n = 0;
  for (const std::string_view line : text_lines(text))
    if (messages ? begins_with(line, "SP ") || begins_with(line, "SB ") : !line.empty()) ++n;
  return n;
}

Waiting look(const Run& run) {
  Waiting st;
  st.today = today();
  st.days = run.config.days_to_kill;
  const auto waiting = read_waiting_list(run);
  const auto requests = read_requests(run);
  // A std::map leaves its elements in place when others are added, so the references set_of hands
  // out stay valid while further sets appear.
  std::map<std::string, SetView> by_base;
  std::vector<std::string> order;
  auto set_of = [&](const std::string& base) -> SetView& {
    auto [it, added] = by_base.try_emplace(base);
    if (added) order.push_back(base);
    return it->second;
  };
  std::vector<dos::FindData> entries;
  dos::FindData fd;
  for (int found = dos::find_first(run.config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd))
    if (!own_work_file(fd.name)) entries.push_back(fd);
  // The names as listed, looked up in the listing: one reading of the
  // directory for all of them.
  const dos::DirNames dir(run.config.dir_7plus);
  // One file of a set is enough for its header: the first part there is.
  std::map<std::string, std::pair<std::string, FileId>> header_from;
  for (const auto& e : entries) {
    const std::string upper = ascii::upper(e.name);
    const std::size_t dot = upper.find('.');
    const std::string base = upper.substr(0, dot), ext = dot == std::string::npos ? "" : upper.substr(dot);
    std::uint32_t day = day_number(e.date);
    std::string group = base;
    SetView* s = nullptr;
    // A link is not opened for its content here: it falls to the other branch and is only listed
    // among the set's files.
    if (ext == ".ERR" && !e.link) {
      Header h;
      if (!read_header(dir, e.name, h)) continue;  // gone meanwhile
      // A report belongs to the set it is about, not to its own base name: a report file A.ERR
      // that names B.ZIP is filed under B.
      if (!h.file.empty()) group = h.file.substr(0, h.file.find('.'));
      s = &set_of(group);
      if (s->file.empty() && !h.file.empty()) s->file = h.file;
      s->reports.push_back({e.name, h.callsign});
    } else {
      s = &set_of(group);
      const int part = hex_part(ext);
      if (ext == ".7PL" || part > 0) {
        // A .7PL file is a set's only part and has no number in its name, so it stands as part 1.
        s->present.push_back(ext == ".7PL" ? 1 : part);
        const auto known = header_from.find(group);
        // The first part listed supplies the header until part 1 turns up and replaces it. Listed
        // as P03, P01, P02, the set ends with P01.
        if (known == header_from.end() || part == 1)
          header_from[group] = {e.name, e.link ? FileId{} : FileId{e.inode, e.size, e.mtime_sec, e.mtime_nsec}};
      } else if (ext == ".7MF") {
        s->metafile = true;
        std::string file;
        long missing = -1;
        if (!e.link && read_metafile(dir, e.name, file, missing)) {
          s->lines_missing = missing;
          // Only fills a gap: a name already known from a report or a waiting decoded file stays,
          // and a part header may still replace this one below.
          if (s->file.empty()) s->file = file;
        }
      } else if (ext == ".COR" ||
                 (ext.size() == 4 && ext[1] == 'C' && std::isxdigit(static_cast<unsigned char>(ext[2])))) {
        ++s->corrections;
      } else {
        // Any other extension may be a decoded file. It counts as undelivered only if the waiting
        // list names it, compared without regard to case.
        for (const auto& w : waiting)
          if (ascii::upper(w.name) == upper) {
            s->undelivered = true;
            s->file = upper;
            // The file's own date is the sender's, so the day noted at decoding replaces it when
            // there is one.
            if (w.day) day = w.day;
          }
      }
    }
    s->files.push_back(e.name);
    // A set is as old as its oldest file, because stale removal lets one old file condemn its
    // whole base name.
    s->oldest = std::min(s->oldest, day);
  }
  // What the walk kept of waiting first parts stands for reading them.
  HeaderCache kept;
  kept.read(run.program_file("MORVI.HDR"));
  for (const auto& [group, file] : header_from) {
    SetView& s = by_base[group];
    Header h;
    FileState known;
    // The cached header is used only when looked up by name together with the file's identity,
    // size and times. A link was given an empty FileId above and is read directly.
    if (file.second.inode != 0 && kept.find(file.first, file.second, known)) {
      h.callsign = known.callsign;
      h.mailbox = known.mailbox;
      h.part = known.part;
      h.total = known.total;
      h.file = known.file_name;
    } else if (!read_header(dir, file.first, h)) {
      // The set stays in the list with total 0, which states_of shows as "header unreadable"
      // unless a metafile is there.
      continue;
    }
    s.sender = h.callsign;
    s.mailbox = h.mailbox;
    s.total = h.total;
    // The part header overrides names from reports and metafiles, but not that of a decoded file,
    // which is already the real name on disk.
    if (!h.file.empty() && !s.undelivered) s.file = h.file;
  }
  for (const auto& base : order) {
    SetView& s = by_base[base];
    if (s.files.empty()) continue;
    // With no name from any source, the base name stands in, so sorting and the request match
    // below have something to compare.
    if (s.file.empty()) s.file = base;
    std::sort(s.present.begin(), s.present.end());
    for (const auto& r : requests)
      if (ascii::upper(r.file_name) == ascii::upper(s.file)) s.request = r;
    st.sets.push_back(s);
  }
  std::sort(st.sets.begin(), st.sets.end(), [](const SetView& a, const SetView& b) { return a.file < b.file; });
  st.out_messages = count_lines(run.program_file("MORVI.OUT"), true);
  st.report_lines = count_lines(run.program_file("MORVI.TMP"), false);
  std::string last;
  if (read_text_file(run.program_file("MORVI.RUN"), last)) st.last_run = last.substr(0, last.find('\n'));
  return st;
}

long age_of(const Waiting& st, const SetView& s) {
  // A file dated after today counts as age 0; the unsigned subtraction would otherwise wrap to a
  // huge number.
  return s.oldest > st.today ? 0 : static_cast<long>(st.today - s.oldest);
}
// With 30 days allowed, age 12 leaves 18 and age 35 leaves 0. Zero is reached at the same age at
// which stale removal calls a file old.
long left_of(const Waiting& st, const SetView& s) { return std::max(0L, st.days - age_of(st, s)); }

std::string sender_of(const SetView& s) {
  // A set known only by a report about it: the station that reported.
  if (s.sender.empty()) return s.reports.empty() ? "" : s.reports.front().from;
  return s.mailbox.empty() ? s.sender : s.sender + "@" + s.mailbox;
}

std::string list_of(const std::vector<int>& parts) {
  std::string out;
  // Written as in the file extensions, so parts 2 and 10 come out as "02,0A".
  for (const int p : parts) out += (out.empty() ? "" : ",") + two_hex(p);
  return out;
}

// The first entry is the main state and fills the table's STATE column; the others go on lines of
// their own. The list is never empty, and table relies on that when it takes states[0].
std::vector<std::string> states_of(const SetView& s) {
  std::vector<std::string> out;
  const auto missing = missing_parts(s);
  // A metafile outranks the parts: the set then waits for lines, not parts. totals makes the same
  // split, so no set is counted both as incomplete and as waiting for a correction.
  if (s.metafile)
    out.push_back(s.lines_missing >= 0 ? "metafile, " + plural(s.lines_missing, "line", "lines") + " missing"
                                       : "metafile waits");
  else if (!s.present.empty() && s.total == 0)
    out.push_back("header unreadable");
  else if (!missing.empty())
    out.push_back("missing " + list_of(missing));
  else if (!s.present.empty())
    out.push_back("complete, for the next run");
  if (s.request) out.push_back("asked " + s.request->when.substr(0, 10) + " " + s.request->to);
  if (s.corrections > 0) out.push_back(plural(s.corrections, "correction", "corrections") + " here");
  // The reporter is named only when it differs from the sender shown. The comparison covers just
  // the callsign's length, so "AB0CD" matches "AB0CD@XYZ".
  for (const auto& r : s.reports)
    out.push_back("error report unanswered" +
                  (r.from.empty() || r.from == sender_of(s).substr(0, r.from.size()) ? "" : " from " + r.from));
  if (s.undelivered) out.push_back("decoded, not delivered");
  if (out.empty()) out.push_back("other files");
  return out;
}

// Cut to a column; what is cut ends in '~'.
std::string cell(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text + std::string(width - text.size(), ' ');
  return text.substr(0, width - 1) + "~";
}

// Pads on the left: 7 in width 3 becomes two blanks and "7". A number wider than its column is
// printed whole, since cutting digits would change its value.
std::string right(long n, std::size_t width) {
  std::string t = std::to_string(n);
  return std::string(t.size() < width ? width - t.size() : 0, ' ') + t;
}

void totals(const Waiting& st, std::string& out) {
  long incomplete = 0, metafiles = 0, reports = 0, undelivered = 0;
  for (const auto& s : st.sets) {
    if (!s.metafile && !missing_parts(s).empty()) ++incomplete;
    if (s.metafile) ++metafiles;
    reports += static_cast<long>(s.reports.size());
    if (s.undelivered) ++undelivered;
  }
  out += plural(static_cast<long>(st.sets.size()), "set", "sets") + ": " + std::to_string(incomplete) +
         " incomplete, " + std::to_string(metafiles) + " waiting for a correction, " + std::to_string(undelivered) +
         " not delivered\n";
  out += plural(reports, "error report", "error reports") + " waiting for an answer\n";
  out += "MORVI.OUT: " + plural(st.out_messages, "message", "messages") + " waiting to be mailed\n";
  out += "MORVI.TMP: " + plural(st.report_lines, "report line", "report lines") + " waiting\n";
  // "YYYY-MM-DD HH:MM:SS status N: counts": the counts are for the journal.
  const std::string run = shown_host(st.last_run.substr(0, st.last_run.find(':', 20)));
  // The first 19 characters are date and time and the 20th is a blank, so "YYYY-MM-DD HH:MM:SS
  // status 0" is shown as "YYYY-MM-DD HH:MM:SS, status 0".
  out += "Last run: " + (run.empty() ? std::string("none recorded") : run.substr(0, 19) + ", " + run.substr(20)) + "\n";
}

std::string table(const Run& run, const Waiting& st) {
  std::string out = "7PLUS directory " + shown_path(run.config.dir_7plus) + ", stale files go after " +
                    std::to_string(st.days) + " days\n";
  if (!st.sets.empty()) {
    out += "FILE         SENDER               PARTS   STATE                       AGE LEFT\n";
    for (const auto& s : st.sets) {
      const auto states = states_of(s);
      // "3/8" is three part files of eight, "2/?" two of an unknown total, and "-" a set without
      // part files.
      const std::string parts =
          s.present.empty() ? "-" : std::to_string(s.present.size()) + "/" + (s.total ? std::to_string(s.total) : "?");
      // These widths have to match the heading above: 12 + 1 + 20 + 1 + 7 + 1 puts STATE after 42
      // characters.
      std::string line = cell(shown_mail(s.file), 12) + " " + cell(shown_mail(sender_of(s)), 20) + " " +
                         cell(parts, 7) + " " + cell(states[0], 27) + " " + right(age_of(st, s), 3) + " " +
                         right(left_of(st, s), 4);
      out += line + "\n";
      // Further states take the rest of the line.
      for (std::size_t i = 1; i < states.size(); ++i)
        out += std::string(43, ' ') + cell(shown_mail(states[i]), 36) + "\n";
    }
  }
  totals(st, out);
  // Trailing blanks of cut cells are of no use in a log.
  std::string tidy;
  std::size_t at = 0;
  // Relies on the text ending in a newline, as every append above does; without it, end + 1 would
  // come to 0 and the loop would start over.
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    std::string l = out.substr(at, end - at);
    // For a line of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
    // line is erased.
    l.erase(l.find_last_not_of(' ') + 1);
    tidy += l + "\n";
    at = end + 1;
  }
  return tidy;
}

// {"ended":"YYYY-MM-DD HH:MM:SS","status":N,"summary":"messages seen ..."}
std::string last_run_json(const std::string& line) {
  // Starts behind the time of day, whose own colons must not be taken for the one after the
  // status.
  const std::size_t colon = line.find(':', 20);
  int status = -1;
  // Date and time take 19 characters and " status 0" another 9, hence 28. The length is tested
  // first, so the scan at offset 19 stays inside the string.
  if (line.size() < 28 || colon == std::string::npos || std::sscanf(line.c_str() + 19, " status %d", &status) != 1)
    return "null";
  // Skips the colon and the blank after it. The minimum covers a line that ends at the colon,
  // where substr would throw for a start past the end.
  const std::string summary = line.substr(std::min(line.size(), colon + 2));
  return "{\"ended\":" + json_string(shown_host(line.substr(0, 19))) + ",\"status\":" + std::to_string(status) +
         ",\"summary\":" + json_string(shown_host(summary)) + "}";
}

std::string json(const Run& run, const Waiting& st) {
  // Conversion to UTF-8 comes before quoting, because json_string passes bytes from 0x80 up
  // unchanged. File names on disk go through shown_host instead, which keeps UTF-8 that is already
  // well formed.
  auto str = [](const std::string& s) { return json_string(shown_mail(s)); };
  auto ints = [](const std::vector<int>& v) {
    std::string o = "[";
    for (std::size_t i = 0; i < v.size(); ++i) o += (i ? "," : "") + std::to_string(v[i]);
    return o + "]";
  };
  std::string out = "{\"directory\":" + json_string(shown_path(run.config.dir_7plus)) +
                    ",\"days_to_keep\":" + std::to_string(st.days) + ",\"sets\":[";
  for (std::size_t i = 0; i < st.sets.size(); ++i) {
    const SetView& s = st.sets[i];
    // Each set starts on a new line, so the output can also be read or searched line by line.
    out += i ? ",\n" : "\n";
    out += "{\"file\":" + str(s.file) + ",\"sender\":" + str(s.sender) + ",\"mailbox\":" + str(s.mailbox) +
           ",\"parts_total\":" + std::to_string(s.total) + ",\"parts_present\":" + ints(s.present) +
           ",\"parts_missing\":" + ints(missing_parts(s)) + ",\"metafile\":" + (s.metafile ? "true" : "false") +
           ",\"lines_missing\":" + (s.lines_missing >= 0 ? std::to_string(s.lines_missing) : "null") +
           ",\"correction_requested\":" +
           (s.request ? "{\"date\":" + str(s.request->when) + ",\"to\":" + str(s.request->to) + "}" : "null") +
           ",\"corrections_waiting\":" + std::to_string(s.corrections) + ",\"error_reports\":[";
    for (std::size_t k = 0; k < s.reports.size(); ++k)
      out += (k ? "," : "") +
             ("{\"name\":" + json_string(shown_host(s.reports[k].name)) + ",\"from\":" + str(s.reports[k].from) + "}");
    out += "],\"undelivered\":" + std::string(s.undelivered ? "true" : "false") +
           ",\"age_days\":" + std::to_string(age_of(st, s)) + ",\"days_left\":" + std::to_string(left_of(st, s)) +
           ",\"files\":[";
    // Sorted in a copy, as the snapshot is const; the output then does not depend on the order in
    // which the directory lists its files.
    std::vector<std::string> files = s.files;
    std::sort(files.begin(), files.end());
    for (std::size_t k = 0; k < files.size(); ++k) out += (k ? "," : "") + json_string(shown_host(files[k]));
    out += "]}";
  }
  out += st.sets.empty() ? "]" : "\n]";
  out += ",\"outgoing_messages\":" + std::to_string(st.out_messages) +
         ",\"report_lines\":" + std::to_string(st.report_lines) + ",\"last_run\":" + last_run_json(st.last_run) + "}\n";
  return out;
}

void drop(std::string_view) {}

}  // namespace

// Returns 0 once the status is printed and 1 when the environment or the configuration prevents
// it, after saying why. as_json changes only the rendering.
int show_status(bool as_json) {
  Run run;
  const auto env = environment_problems();
  if (!env.empty()) {
    for (const auto& p : env) say_once(run, p);
    return 1;
  }
  run.program_dir = platform::find_program_directory("MORVI_HOME");
  const std::string cfg = run.program_file("MORVI.CFG");
  if (!dos::file_exists(cfg)) {
    say_once(run, missing_config_problem(cfg));
    return 1;
  }
  // The configuration's own messages are for a run's screen.
  console::set_out_sink(drop);
  const bool ok = read_decoder_config(run, cfg, false);
  // The normal sink is back before anything else is printed, so only the messages of reading the
  // configuration are dropped.
  console::set_out_sink(nullptr);
  // A configuration that reads well but names no 7PLUS directory is refused too, since there would
  // be nothing to look at.
  if (!ok || run.config.dir_7plus.empty()) {
    std::vector<std::string> problems;
    check_config(cfg, problems);
    for (const auto& p : problems) say_once(run, p);
    // If the check finds nothing to name, this general message still explains the exit status of
    // 1.
    if (problems.empty()) say_once(run, shown_path(cfg) + ": cannot be read; see morvi --check");
    return 1;
  }
  const Waiting st = look(run);
  console::out_utf8(as_json ? json(run, st) : table(run, st));
  console::flush();
  return 0;
}

}  // namespace morvi
