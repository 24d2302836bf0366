// The least I/O a morvi run on a forward file needs, done without any of
// morvi's own work: the yardstick of the run's overhead. It is derived from
// the forward file itself, not from morvi's calls, so a wasteful pattern in
// morvi cannot raise its own yardstick.
//
//   morvi_floor FORWARD_FILE SEVENPLUS_DIR DECODED_DIR
//
// What it does, in the order a run needs it:
// - reads the forward file once, in 128 KiB pieces;
// - every message that carries a 7PLUS part or a go_text file (an error
//   report, a correction) is stored once: created exclusively under a
//   working name in SEVENPLUS_DIR, written in one piece (the message and
//   the line end morvi adds), closed and renamed to its name (NAME.7PL,
//   NAME.Pnn, NAME.ERR, NAME.COR);
// - every file whose parts 1..n all came in the forward file is delivered:
//   created under a working name in DECODED_DIR, written with the length
//   its header gives, closed and renamed to its name; its stored parts are
//   unlinked;
// - the forward file is unlinked.
// Like morvi it syncs nothing: the kernel writes the files back.
// The bytes of a delivered file are not decoded (zeros of the right
// length): the decode is work, not I/O.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "morvi_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void write_all(int fd, const char* p, std::size_t n, const std::string& what) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("write of " + what);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Creates DIR/NAME through a working name, with `bytes` (or `zeros` zero
// bytes when `bytes` is null).
void put_file(const std::string& dir, const std::string& name, const std::string* bytes, std::size_t zeros) {
  const std::string work = dir + "/.floor-" + name, final_name = dir + "/" + name;
  const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) die("create of " + work);
  if (bytes) {
    write_all(fd, bytes->data(), bytes->size(), work);
  } else {
    static const std::vector<char> zero(1 << 20);
    for (std::size_t left = zeros; left > 0;) {
      const std::size_t n = left < zero.size() ? left : zero.size();
      write_all(fd, zero.data(), n, work);
      left -= n;
    }
  }
  if (::close(fd) != 0) die("close of " + work);
  if (::rename(work.c_str(), final_name.c_str()) != 0) die("rename of " + work);
}

// NAME as morvi cuts it from a file name: at the first point, caret or
// blank, and to 8 characters.
std::string base_of(std::string_view file) {
  std::size_t n = 0;
  while (n < file.size() && n < 8 && file[n] != '.' && file[n] != '^' && file[n] != ' ') ++n;
  return std::string(file.substr(0, n));
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\r' || line[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\r' && line[i] != '\n') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

struct Set {
  std::string file;  // the name in the header
  std::size_t length = 0;
  int total = 0;
  std::set<int> parts;
  std::vector<std::string> stored;  // names in the 7PLUS directory
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: morvi_floor FORWARD_FILE SEVENPLUS_DIR DECODED_DIR\n", stderr);
    return 2;
  }
  const std::string fwd = argv[1], seven = argv[2], decoded = argv[3];
  const int in = ::open(fwd.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) die("open of " + fwd);

  std::map<std::string, Set> sets;  // by NAME
  std::string message, line, target;
  std::string set_key;
  bool in_message = false;
  int text_files = 0;

  // Takes one whole line (with its LF) of the forward file.
  auto take_line = [&](std::string_view l) {
    if (l.substr(0, 3) == "SP " || l.substr(0, 3) == "SB ") {
      message.clear();
      target.clear();
      in_message = true;
    }
    if (!in_message) return;
    message.append(l);
    if (l.substr(0, 7) == " go_7+.") {
      const auto w = words(l);  // go_7+. PART of TOTAL FILE LENGTH ...
      if (w.size() >= 6) {
        const int part = std::atoi(std::string(w[1]).c_str()), total = std::atoi(std::string(w[3]).c_str());
        const std::string name = base_of(w[4]);
        char buf[32];
        if (total == 1)
          std::snprintf(buf, sizeof buf, ".7PL");
        else
          std::snprintf(buf, sizeof buf, ".P%02X", static_cast<unsigned>(part & 0xFF));
        target = name + buf;
        Set& s = sets[name];
        s.file = std::string(w[4]);
        s.length = std::strtoul(std::string(w[5]).c_str(), nullptr, 10);
        s.total = total;
        if (s.parts.insert(part).second)
          s.stored.push_back(target);
        else
          target.clear();  // a second copy is not written again
      }
    } else if (l.substr(0, 9) == " go_text.") {
      const auto w = words(l);
      if (w.size() >= 2) target = base_of(w[1]) + "." + std::to_string(++text_files) + ".TXT";
    }
    if (l.substr(0, 3) == "/EX") {
      in_message = false;
      if (!target.empty()) {
        message += "\r\n";
        put_file(seven, target, &message, 0);
      }
    }
  };

  std::vector<char> buf(1 << 17);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read of " + fwd);
    if (n == 0) break;
    std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      if (line.empty()) {
        take_line(chunk.substr(0, lf + 1));
      } else {
        line.append(chunk.substr(0, lf + 1));
        take_line(line);
        line.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!line.empty()) take_line(line);
  ::close(in);

  std::vector<std::string> gone;
  for (auto& [name, s] : sets) {
    if (s.total < 1 || static_cast<int>(s.parts.size()) != s.total) continue;
    put_file(decoded, s.file, nullptr, s.length);
    for (const std::string& p : s.stored) gone.push_back(seven + "/" + p);
  }
  for (const std::string& p : gone)
    if (::unlink(p.c_str()) != 0) die("unlink of " + p);
  if (::unlink(fwd.c_str()) != 0) die("unlink of " + fwd);
  return 0;
}
