// The walk of the 7PLUS directory: corrections, one-part files, first parts
// and error reports, each handed to the codec when its set is complete.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "codec_console/console_sink.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/files/textfile.h"

namespace morvi {
namespace {

// A file of that name in the 7PLUS directory.
bool exists_here(const Run& run, const std::string& name) { return dos::file_exists(run.plus_dir + name); }

// name + prefix + n in two upper-case hexadecimal digits (".P01").
std::string numbered(const std::string& name, const char* prefix, int n) {
  char ext[16];
  std::snprintf(ext, sizeof ext, "%s%02X", prefix, n);
  return name + ext;
}

// "R:" lines: the token after the date names the mailbox, after its ':' or
// else after its '@'.
void read_route(Run& run, const std::string& line) {
  char token[15] = "";
  if (std::sscanf(line.c_str(), " %*s %14[@:0-9a-zA-Z]", token) != 1) return;
  const std::string t = token;
  std::size_t at = t.find(':');
  if (at == std::string::npos) at = t.find('@');
  run.st.mailbox = at == std::string::npos ? std::string() : t.substr(at + 1);
}

bool set_names(Run& run, const char* name, const char* ext) {
  run.st.name = name;
  run.st.file_name = ext[0] == '.' ? run.st.name + ext : run.st.name;
  return safe_file_name(run.st.name) && safe_file_name(run.st.file_name);
}

enum class Read { ok, skip };

// Fills the file state from the message header and the content line.
Read read_file_state(Run& run, const std::string& file) {
  // As bytes: a Ctrl-Z in a name from mail would end a text-mode read; the
  // line reader takes CR LF, LF and CR itself.
  dos::StreamHandle f(dos::fopen(run.plus_dir + file, "rb"));
  if (!f) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, file);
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
      run.st.callsign = call;
      found = true;
    }
  }
  if (!found) {
    f.reset();
    log_result(run, LOG_BAD_FORMAT, file);
    return Read::skip;
  }
  if (reader.next(line)) {
    char subject[100] = "", second[10] = "";
    std::sscanf(line.substr(0, 99).c_str(), "%99s %9s", subject, second);
    run.st.subject = subject;
    run.st.auto7p = std::string(second) == "<+AUTO7P";
  }
  Read result = Read::skip;
  bool content = false;
  while (!content && reader.next(line)) {
    char name[9] = "", ext[5] = "";
    if (is_route_line(line)) {
      read_route(run, line);
    } else if (begins_with(line, codec::kGoMarker)) {
      content = true;
      // The part as the scan filed it and the decoder reads it.
      codec::PartHeader h;
      if (codec::read_part_header(line, h) == codec::HeaderVerdict::ok && h.plain && h.numbers_possible()) {
        run.st.part = h.part;
        run.st.total = h.total;
        run.st.name = ascii::upper(h.base);
        run.st.file_name = ascii::upper(h.output);
        run.st.is_part = true;
        run.st.short_name = run.st.name + ".7MF";
        result = Read::ok;
      }
    } else if (begins_with(line, "7PLUS error report: ")) {
      content = true;
      // Only a report whose whole name is one plain name is about a file of
      // ours: "A.TXT/B.KEY" must not pass as A.TXT.
      char whole[64] = "";
      if (std::sscanf(line.c_str(), " %*s %*s %*s %8[^.^ ] %4s", name, ext) >= 1 && set_names(run, name, ext) &&
          std::sscanf(line.c_str(), " %*s %*s %*s %63s", whole) == 1 && run.st.file_name == whole) {
        run.st.report_path = run.config.dir_7plus + file;
        run.st.is_error_report = true;
        result = Read::ok;
      }
    } else if (begins_with(line, "7PLUS correction:")) {
      content = true;
      if (std::sscanf(line.c_str(), "%*s %*s %8[^.^ ] %4s", name, ext) >= 1 && set_names(run, name, ext)) {
        run.st.short_name = run.st.name + ".7MF";
        result = Read::ok;
      }
    }
  }
  const bool read_failed = dos::ferror(f) != 0;
  f.reset();
  if (read_failed) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, file);
    return Read::skip;
  }
  if (result == Read::skip) log_result(run, LOG_BAD_FORMAT, file);
  return result;
}

// False when the request could not be mailed or kept for a later run.
bool mail_correction_request(Run& run, const std::string& err) {
  std::string body;
  if (!read_text_file(run.plus_dir + err, body)) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, err);
    run.keep_for_later();
    return false;
  }
  std::string message = sp_line_to_sender(run, run.st);
  message += err + "\n\n" + kSignature + "\nPse send correction file to: " + run.config.callsign + " @ " +
             run.config.home_bbs + "\n\n";
  message += body;
  message += "\n/EX\n";
  if (post(run, message) == Posted::lost) return false;
  count_request_mailed(run, run.st.file_name, recipient_of(run.st));
  return true;
}

// A set of this base name whose metafile is there, while the set of the
// other kind (NAME.7PL beside NAME.P01...) is here too, or while the parts of
// a waiting set are deleted (Del Metafile), is held back by another set's
// metafile: it waits, and the operator learns why.
void report_shared_metafile(Run& run) {
  const bool other_here = exists_here(run, run.st.name + (run.st.total == 1 ? ".P01" : ".7PL"));
  if (!other_here && !run.config.delete_metafile) return;
  report_clash(run, run.st.name);
}

// The names of the 7PLUS directory from one reading of it (directories and
// links too, as exists_here finds them), for the many names a walk beside
// waiting sets asks after: the hashes of their upper-case spellings, a few
// bytes a name whatever the directory holds. The first reading looks at each
// entry, to know the links: a link is asked about itself (it may point
// nowhere). Once the walk has changed the directory its names are read
// again, without looking at the entries: the walk makes no links. A reading
// that failed answers nothing, and once a file operation of the run has
// failed the names are asked about one by one again: what a failed removal
// left is then not there for the walk, as it never was.
class Names {
 public:
  explicit Names(const Run& run) : run_(run) {}
  void changed() { current_ = false; }
  bool exists(const std::string& name) {
    if (dos::sys::failures_seen() != 0) return exists_here(run_, name);
    if (!read_)
      read();
    else if (!current_)
      read_again();
    if (!usable_) return exists_here(run_, name);
    const std::uint64_t k = key(name);
    if (std::binary_search(links_.begin(), links_.end(), k)) return exists_here(run_, name);
    return std::binary_search(keys_.begin(), keys_.end(), k);
  }

 private:
  static std::uint64_t key(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(ascii::to_upper(c))) * 1099511628211ull;
    return h;
  }
  void read() {
    keys_.clear();
    links_.clear();
    dos::FindData fd;
    int found = dos::find_first(run_.plus_dir + "*.*", dos::FA_DIREC, fd);
    for (; found == 0; found = dos::find_next(fd)) (fd.link ? links_ : keys_).push_back(key(fd.name));
    usable_ = errno == ENOENT;
    std::sort(keys_.begin(), keys_.end());
    std::sort(links_.begin(), links_.end());
    read_ = current_ = true;
  }
  void read_again() {
    current_ = true;
    std::vector<std::string> names;
    usable_ = usable_ && dos::entry_names(run_.plus_dir, names);
    keys_.clear();
    for (const auto& n : names)
      if (n != "." && n != "..") keys_.push_back(key(n));
    std::sort(keys_.begin(), keys_.end());
  }
  const Run& run_;
  bool read_ = false, current_ = false, usable_ = false;
  std::vector<std::uint64_t> keys_, links_;
};

// Dispatches the current file; true when its set went to the codec.
bool dispatch(Run& run, const dos::FindData& fd, Names& names) {
  const FileState& st = run.st;
  const bool metafile = names.exists(st.name + ".7MF");
  if (!st.is_part) {
    if (!metafile) return false;
    process_set(run, fd.name);
    return true;
  }
  if (st.part == st.total) {
    if (metafile) {
      report_shared_metafile(run);
      return false;
    }
    process_set(run, fd.name);
    return true;
  }
  if (metafile && st.total > 1) report_shared_metafile(run);
  if (st.total <= 1 || metafile || st.total > 255) return false;
  // A set is complete when its last part is there and no part before it is missing.
  std::string part = numbered(st.name, ".P", st.total);
  console::outf("\rTesting: %-20s", part.c_str());
  if (!names.exists(part)) return false;
  for (int i = 1; i <= st.total; ++i) {
    part = numbered(st.name, ".P", i);
    console::outf("\rTesting: %-20s", part.c_str());
    if (!names.exists(part)) return false;
  }
  process_set(run, st.name + ".P01");
  return true;
}

void handle_file(Run& run, const dos::FindData& fd, Names& names) {
  const std::string& file = fd.name;
  run.st = FileState{};
  // What was read of a first part holds while the file is the same one; a
  // link is read each time.
  const FileId id{fd.inode, fd.size, fd.mtime_sec, fd.mtime_nsec};
  const bool known = !fd.link && run.headers.find(file, id, run.st);
  if (!known && read_file_state(run, file) != Read::ok) return;
  if (run.st.is_error_report) {
    answer_error_report(run, run.st);
    names.changed();
  }
  // A part whose set waits is kept for the next walk.
  if (dispatch(run, fd, names))
    names.changed();
  else if (run.st.is_part && !fd.link)
    run.headers.keep(file, id, run.st);
}

// The inputs of the set a correction completes: those of the kind its
// metafile's file came in (one part or several), so that another file of the
// base name keeps its parts; both kinds when the metafile cannot tell.
std::string correction_set(const Run& run, const std::string& name) {
  codec::MetafileFor waiting;
  if (!codec::metafile_for(run.plus_dir + name + ".7MF", waiting) || waiting.lines_per_part == 0) return name + ".*";
  const long lines = (static_cast<long>(waiting.length) + 61) / 62;
  return name + (lines <= waiting.lines_per_part ? ".7PL" : ".P");
}

}  // namespace

void report_clash(Run& run, const std::string& name) {
  if (run.clashes_reported.insert(ascii::upper(name)).second) log_result(run, codec::CR_METAFILE_EXISTS, name);
}

codec::Options codec_options(const Run& run) {
  codec::Options o;
  o.stream_buffer_size = 16384;
  o.overwrite_always = true;
  o.delete_inputs = run.config.delete_metafile;
  o.texts = codec::Texts::Morvi;
  return o;
}

std::uint16_t decode_and_correct(const Run& run, const std::string& name, codec::DecodeOutcome& made) {
  const codec::Place at{run.plus_dir};
  const codec::Options options = codec_options(run);
  const std::string cor = with_extension(name, ".cor");
  const bool pending = exists_here(run, cor);
  const codec::DecodeResult decoded = codec::decode(at, name, pending, options, codec_console::console_sink());
  codec_console::end_on_write_error(decoded.write_failed);
  made = decoded.made;
  if ((decoded.code != codec::CR_LINES_MISSING && decoded.code != codec::CR_METAFILE_EXISTS) || !pending)
    return decoded.code;
  const codec::CorrectResult corrected = codec::correct(at, cor, options, codec_console::console_sink());
  codec_console::end_on_write_error(corrected.write_failed);
  // What the correction made, where it made something.
  if (!corrected.made.file.empty()) made.file = corrected.made.file;
  if (!corrected.made.report.empty()) made.report = corrected.made.report;
  return corrected.code;
}

void process_set(Run& run, const std::string& name) {
  const FailureWatch watch;
  memory_check(run);
  // Noted before the codec writes it: whatever happens after, the walk knows
  // the file is waiting for its delivery and which set it came from.
  const std::string set =
      !run.st.is_part ? correction_set(run, run.st.name) : run.st.name + (run.st.total == 1 ? ".7PL" : ".P");
  if (!note_waiting(run, run.st.file_name, set)) return;
  codec::DecodeOutcome made;
  const std::uint16_t r = decode_and_correct(run, name, made);
  if (r != codec::CR_OK) log_result(run, r, name);
  // A write or a read that failed: the set is still here for the next run.
  if (r == codec::CR_WRONG_LENGTH_OR_WRITE || r == codec::CR_CANT_OPEN) run.keep_for_later();
  // Delivered is the file the decoder says it made (a correction completes
  // the file named in the state), under the upper-case name received files
  // carry here.
  std::string file = run.st.file_name;
  if (!made.file.empty() && !ascii::same_without_case(made.file, file)) {
    forget_waiting(run, file);
    file = ascii::upper(made.file);
    if (!safe_file_name(file) || !note_waiting(run, file, set)) return;
  }
  if (r == 0 && exists_here(run, file)) {
    count_decoded(run, file);
    deliver(run, {file, 0, set});
    if (!watch.clean()) return;
  } else if (!exists_here(run, file)) {
    forget_waiting(run, file);
  }
  const std::string err = made.report.empty() ? run.st.name + ".ERR" : ascii::upper(made.report);
  if (safe_file_name(err) && exists_here(run, err)) {
    if ((!run.config.ask_cor_msg || mail_correction_request(run, err)) && watch.clean())
      dos::remove(run.plus_dir + err);
  }
}

void walk_7plus_directory(Run& run) {
  find_plus_dir(run);
  remove_left_overs(run);
  retry_waiting(run);
  run.headers.begin(run.program_file("MORVI.HDR"), run.program_file("MORVI-HDR.NEW"));
  Names names(run);
  for (const char* mask : {"*.C??", "*.7PL", "*.P01", "*.ERR"}) {
    dos::FindData fd;
    for (int found = dos::find_first(run.plus_dir + mask, 0, fd); found == 0; found = dos::find_next(fd))
      handle_file(run, fd, names);
  }
  run.headers.finish();
}

}  // namespace morvi
