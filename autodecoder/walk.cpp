// The walk of the 7PLUS directory: corrections, one-part files, first parts
// and error reports, each handed to the codec when its set is complete.
#include <cstdio>
#include <set>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "codec_console/classic.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace morvi {
namespace {

// The file state of the walk's current file (process_set reads it).
FileState st;

std::string dir_without_separator(std::string dir) {
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && dir[dir.size() - 2] != ':')
    dir.pop_back();
  return dir;
}

bool exists_here(const std::string& name) { return dos::file_exists(name); }

// name + prefix + n in two upper-case hexadecimal digits (".P01").
std::string numbered(const std::string& name, const char* prefix, int n) {
  char ext[16];
  std::snprintf(ext, sizeof ext, "%s%02X", prefix, n);
  return name + ext;
}

// "R:" lines: the token after the date names the mailbox, after its ':' or
// else after its '@'.
void read_route(const std::string& line) {
  char token[15] = "";
  if (std::sscanf(line.c_str(), " %*s %14[@:0-9a-zA-Z]", token) != 1) return;
  const std::string t = token;
  std::size_t at = t.find(':');
  if (at == std::string::npos) at = t.find('@');
  st.mailbox = at == std::string::npos ? std::string() : t.substr(at + 1);
}

bool set_names(const char* name, const char* ext) {
  st.name = name;
  st.file_name = ext[0] == '.' ? st.name + ext : st.name;
  return safe_file_name(st.name) && safe_file_name(st.file_name);
}

enum class Read { ok, skip };

// Fills the file state from the message header and the content line.
Read read_file_state(const std::string& file) {
  // As bytes: a Ctrl-Z in a name from mail would end a text-mode read; the
  // line reader takes CR LF, LF and CR itself.
  dos::StreamHandle f(dos::fopen(file, "rb"));
  if (!f) {
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, file);
    return Read::skip;
  }
  dos::setvbuf(f, 16384);
  LineReader reader(f);
  std::string line;
  bool found = false;
  while (!found && reader.next(line)) {
    if (!begins_with(line, "SP ") && !begins_with(line, "SB ")) continue;
    const std::size_t lt = line.find('<');
    char call[7];
    if (lt != std::string::npos && std::sscanf(line.c_str() + lt + 1, " %6[0-9A-Za-z]\n", call) == 1) {
      st.callsign = call;
      found = true;
    }
  }
  if (!found) {
    f.reset();
    log_result(LOG_BAD_FORMAT, file);
    return Read::skip;
  }
  if (reader.next(line)) {
    char subject[100] = "", second[10] = "";
    std::sscanf(line.substr(0, 99).c_str(), "%99s %9s", subject, second);
    st.subject = subject;
    st.auto7p = std::string(second) == "<+AUTO7P";
  }
  Read result = Read::skip;
  bool content = false;
  while (!content && reader.next(line)) {
    char name[9] = "", ext[5] = "";
    if (is_route_line(line)) {
      read_route(line);
    } else if (begins_with(line, codec::kGoMarker)) {
      content = true;
      // The part as the scan filed it and the decoder reads it.
      codec::PartHeader h;
      if (codec::read_part_header(line, h) == codec::HeaderVerdict::ok && h.plain && h.numbers_possible()) {
        st.part = h.part;
        st.total = h.total;
        st.name = ascii::upper(h.base);
        st.file_name = ascii::upper(h.output);
        st.is_part = true;
        st.short_name = st.name + ".7MF";
        result = Read::ok;
      }
    } else if (begins_with(line, "7PLUS error report: ")) {
      content = true;
      // Only a report whose whole name is one plain name is about a file of
      // ours: "A.TXT/B.KEY" must not pass as A.TXT.
      char whole[64] = "";
      if (std::sscanf(line.c_str(), " %*s %*s %*s %8[^.^ ] %4s", name, ext) >= 1 && set_names(name, ext) &&
          std::sscanf(line.c_str(), " %*s %*s %*s %63s", whole) == 1 && st.file_name == whole) {
        st.report_path = config.dir_7plus + file;
        st.is_error_report = true;
        result = Read::ok;
      }
    } else if (begins_with(line, "7PLUS correction:")) {
      content = true;
      if (std::sscanf(line.c_str(), "%*s %*s %8[^.^ ] %4s", name, ext) >= 1 && set_names(name, ext)) {
        st.short_name = st.name + ".7MF";
        result = Read::ok;
      }
    }
  }
  const bool read_failed = dos::ferror(f) != 0;
  f.reset();
  if (read_failed) {
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, file);
    return Read::skip;
  }
  if (result == Read::skip) log_result(LOG_BAD_FORMAT, file);
  return result;
}

// False when the request could not be mailed or kept for a later run.
bool mail_correction_request(const std::string& err) {
  std::string body;
  if (!read_text_file(err, body)) {
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, err);
    keep_for_later();
    return false;
  }
  std::string message = sp_line_to_sender(st);
  message += err + "\n\n" + kSignature + "\nPse send correction file to: " + config.callsign +
             " @ " + config.home_bbs + "\n\n";
  message += body;
  message += "\n/EX\n";
  if (post(message) == Posted::lost) return false;
  count_request_mailed(st.file_name, recipient_of(st));
  return true;
}


// A set of this base name whose metafile is there, while the set of the
// other kind (NAME.7PL beside NAME.P01...) is here too, or while the parts of
// a waiting set are deleted (Del Metafile), is held back by another set's
// metafile: it waits, and the operator learns why.
void report_shared_metafile() {
  const bool other_here = exists_here(st.name + (st.total == 1 ? ".P01" : ".7PL"));
  if (!other_here && !config.delete_metafile) return;
  report_clash(st.name);
}

void handle_file(const std::string& file) {
  dos::chdir(dir_without_separator(config.dir_7plus));
  st = FileState{};
  if (read_file_state(file) != Read::ok) return;
  if (st.is_error_report) {
    answer_error_report(st);
    // The answer works in the sent file's directory; the set is here.
    dos::chdir(dir_without_separator(config.dir_7plus));
  }
  const bool metafile = exists_here(st.name + ".7MF");
  if (!st.is_part) {
    if (metafile) process_set(file);
    return;
  }
  if (st.part == st.total) {
    if (!metafile) process_set(file);
    else report_shared_metafile();
    return;
  }
  if (metafile && st.total > 1) report_shared_metafile();
  if (st.total <= 1 || metafile || st.total > 255) return;
  // A set is complete when its last part is there and no part before it is missing.
  std::string part = numbered(st.name, ".P", st.total);
  console::outf("\rTesting: %-20s", part.c_str());
  if (!exists_here(part)) return;
  for (int i = 1; i <= st.total; ++i) {
    part = numbered(st.name, ".P", i);
    console::outf("\rTesting: %-20s", part.c_str());
    if (!exists_here(part)) return;
  }
  process_set(st.name + ".P01");
}

// The inputs of the set a correction completes: those of the kind its
// metafile's file came in (one part or several), so that another file of the
// base name keeps its parts; both kinds when the metafile cannot tell.
std::string correction_set(const std::string& name) {
  codec::MetafileFor waiting;
  if (!codec::metafile_for(name + ".7MF", waiting) || waiting.lines_per_part == 0) return name + ".*";
  const long lines = (static_cast<long>(waiting.length) + 61) / 62;
  return name + (lines <= waiting.lines_per_part ? ".7PL" : ".P");
}

// Base names whose shared metafile was reported in this run.
std::set<std::string> clashes_reported;

}  // namespace

void report_clash(const std::string& name) {
  if (clashes_reported.insert(ascii::upper(name)).second) log_result(codec::CR_METAFILE_EXISTS, name);
}

void forget_reported_clashes() { clashes_reported.clear(); }

std::uint16_t decode_and_correct(const std::string& name) {
  codec::DecodeOutcome ignored;
  return decode_and_correct(name, ignored);
}

std::uint16_t decode_and_correct(const std::string& name, codec::DecodeOutcome& made) {
  const std::string cor = with_extension(name, ".cor");
  const std::uint16_t pending = dos::file_exists(cor) ? 1 : 0;
  std::uint16_t r = codec::decode_7plus(name, pending, made);
  if ((r == codec::CR_LINES_MISSING || r == codec::CR_METAFILE_EXISTS) && pending) r = codec::correct_7plus(cor);
  return r;
}

void process_set(const std::string& name) {
  const FailureWatch watch;
  memory_check();
  // Noted before the codec writes it: whatever happens after, the walk knows
  // the file is waiting for its delivery and which set it came from.
  const std::string set = !st.is_part ? correction_set(st.name) : st.name + (st.total == 1 ? ".7PL" : ".P");
  if (!note_waiting(st.file_name, set)) return;
  codec::DecodeOutcome made;
  const std::uint16_t r = decode_and_correct(name, made);
  if (r != codec::CR_OK) log_result(r, name);
  // A write or a read that failed: the set is still here for the next run.
  if (r == codec::CR_WRONG_LENGTH_OR_WRITE || r == codec::CR_CANT_OPEN) keep_for_later();
  // Delivered is the file the decoder says it made (a correction completes
  // the file named in the state), under the upper-case name received files
  // carry here.
  std::string file = st.file_name;
  if (!made.file.empty() && !ascii::same_without_case(made.file, file)) {
    forget_waiting(file);
    file = ascii::upper(made.file);
    if (!safe_file_name(file) || !note_waiting(file, set)) return;
  }
  if (r == 0 && exists_here(file)) {
    count_decoded(file);
    deliver({file, 0, set});
    if (!watch.clean()) return;
  } else if (!exists_here(file)) {
    forget_waiting(file);
  }
  const std::string err = made.report.empty() ? st.name + ".ERR" : ascii::upper(made.report);
  if (safe_file_name(err) && exists_here(err)) {
    if ((!config.ask_cor_msg || mail_correction_request(err)) && watch.clean()) dos::remove(err);
  }
}

void walk_7plus_directory() {
  dos::chdir(dir_without_separator(config.dir_7plus));
  remove_left_overs();
  retry_waiting();
  for (const char* mask : {"*.C??", "*.7PL", "*.P01", "*.ERR"}) {
    dos::FindData fd;
    for (int found = dos::find_first(config.dir_7plus + mask, 0, fd); found == 0; found = dos::find_next(fd))
      handle_file(fd.name);
  }
}

}  // namespace morvi
