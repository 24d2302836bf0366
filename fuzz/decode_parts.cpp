// The decoder over arbitrary bytes: as the part file of a set of one part,
// and as the first or the second part of a set of two whose other part is
// sound. Any result code is fine; a crash, a leak, a sanitizer report or a
// file outside the scratch directory is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec.h"
#include "fuzz/scratch_dir.h"

namespace {

const fuzz_support::ScratchDir& scratch() {
  static const fuzz_support::ScratchDir dir("decode_parts");
  return dir;
}

std::string g_part1, g_part2;

std::string slurp(const char* path) {
  std::string s;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

void init() {
  // The console output of thousands of runs is of no interest.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();
  // The sound set: 1000 bytes in two parts of 10 and 7 lines.
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  fuzz_support::write_bytes("t.bin", data.data(), data.size());
  if (codec::encode_7plus("t.bin", 620, 0) != codec::CR_OK) std::abort();
  g_part1 = slurp("t.p01");
  g_part2 = slurp("t.p02");
  if (g_part1.empty() || g_part2.empty()) std::abort();
  fuzz_support::empty_scratch_dir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scratch().enter();
  static const bool ready = (init(), true);
  (void)ready;

  fuzz_support::write_bytes("o.7pl", data, size);
  codec::decode_7plus("o.7pl", 0);
  fuzz_support::empty_scratch_dir();

  fuzz_support::write_bytes("t.p01", data, size);
  fuzz_support::write_bytes("t.p02", g_part2.data(), g_part2.size());
  codec::decode_7plus("t.p01", 0);
  fuzz_support::empty_scratch_dir();

  fuzz_support::write_bytes("t.p01", g_part1.data(), g_part1.size());
  fuzz_support::write_bytes("t.p02", data, size);
  codec::decode_7plus("t.p02", 1);
  fuzz_support::empty_scratch_dir();
  scratch().leave();
  return 0;
}
