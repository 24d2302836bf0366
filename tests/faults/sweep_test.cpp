// The fault sweep: one file-system call of a whole morvi run fails (the
// first, the second, ... until the run no longer reaches the call), once or
// from then on. After each faulted run no message is cut short anywhere and
// every metafile is valid; an exit code of 0 means all the work was done;
// and the clean runs that follow finish the work with nothing lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "codec/codec_internal.h"
#include "tests/support/codec_calls.h"

#include "tests/faults/scenario.h"

namespace {

using faults::Fault;
using faults::MailScenario;
using faults::run_in_child;

TEST(MailRun, CleanRunDoesAllTheWork) {
  MailScenario sc;
  const auto r = run_in_child({}, [&] { return sc.run_morvi(); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sc.after_any_run(), "");
  EXPECT_EQ(sc.work_done(), "");
}

// Runs the clean runs that follow a faulted one; "" when they finish the work.
std::string clean_runs_finish(const MailScenario& sc) {
  std::string left;
  for (int i = 0; i < 3; ++i) {
    const auto r = run_in_child({}, [&] { return sc.run_morvi(); });
    if (const std::string bad = sc.after_any_run(); !bad.empty()) return "after a clean run: " + bad;
    left = sc.work_done();
    if (left.empty() && r.exit_code == 0) return {};
  }
  return left.empty() ? "the clean runs do not end with exit code 0" : left;
}

class Sweep : public ::testing::TestWithParam<std::string> {};

// FAULTS_ONE="rename 10 0" runs one faulted run and its clean runs with
// their output, and leaves the station for a look.
TEST(Sweep, One) {
  const char* one = std::getenv("FAULTS_ONE");
  if (!one) GTEST_SKIP() << "set FAULTS_ONE=\"KIND N STICKY\" to reproduce one faulted run";
  char kind[32] = "";
  int n = 0, sticky = 0;
  ASSERT_EQ(std::sscanf(one, "%31s %d %d", kind, &n, &sticky), 3);
  auto* sc = new MailScenario;  // kept, with its directory
  const Fault f{kind, n, faults::sweep_error(n), sticky != 0};
  const auto r = run_in_child(f, [&] { return sc->run_morvi(); });
  std::printf("\n== %s: exit %d, %d calls seen; %s\n", f.text().c_str(), r.exit_code, r.calls_seen,
              sc->after_any_run().c_str());
  for (int i = 0; i < 3; ++i) {
    const auto c = run_in_child({}, [&] { return sc->run_morvi(); });
    std::printf("\n== clean run: exit %d; %s | %s\n", c.exit_code, sc->after_any_run().c_str(),
                sc->work_done().c_str());
  }
  std::printf("station: %s\n", sc->st.top.c_str());
}

TEST_P(Sweep, EveryCallFailingOnceAndFromThenOn) {
  MailScenario sc;
  int faulted = 0;
  for (bool sticky : {false, true}) {
    for (int n = 1;; ++n) {
      sc.reset();
      const Fault f{GetParam(), n, faults::sweep_error(n), sticky};
      const auto r = run_in_child(f, [&] { return sc.run_morvi(); });
      if (r.calls_seen < n) break;  // the run no longer reaches the call
      ++faulted;
      SCOPED_TRACE(f.text());
      ASSERT_NE(r.exit_code, -1) << "the run died";
      ASSERT_EQ(sc.after_any_run(), "");
      if (r.exit_code == 0) {
        ASSERT_EQ(sc.work_done(), "") << "exit code 0, but work is lost or left for later";
      }
      ASSERT_EQ(clean_runs_finish(sc), "");
    }
  }
  RecordProperty("faulted_runs", faulted);
  std::printf("%s: %d faulted runs\n", GetParam().c_str(), faulted);
}

INSTANTIATE_TEST_SUITE_P(Calls, Sweep, ::testing::ValuesIn(faults::sweep_kinds()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace

// ---- the codec's entry points ------------------------------------------------

namespace codec_sweep {

namespace fs = std::filesystem;
using station::Bytes;
using testsupport::read_file;
using testsupport::write_file;

enum class Op { encode, decode, correct };

// A directory with what an operation needs: the file (encode), the parts
// with a lost line (decode), or the metafile and its correction (correct).
struct Bench {
  testsupport::TempDir dir;
  Bytes data = testsupport::random_bytes(5000, 51);
  std::map<std::string, Bytes> before;  // every file as it was

  explicit Bench(Op op) {
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    write_file("data.bin", data);
    EXPECT_EQ(testsupport::encode_here("data.bin", 2480), 0);
    if (op != Op::encode) {
      write_file("data.p02", faults::without_code_line(read_file("data.p02"), 4));
      testsupport::TempDir rx;
      for (const char* p : {"data.p01", "data.p02", "data.p03"}) fs::copy_file(p, rx.path() / p);
      fs::current_path(rx.path());
      EXPECT_EQ(testsupport::decode_here("data.p01"), codec::CR_LINES_MISSING);
      fs::copy_file("data.err", dir.path() / "data.err");
      const Bytes meta = read_file("data.7mf");
      fs::current_path(dir.path());
      EXPECT_EQ(testsupport::encode_here("data.err", 4960), 0);  // data.cor
      fs::remove("data.err");
      if (op == Op::correct) {
        for (const char* p : {"data.p01", "data.p02", "data.p03", "data.bin"}) fs::remove(p);
        write_file("data.7mf", meta);
      } else {
        for (const char* p : {"data.cor", "data.bin"}) fs::remove(p);
      }
    } else {
      for (const char* p : {"data.p01", "data.p02", "data.p03"}) fs::remove(p);
    }
    for (const auto& n : testsupport::list_dir(dir.path())) before[n] = read_file(dir.path() / n);
    fs::current_path(old);
  }

  void reset() {
    for (const auto& n : testsupport::list_dir(dir.path())) fs::remove_all(dir.path() / n);
    for (const auto& [n, b] : before) write_file(dir.path() / n, b);
  }

  int call(Op op) const {
    fs::current_path(dir.path());
    switch (op) {
      case Op::encode: return testsupport::encode_here("data.bin", 2480);
      case Op::decode: return testsupport::decode_here("data.p01");
      case Op::correct: return testsupport::correct_here("data.cor");
    }
    return -1;
  }

  // What must hold after the call, whatever it returned.
  std::string check(Op op, int r) const {
    const fs::path d = dir.path();
    if (fs::exists(d / "data.7mf") && !codec::metafile_valid((d / "data.7mf").string()))
      return "a metafile without its block";
    if (fs::exists(d / "data.err") &&
        faults::run_in_child({}, [&] {
          fs::current_path(d);
          return static_cast<int>(codec::text_crc(testsupport::quiet_call(), "data.err", "7P", "00\n", true));
        }).exit_code != 0)
      return "an error report that is not sealed";
    if (op == Op::encode) {
      if (r != 0) return {};
      // The parts carry the file: they decode to its bytes.
      testsupport::TempDir rx;
      for (const char* p : {"data.p01", "data.p02", "data.p03"}) fs::copy_file(d / p, rx.path() / p);
      const int back = faults::run_in_child({}, [&] {
                         fs::current_path(rx.path());
                         return static_cast<int>(testsupport::decode_here("data.p01"));
                       }).exit_code;
      if (back != 0 || read_file(rx.path() / "data.bin") != data)
        return "result 0, but the parts do not carry the file";
      return {};
    }
    if (op == Op::decode) {
      if (r == codec::CR_LINES_MISSING && !fs::exists(d / "data.7mf")) return "result 11 without a metafile";
      for (const char* p : {"data.p01", "data.p02", "data.p03"})
        if (read_file(d / p) != before.at(p)) return std::string("a part changed: ") + p;
      return {};
    }
    if (r == 0) {
      if (!fs::exists(d / "data.bin") || read_file(d / "data.bin") != data)
        return "result 0, but the file is not whole";
      if (fs::exists(d / "data.7mf")) return "result 0, but the metafile is left";
    } else if (!fs::exists(d / "data.7mf")) {
      return "a failed correction lost the metafile";
    }
    return {};
  }
};

class CodecSweep : public ::testing::TestWithParam<std::tuple<int, std::string>> {};

TEST_P(CodecSweep, EveryCallFailingOnceAndFromThenOn) {
  const Op op = static_cast<Op>(std::get<0>(GetParam()));
  const std::string& kind = std::get<1>(GetParam());
  Bench b(op);
  const int expected = op == Op::encode ? 0 : op == Op::decode ? codec::CR_LINES_MISSING : 0;
  int faulted = 0;
  for (bool sticky : {false, true}) {
    for (int n = 1;; ++n) {
      b.reset();
      const faults::Fault f{kind, n, faults::sweep_error(n), sticky};
      const auto r = faults::run_in_child(f, [&] { return b.call(op); });
      if (r.calls_seen < n) break;
      ++faulted;
      SCOPED_TRACE(f.text());
      ASSERT_NE(r.exit_code, -1) << "the call died";
      ASSERT_EQ(b.check(op, r.exit_code), "");
      if (r.exit_code == expected) continue;  // the work is done
      // A clean call afterwards does the work (a metafile that the faulted
      // call completed waits for its correction: 19).
      const auto again = faults::run_in_child({}, [&] { return b.call(op); });
      ASSERT_EQ(b.check(op, again.exit_code), "");
      if (!(op == Op::decode && again.exit_code == codec::CR_METAFILE_EXISTS)) {
        ASSERT_EQ(again.exit_code, expected);
      }
    }
  }
  std::printf("%s: %d faulted calls\n", kind.c_str(), faulted);
}

std::string sweep_case_name(const ::testing::TestParamInfo<std::tuple<int, std::string>>& param_info) {
  static const char* const names[] = {"encode", "decode", "correct"};
  return std::string(names[std::get<0>(param_info.param)]) + "_" + std::get<1>(param_info.param);
}

INSTANTIATE_TEST_SUITE_P(Calls, CodecSweep,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values("open", "close", "read", "write", "lseek", "rename",
                                                              "unlink", "ftruncate", "fstat", "stat", "lstat",
                                                              "opendir", "readdir", "futimens", "fstatat")),
                         sweep_case_name);

}  // namespace codec_sweep
