// Line packing, the codec CRC and whole-file encoding.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec_console/console_sink.h"

namespace {

// The seed is fixed, so a given length yields the same bytes in every run and timings stay
// comparable. Each byte is the low 8 bits of one 32-bit draw.
std::string random_data(std::size_t n) {
  std::mt19937 rng(1);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void BM_BuildCodeLine(benchmark::State& state) {
  const std::string data = random_data(62 * 1024);
  std::uint8_t line[70];
  std::size_t i = 0;
  for (auto _ : state) {
    // The masks wrap the counter: 1024 different 62-byte blocks, the last starting at 62 * 1023
    // and ending exactly at the end of `data`, and line numbers 0 to 511.
    codec::build_code_line(reinterpret_cast<const std::uint8_t*>(data.data()) + 62 * (i & 1023),
                           static_cast<int>(i & 511), line);
    ++i;
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 62);
}
BENCHMARK(BM_BuildCodeLine);

void BM_Crc16Bytewise(benchmark::State& state) {
  const std::string data = random_data(1 << 16);
  // The CRC goes to DoNotOptimize because an unused result would let the compiler drop the work.
  for (auto _ : state) benchmark::DoNotOptimize(codec::crc16(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc16Bytewise);

// Both line CRCs of a fixed-length line from the position tables.
void BM_LineCrcFromTables(benchmark::State& state) {
  const std::string data = random_data(69);
  const auto* l = reinterpret_cast<const std::uint8_t*>(data.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(codec::data_crc(l));
    benchmark::DoNotOptimize(codec::reverse_crc67(l));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_LineCrcFromTables);

// The largest file the format carries (255 parts of 512 lines), and a small one.
void BM_EncodeFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto size = static_cast<std::size_t>(state.range(0));
  // mkdtemp replaces the X's in place, so the template must be a writable string; afterwards it
  // holds the real directory name.
  std::string tmpl = (fs::temp_directory_path() / "encbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const fs::path dir = tmpl;
  const fs::path old = fs::current_path();
  // encode gets an empty Place, which means the current directory, so the input is found and the
  // parts are written here.
  fs::current_path(dir);
  {
    // The inner scope closes the stream, so all bytes are written out before the first encode
    // reads the file.
    std::ofstream out("input.bin", std::ios::binary);
    const std::string data = random_data(size);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  for (auto _ : state) {
    // Default options replace existing outputs, so each pass can write the same part names again.
    if (codec::encode({}, "input.bin", 0, 0, {}, codec_console::console_sink()).code != 0)
      state.SkipWithError("encode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  // Leave the scratch directory before it is removed, so the process is not left in a deleted one.
  fs::current_path(old);
  fs::remove_all(dir);
}
// 8094720 = 255 parts * 512 lines * 62 bytes a line.
BENCHMARK(BM_EncodeFile)->Arg(80 * 1024)->Arg(8094720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
