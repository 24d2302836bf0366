// A scratch directory for harnesses that write files: made once, the current
// directory while an input runs (libFuzzer reads its corpus relative to the
// directory it was started in), emptied after every input.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzz_support {

class ScratchDir {
 public:
  explicit ScratchDir(const char* name) : home_(std::filesystem::current_path()) {
    namespace fs = std::filesystem;
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(dir, ec)) {
        dir_ = dir;
        return;
      }
    }
    std::fprintf(stderr, "%s: no scratch directory\n", name);
    std::abort();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(home_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  void enter() const { std::filesystem::current_path(dir_); }
  void leave() const { std::filesystem::current_path(home_); }

 private:
  std::filesystem::path home_, dir_;
};

inline void empty_scratch_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::current_path(), ec)) fs::remove_all(e.path(), ec);
}

inline void write_bytes(const char* path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace fuzz_support
