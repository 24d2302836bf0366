// Small helpers shared by the test suites: a scratch directory that is the
// current directory for the length of a test, and whole-file reads/writes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::string;  // file contents, byte for byte

// Reads a whole file; fails the test (and returns "") if it cannot.
Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const Bytes& data);
bool exists(const std::filesystem::path& p);
// Sorted names of the entries of a directory.
std::vector<std::string> list_dir(const std::filesystem::path& p);
// Deterministic pseudo-random bytes.
Bytes random_bytes(std::size_t n, std::uint32_t seed);
// The lines of CR LF text (a last line without its CR LF counts).
std::vector<std::string> lines_of(const Bytes& text);
// Hex dump helper for readable failures.
std::string hex(const Bytes& b);
// The text of a lock file as another program holds it: the process id of a
// process that runs (a lock of a process that is gone is taken at once).
std::string live_owner_lock();

// A fresh directory under the system temporary directory, made the current
// directory while the fixture lives; removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir;
  std::filesystem::path old_cwd;
};

// The same as a plain object, for tests that need several.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A lock file's text in the mail programs' form ("%10ld\n") naming a
// process of this host that has ended: what a killed run leaves behind.
std::string lock_of_ended_process();

}  // namespace testsupport
