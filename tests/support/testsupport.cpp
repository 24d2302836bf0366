/*
 * Gives tests byte-exact file access, repeatable data, throwaway directories and lock file texts.
 * A failed read or write is recorded as a non-fatal test failure, so the test runs on. Both
 * directory classes draw on one mkdtemp helper, but only the fixture moves the process into its
 * directory.
 */
#include "tests/support/testsupport.h"

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << p;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

// Looks at the link itself, so a dangling symlink counts as existing; a status error gives false.
bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::vector<std::string> list_dir(const fs::path& p) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  Bytes out(n, '\0');
  // The + 1 keeps seed 0 from starting at state 0, where the xorshift steps would yield only
  // zeros.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::vector<std::string> lines_of(const Bytes& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    // Without a closing CR LF this passes the end and stops the loop: "a\r\nb" moves 0, 3, 6.
    at = end + 2;
  }
  return out;
}

std::string hex(const Bytes& b) {
  std::ostringstream os;
  static const char* d = "0123456789ABCDEF";
  for (unsigned char c : b) os << d[c >> 4] << d[c & 15] << ' ';
  return os.str();
}

static fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "stationkit-XXXXXX").string();
  // mkdtemp writes the final name over the X's, hence the writable string.
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  return fs::path(tmpl);
}

void ScratchDir::SetUp() {
  old_cwd = fs::current_path();
  dir = make_temp_dir();
  fs::current_path(dir);
}

void ScratchDir::TearDown() {
  // Leaves the directory before it is deleted.
  fs::current_path(old_cwd);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string live_owner_lock() {
  char text[24];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getppid()));
  return text;
}

std::string lock_of_ended_process() {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Until it is reaped, the ended child still holds its process id as a zombie.
  waitpid(gone, nullptr, 0);
  char text[24];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(gone));
  return text;
}

}  // namespace testsupport
