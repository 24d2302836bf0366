// quorb's files under failing calls: every file-system call of
// save_config, add_to_log and write_messages fails in turn (the 1st, 2nd, ... once and from
// then on). After each faulted call QUORB.CFG and QUORB.LOG are the old or
// the new version byte for byte, a result of 0 means the new one, and a
// clean call afterwards writes the new one and leaves nothing else behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "sender/config.h"
#include "sender/log.h"
#include "sender/messages.h"
#include "sender/send_job.h"
#include "sender/ui/keys.h"
#include "tests/faults/scenario.h"
#include "tests/sender/station.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

enum class Op { save_config, add_to_log };

class QuorbSweep : public senderstation::Station, public ::testing::WithParamInterface<std::tuple<int, std::string>> {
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
      ASSERT_EQ(testsupport::list_dir(home), std::vector<std::string>{file(op).filename().string()});
    }
  }
  std::printf("%s: %d faulted calls\n", kind.c_str(), faulted);
}

std::string quorb_case_name(const ::testing::TestParamInfo<std::tuple<int, std::string>>& param_info) {
  static const char* const names[] = {"save_config", "add_to_log"};
  return std::string(names[std::get<0>(param_info.param)]) + "_" + std::get<1>(param_info.param);
}

// The messages of a job of a label part and three parts, appended to an
// import file that already holds a message: after each faulted run the file
// holds its old bytes, with all the messages of the clean run or none of
// them (a job goes out whole or not at all), a result of 0 means all of
// them, and when none went every part is still in the work directory.
class MessagesSweep : public senderstation::Station, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    senderstation::Station::SetUp();
    work = tmp.path() / "work";
    job = senderstation::prog_zip_job();
  }
  void fresh_station() {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& e : fs::directory_iterator(senderstation::fixture("parts/three_label")))
      fs::copy_file(e.path(), work / e.path().filename());
    write_file(term / "TSTHWIN.IN", kOld);
  }
  int call() {
    headless::on_idle([] { headless::key(ui::kKeyEnter); });
    return quorb::write_messages(job, work.string(), senderstation::fixture_parts("three_label"));
  }
  static constexpr const char* kOld = "\r\nSB OLD @ WW < DL1ABC\r\nold\r\n/EX\r\n";
  // The order the job sends its files in: the label part, then the parts.
  const std::vector<std::string> order{"_rog.7pl", "prog.p01", "prog.p02", "prog.p03"};
  fs::path work;
  quorb::SendRequest job;
};

TEST_P(MessagesSweep, OldBytesThenWholeMessagesAndNoPartLost) {
  const std::string& kind = GetParam();
  fresh_station();
  ASSERT_EQ(faults::run_in_child({}, [&] { return call(); }).exit_code, 0);
  const station::Bytes clean = read_file(term / "TSTHWIN.IN");
  ASSERT_EQ(clean.rfind(kOld, 0), 0u);
  // The clean run's messages, each ending in its /EX line.
  std::vector<station::Bytes> whole{kOld};
  for (std::size_t at = std::string(kOld).size(), end; (end = clean.find("/EX\r\n", at)) != std::string::npos;
       at = end + 5)
    whole.push_back(whole.back() + clean.substr(at, end + 5 - at));
  ASSERT_EQ(whole.size(), order.size() + 1);
  ASSERT_EQ(whole.back(), clean);
  int faulted = 0;
  for (bool sticky : {false, true}) {
    for (int n = 1;; ++n) {
      fresh_station();
      const faults::Fault f{kind, n, faults::sweep_error(n), sticky};
      const auto r = faults::run_in_child(f, [&] { return call(); });
      if (r.calls_seen < n) break;
      ++faulted;
      SCOPED_TRACE(f.text());
      ASSERT_NE(r.exit_code, -1) << "the run died";
      const station::Bytes now = read_file(term / "TSTHWIN.IN");
      const auto k = std::find(whole.begin(), whole.end(), now);
      ASSERT_NE(k, whole.end()) << "not the old bytes and whole messages (" << now.size() << " bytes): " << now;
      const auto sent = static_cast<std::size_t>(k - whole.begin());
      ASSERT_TRUE(sent == 0 || sent == order.size()) << sent << " of the job's messages stayed";
      if (r.exit_code == 0) {
        ASSERT_EQ(sent, order.size());
      }
      for (std::size_t i = sent; i < order.size(); ++i)
        ASSERT_TRUE(fs::exists(work / order[i])) << order[i] << " was deleted but never mailed";
    }
  }
  std::printf("write_messages %s: %d faulted calls\n", kind.c_str(), faulted);
}

INSTANTIATE_TEST_SUITE_P(Calls, MessagesSweep, ::testing::ValuesIn(faults::sweep_kinds()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

INSTANTIATE_TEST_SUITE_P(Calls, QuorbSweep,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(faults::sweep_kinds())),
                         quorb_case_name);

}  // namespace
