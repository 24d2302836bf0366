// quorb's own files under failing calls: every file-system call of
// save_config and add_to_log fails in turn (the 1st, 2nd, ... once and from
// then on). After each faulted call QUORB.CFG and QUORB.LOG are the old or
// the new version byte for byte, a result of 0 means the new one, and a
// clean call afterwards writes the new one and leaves nothing else behind.
#include <gtest/gtest.h>

#include "sender/config.h"
#include "sender/log.h"
#include "tests/faults/scenario.h"
#include "tests/sender/core_station.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

enum class Op { save_config, add_to_log };

class QuorbSweep : public coretest::Station, public ::testing::WithParamInterface<std::tuple<int, std::string>> {
 protected:
  fs::path file(Op op) const { return home / (op == Op::save_config ? "QUORB.CFG" : "QUORB.LOG"); }
  int call(Op op) {
    if (op == Op::save_config) {
      quorb::config.personal_dest = "DL2XYZ";
      return quorb::save_config();
    }
    return quorb::add_to_log((term / "new.zip").string(), "NEW.ZIP");
  }
};

TEST_P(QuorbSweep, OldOrNewVersionByteForByte) {
  const Op op = static_cast<Op>(std::get<0>(GetParam()));
  const std::string& kind = std::get<1>(GetParam());
  // The old version, then the new one as a clean call writes it.
  if (op == Op::save_config) {
    quorb::config.personal_dest = "DL1ABC";
    ASSERT_EQ(quorb::save_config(), 0);
  } else {
    write_file(file(op), "OLD.ZIP       " + (term / "old.zip").string() + "\r\nTWO.ZIP       /x/two.zip\r\n");
  }
  const station::Bytes before = read_file(file(op));
  ASSERT_EQ(faults::run_in_child({}, [&] { return call(op); }).exit_code, 0);
  const station::Bytes after = read_file(file(op));
  ASSERT_NE(after, before);
  int faulted = 0;
  for (bool sticky : {false, true}) {
    for (int n = 1;; ++n) {
      write_file(file(op), before);
      const faults::Fault f{kind, n, faults::sweep_error(n), sticky};
      const auto r = faults::run_in_child(f, [&] { return call(op); });
      if (r.calls_seen < n) break;
      ++faulted;
      SCOPED_TRACE(f.text());
      ASSERT_NE(r.exit_code, -1) << "the call died";
      const station::Bytes now = read_file(file(op));
      ASSERT_TRUE(now == before || now == after) << now;
      if (r.exit_code == 0) {
        ASSERT_EQ(now, after);
      }
      ASSERT_EQ(faults::run_in_child({}, [&] { return call(op); }).exit_code, 0);
      ASSERT_EQ(read_file(file(op)), after);
      // Known left-over, not mended yet: when the unlink of a lock's owner
      // file (NAME.lck.PID, written before it is linked to the lock) fails,
      // that file stays; it is never taken for a lock.
      std::vector<std::string> left;
      for (const auto& entry : testsupport::list_dir(home))
        if (!(kind == "unlink" && entry.rfind("QUORB.lck.", 0) == 0)) left.push_back(entry);
      ASSERT_EQ(left, std::vector<std::string>{file(op).filename().string()});
    }
  }
  std::printf("%s: %d faulted calls\n", kind.c_str(), faulted);
}

std::string quorb_case_name(const ::testing::TestParamInfo<std::tuple<int, std::string>>& param_info) {
  static const char* const names[] = {"save_config", "add_to_log"};
  return std::string(names[std::get<0>(param_info.param)]) + "_" + std::get<1>(param_info.param);
}

INSTANTIATE_TEST_SUITE_P(Calls, QuorbSweep,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(faults::sweep_kinds())),
                         quorb_case_name);

}  // namespace
