// Shared by the codec harnesses that work on files: a fresh directory per
// input inside one temporary directory of the process, made the current
// directory for the input and removed with everything in it afterwards;
// the codec's console output silenced.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "platform/files/console.h"
#include "tests/support/codec_calls.h"

namespace fuzz_scratch {

inline void check_at(bool ok, const char* what, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
  std::abort();
}
#define FUZZ_CHECK(ok) ::fuzz_scratch::check_at((ok), #ok, __LINE__)

inline void quiet_screen(std::string_view) {}

inline const std::filesystem::path& base_dir() {
  // Never destroyed: the handler that removes it runs after static destructors.
  static const std::filesystem::path* base = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "codec-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    auto* p = new std::filesystem::path(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(base_dir(), ec);
    });
    // The codec talks a lot; nothing of it matters here.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    console::set_screen_sink(quiet_screen);
    return p;
  }();
  return *base;
}

inline int open_descriptors() {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The run directory of one input: current directory while it lives.
class Run {
 public:
  Run() : fds_(open_descriptors()) {
    old_cwd_ = std::filesystem::current_path();
    dir_ = base_dir() / "run";
    std::filesystem::create_directory(dir_);
    std::filesystem::current_path(dir_);
  }
  ~Run() {
    // The fuzzer's own paths are relative to where it was started.
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Every file the call left behind, sorted; and nothing beside the run dir.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::size_t outside = 0;
    for (const auto& e : std::filesystem::directory_iterator(base_dir())) outside += e.path() != dir_;
    FUZZ_CHECK(outside == 0);
    return names;
  }
  // No stream of the codec may stay open after a call.
  void check_no_open_files() const { FUZZ_CHECK(open_descriptors() == fds_); }

 private:
  std::filesystem::path dir_, old_cwd_;
  int fds_;
};

inline void write_bytes(const std::string& name, const void* data, std::size_t n) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (n) FUZZ_CHECK(std::fwrite(data, 1, n, f) == n);
  std::fclose(f);
}

inline std::string read_bytes(const std::string& name) {
  std::string out;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The file that both harnesses answer and correct: deterministic bytes.
inline std::string original_file(std::size_t n = 10000) {
  std::string out(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace fuzz_scratch
