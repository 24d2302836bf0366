// Decoding throughput and line repair speed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec/repair.h"
#include "codec_console/console_sink.h"

namespace {

namespace fs = std::filesystem;

// morvi's texts, said on the console as morvi says them.
codec::Options morvi_options() {
  codec::Options o;
  o.texts = codec::Texts::Morvi;
  return o;
}

// The generator is seeded from the argument, and std::mt19937 yields the same sequence everywhere,
// so equal arguments give equal bytes and runs can be compared. Each byte is the low 8 bits of one
// draw.
std::string random_data(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The decoder's progress lines would drown the report: standard output goes
// to /dev/null while a benchmark runs.
class QuietStdout {
 public:
  QuietStdout() {
    // Text still in the stdio buffer goes to the real output first; left there, it would follow
    // descriptor 1 to /dev/null.
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    // Flush before the descriptor is put back, or progress lines still buffered would come out in
    // the report.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// A temporary directory with an encoded set in it; the decoder's output goes
// to its subdirectory out/.
class SetDir {
 public:
  // Leaves the process inside out/, which is why the benchmarks reach the set as ../input.* and
  // find what the decoder makes under plain names. A set that cannot be prepared ends the program,
  // as there is nothing to measure.
  SetDir(std::size_t size, std::int32_t block) : old_(fs::current_path()) {
    std::string tmpl = (fs::temp_directory_path() / "decbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    fs::current_path(dir_);
    {
      // The inner block closes the stream, so the whole file is written before encode opens it.
      std::ofstream out("input.bin", std::ios::binary);
      const std::string data = random_data(size);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    QuietStdout quiet;
    if (codec::encode({}, "input.bin", block, 0, morvi_options(), codec_console::console_sink()).code != 0)
      std::abort();
    fs::create_directory("out");
    fs::current_path("out");
  }
  ~SetDir() {
    // Step out first: the current directory, out/, is part of the tree removed next.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path old_, dir_;
};

// The largest set the format carries: 255 parts of 512 lines, 8094720 bytes.
void BM_DecodeFile(benchmark::State& state) {
  const codec::Options options = morvi_options();
  const auto size = static_cast<std::size_t>(state.range(0));
  SetDir set(size, 0);
  // 31744 is 512 lines of 62 bytes, the most one part holds. 81920 bytes need three parts and
  // start at .p01; a file that fits in one part is a .7pl.
  const std::string first = size > 31744 ? "../input.p01" : "../input.7pl";
  QuietStdout quiet;
  for (auto _ : state) {
    if (codec::decode({}, first, false, options, codec_console::console_sink()).code != codec::CR_OK)
      state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_DecodeFile)->Arg(80 * 1024)->Arg(8094720)->Unit(benchmark::kMillisecond);

enum Fault { Drop = 0, Change = 1, Double = 2, TwoChanges = 3 };

// Returns the line with one fault at a random place among its first 67 characters. From 69
// characters Drop leaves 68, Double makes 70, and the two kinds of change keep the length.
std::string damage(std::string l, Fault f, std::mt19937& rng) {
  const auto p = static_cast<std::size_t>(rng() % 67);
  auto other = [&](char c) {
    // Draws again until the character differs, so a change never leaves the line as it was.
    for (;;) {
      const char d = static_cast<char>(codec::code_table[rng() % 216]);
      if (d != c) return d;
    }
  };
  switch (f) {
    case Drop: l.erase(p, 1); break;
    case Change: l[p] = other(l[p]); break;
    case Double: l.insert(p, 1, l[p]); break;
    case TwoChanges: {
      l[p] = other(l[p]);
      // The step from p is 1 to 66, modulo 67, so q is never p and the second change cannot undo
      // the first. With p = 60 and a draw of 10, q is 71 % 67 = 4.
      const std::size_t q = (p + 1 + rng() % 66) % 67;
      l[q] = other(l[q]);
      break;
    }
  }
  return l;
}

// Builds 512 lines of one kind, all with the same fault. The seeds depend only on the fault and
// the index, so each run repairs the same lines.
std::vector<std::string> damaged_lines(codec::LineKind kind, Fault f) {
  std::mt19937 rng(7 + static_cast<unsigned>(f));
  std::vector<std::string> out;
  for (int i = 0; i < 512; ++i) {
    char line[80];
    if (kind == codec::LineKind::Data) {
      const std::string bytes = random_data(62, static_cast<unsigned>(i));
      codec::build_code_line(reinterpret_cast<const std::uint8_t*>(bytes.data()), i,
                             reinterpret_cast<std::uint8_t*>(line));
    } else if (kind == codec::LineKind::Header) {
      codec::build_header_line(line, 1 + i % 255, 255, "PROG.ZIP", 8094720, 512 * 64, 512, 0xDB);
    } else {
      char part[16];
      std::snprintf(part, sizeof part, "PROG.P%02X", 1 + i % 255);
      codec::build_footer_line(line, part, 255, 0x1A2B3C4Du + static_cast<unsigned>(i));
    }
    out.push_back(damage(std::string(line, 69), f, rng) + "\n");
  }
  return out;
}

// Damaged lines rebuilt per second, fault positions spread over the line.
void BM_Repair(benchmark::State& state) {
  const auto kind = static_cast<codec::LineKind>(state.range(0));
  const auto fault = static_cast<Fault>(state.range(1));
  const std::vector<std::string> lines = damaged_lines(kind, fault);
  char buf[96];
  std::size_t i = 0;
  int64_t rebuilt = 0;
  for (auto _ : state) {
    const std::string& l = lines[i++ & 511];
    // A fresh copy each round, terminator included, so whatever the last repair left in buf does
    // not matter. The longest is 70 characters, a newline and the terminator, 72 of the 96 bytes.
    std::memcpy(buf, l.c_str(), l.size() + 1);
    rebuilt += codec::repair_line(buf, kind);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
  // The sum of what repair_line returned, divided by the iterations, so the figure does not depend
  // on how long the benchmark ran.
  state.counters["rebuilt"] =
      benchmark::Counter(static_cast<double>(rebuilt) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Repair)
    ->ArgNames({"kind", "fault"})
    ->ArgsProduct({{static_cast<int>(codec::LineKind::Data), static_cast<int>(codec::LineKind::Header),
                    static_cast<int>(codec::LineKind::Footer)},
                   {Drop, Change, Double, TwoChanges}});

// The largest set with one fault in every code line: 130560 lines to
// rebuild. Over that many searches a handful of wrong candidates pass both
// line checks (29 bits against some 7000 candidates a line), so the run may
// end with lines missing; the metafile is then removed for the next round.
void BM_DecodeEveryLineDamaged(benchmark::State& state) {
  const codec::Options options = morvi_options();
  SetDir set(8094720, 0);
  std::mt19937 rng(11);
  int n = 0;
  for (int part = 1; part <= 255; ++part) {
    char name[32];
    std::snprintf(name, sizeof name, "../input.p%02x", part);
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string out;
    std::size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
      const std::size_t end = text.find("\r\n", at);
      std::string l = text.substr(at, end - at);
      at = end + 2;
      // Tested after at has moved past this line: the first line of a part and its last, where at
      // reaches the end of the text, stay undamaged.
      const bool code = line > 0 && at < text.size();
      // n goes up only for damaged lines, so it ends as their count. The remainder by 3 takes
      // Drop, Change and Double in turn and leaves out TwoChanges.
      out += (code ? damage(l, static_cast<Fault>(n++ % 3), rng) : l) + "\r\n";
    }
    std::ofstream(name, std::ios::binary) << out;
  }
  QuietStdout quiet;
  for (auto _ : state) {
    const codec::CodecResult r = codec::decode({}, "../input.p01", false, options, codec_console::console_sink()).code;
    if (r != codec::CR_OK && r != codec::CR_LINES_MISSING) state.SkipWithError("decode failed");
    state.PauseTiming();
    // Both names are relative to out/. Removing a file that does not exist is no error for
    // fs::remove, so a round that left neither passes too, and the paused clock keeps the clearing
    // out of the result.
    fs::remove("input.7mf");
    fs::remove("input.err");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeEveryLineDamaged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
