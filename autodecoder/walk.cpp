// The walk of the 7PLUS directory: corrections, one-part files, first parts
// and error reports, each handed to the codec when its set is complete.
#include <cstdio>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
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

void delete_announced(const std::string& file) {
  if (dos::remove(file) == 0) console::outf("\rDeleting: %-20s", file.c_str());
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
  dos::StreamHandle f(dos::fopen(file, "r"));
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
    } else if (begins_with(line, " go_7+.")) {
      content = true;
      if (std::sscanf(line.c_str(), "%*s %d %*s %d %8[^.^ ] %4s %*s %*s", &st.part, &st.total, name, ext) >= 3 &&
          set_names(name, ext) && st.part >= 1 && st.total >= 1) {
        st.is_part = true;
        st.short_name = st.name + ".7MF";
        result = Read::ok;
      }
    } else if (begins_with(line, "7PLUS error report: ")) {
      content = true;
      if (std::sscanf(line.c_str(), " %*s %*s %*s %8[^.^ ] %4s", name, ext) >= 1 && set_names(name, ext)) {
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

void mail_correction_request() {
  const std::string err = st.name + ".ERR";
  std::string body;
  if (!read_text_file(err, body)) {
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, err);
    return;
  }
  std::string message = sp_line_to_sender(st);
  message += st.name + ".ERR\n\n" + kSignature + "\nPse send correction file to: " + config.callsign +
             " @ " + config.home_bbs + "\n\n";
  message += body;
  message += "\n/EX\n";
  post_message(message);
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
    return;
  }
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

}  // namespace

std::uint16_t decode_and_correct(const std::string& name) {
  const std::string cor = with_extension(name, ".cor");
  const std::uint16_t pending = dos::file_exists(cor) ? 1 : 0;
  std::uint16_t r = codec::decode_7plus(name, pending);
  if ((r == codec::CR_LINES_MISSING || r == codec::CR_METAFILE_EXISTS) && pending) r = codec::correct_7plus(cor);
  return r;
}

void process_set(const std::string& name) {
  memory_check();
  const std::uint16_t r = decode_and_correct(name);
  if (r != codec::CR_OK) log_result(r, name);
  if (exists_here(st.file_name)) {
    const std::string destination = config.decoded_dir + st.file_name;
    if (dos::file_exists(destination)) {
      log_result(LOG_ALREADY_IN_DESTINATION, st.file_name);
    } else if (copy_to_decoded(st.file_name, destination) == 0) {
      log_result(codec::CR_OK, st.file_name);
      dos::remove(st.file_name);
    }
    delete_announced(st.name + ".7PL");
    delete_announced(st.name + ".COR");
    for (const char* prefix : {".P", ".C"}) {
      for (int i = 1; i <= 0xFF; ++i) {
        const std::string file = numbered(st.name, prefix, i);
        if (!exists_here(file)) break;
        delete_announced(file);
      }
    }
  }
  const std::string err = st.name + ".ERR";
  if (exists_here(err)) {
    if (config.ask_cor_msg) mail_correction_request();
    dos::remove(err);
  }
}

void walk_7plus_directory() {
  for (const char* mask : {"*.C??", "*.7PL", "*.P01", "*.ERR"}) {
    dos::FindData fd;
    for (int found = dos::find_first(config.dir_7plus + mask, 0, fd); found == 0; found = dos::find_next(fd))
      handle_file(fd.name);
  }
}

}  // namespace morvi
