// The fault sweep: one file-system call of a whole morvi run fails (the
// first, the second, ... until the run no longer reaches the call), once or
// from then on. After each faulted run no message is cut short anywhere and
// every metafile is valid; an exit code of 0 means all the work was done;
// and the clean runs that follow finish the work with nothing lost.
#include <gtest/gtest.h>

#include <cstdlib>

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
    std::printf("\n== clean run: exit %d; %s | %s\n", c.exit_code, sc->after_any_run().c_str(), sc->work_done().c_str());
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
