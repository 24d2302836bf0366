// The messages of a send job, byte for byte: header, subject, info block,
// trailer, the private keyword, /ACK, every program type's file, and where
// the hourly budget sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/sys.h"
#include "sender/config.h"
#include "sender/messages.h"
#include "sender/send_job.h"
#include "sender/ui/window_stack.h"
#include "tests/sender/station.h"

namespace {

using namespace senderstation;
using testsupport::read_file;
using testsupport::write_file;

// Shared base of the fixtures below. A test fills `work` and `parts` through `copy_parts`, adjusts
// `job` or `quorb::config`, calls `write_messages`, and then looks in `term` for the output and in
// `work` for what is left. The members are public because the setup lambdas of the job table
// change them from outside the class.
class Messages : public Station {
 public:
  void SetUp() override {
    Station::SetUp();
    work = tmp.path() / "work";
    // `copy_file` creates no directories, so `work` has to exist before the first `copy_parts`.
    fs::create_directories(work);
    quorb::config.label_text = "Test program";
    job = prog_zip_job();
  }
  // Fills both halves of what `write_messages` takes: the files in `work` and the list that
  // describes them. `copy_file` without options throws when the target exists, so `work` must not
  // already hold files of the same names; a test that calls this repeatedly has to empty the
  // directory first.
  void copy_parts(const std::string& set) {
    for (const auto& e : fs::directory_iterator(fixture("parts/" + set)))
      fs::copy_file(e.path(), work / e.path().filename());
    parts = fixture_parts(set);
  }
  // Type and flag change together, so a test never sends a job that is "SP" but not marked
  // personal. Tests that don't call this keep the bulletin job from `prog_zip_job`.
  void personal(const std::string& dest, const std::string& bbs) {
    job.message_type = "SP";
    job.personal = true;
    job.destination = dest;
    job.route = bbs;
  }
  fs::path work;
  quorb::SendRequest job;
  std::vector<quorb::JobPart> parts;  // what the encoder wrote into `work`
};

// One row of the table: which parts to copy, what to change, and which file must then equal which
// golden file.
struct JobCase {
  // Becomes the last piece of the gtest name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  const char* parts;
  // Runs after the parts are copied and just before `write_messages`, so it may change the job,
  // the configuration or the files in `term`.
  std::function<void(Messages&)> setup;
  const char* output;  // in the terminal program's directory
  const char* golden;
};

class MessageTable : public Messages, public ::testing::WithParamInterface<JobCase> {};

TEST_P(MessageTable, ImportFileMatchesGolden) {
  const JobCase& c = GetParam();
  copy_parts(c.parts);
  c.setup(*this);
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(read_file(term / c.output), read_file(fixture(std::string("golden/") + c.golden)));
  EXPECT_TRUE(testsupport::list_dir(work).empty()) << "every part is deleted once written";
  // Nothing else appears beside the import file but the files the case names.
  for (const auto& name : testsupport::list_dir(term)) EXPECT_TRUE(name == c.output || name == "EXISTING") << name;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, MessageTable,
    ::testing::Values(JobCase{"BulletinWithLabelNeverAckNorKeyword", "three_label",
                              [](Messages& m) {
                                // The golden file begins with this line, so the case also proves
                                // that messages are appended and an existing import file is not
                                // overwritten.
                                write_file(m.term / "TSTHWIN.IN", "OLD MESSAGE\r\n");
                                // Both switches and the job's own private flag are on. Only the
                                // job being a bulletin is left to keep /ACK and the keyword out of
                                // the text.
                                quorb::config.ack_enabled = 1;
                                quorb::config.priv_enabled = 1;
                                m.job.private_flag = true;
                              },
                              "TSTHWIN.IN", "bulletin_label.txt"},
                      JobCase{"PersonalPrivateZelkWithAck", "single",
                              [](Messages& m) {
                                m.personal("DL1XYZ", "DB0FFM");
                                quorb::config.ack_enabled = 1;
                                quorb::config.priv_keyword = "ZELK";
                                m.job.private_flag = true;
                              },
                              "TSTHWIN.IN", "personal_zelk_ack.txt"},
                      JobCase{"PersonalPrivateTwoLetterKeyword", "single",
                              [](Messages& m) {
                                m.personal("DL1XYZ", "DB0FFM");
                                quorb::config.priv_keyword = "AB";
                                m.job.private_flag = true;
                              },
                              "TSTHWIN.IN", "personal_two_letters.txt"},
                      JobCase{"RouteOfOneCharacterGetsABlank", "single",
                              [](Messages& m) {
                                // A one-character and an empty route have golden files of their
                                // own, because both are filled up with a blank instead of being
                                // written as they stand.
                                m.job.destination = "SOFT";
                                m.job.route = "X";
                              },
                              "TSTHWIN.IN", "route_one_char.txt"},
                      JobCase{"EmptyRouteGetsABlank", "single",
                              [](Messages& m) {
                                m.job.destination = "SOFT";
                                m.job.route = "";
                              },
                              "TSTHWIN.IN", "route_empty.txt"},
                      JobCase{"PersonalToAuto7pNamesTheParts", "three_label",
                              [](Messages& m) { m.personal("AUTO7P", "DB0FFM"); }, "TSTHWIN.IN",
                              "personal_to_auto7p.txt"},
                      JobCase{"Auto7pOutputWithSubDirectory", "three_label",
                              [](Messages& m) {
                                quorb::config.program_type = quorb::AUTO7P;
                                // A full path inside `term`, so that the table's check for stray
                                // files covers this output as well.
                                quorb::auto7p.output_file = (m.term / "OUT.TXT").string();
                                quorb::auto7p.sub_directory = "SUB\\";
                              },
                              "OUT.TXT", "auto7p_subdir.txt"},
                      JobCase{"OnePartWithoutLabel", "single", [](Messages&) {}, "TSTHWIN.IN", "one_part.txt"},
                      JobCase{"Parts3And7Of10", "ten", [](Messages&) {}, "TSTHWIN.IN", "parts_3_7_of_10.txt"},
                      JobCase{"TpkMailIn", "single", [](Messages&) { quorb::config.program_type = quorb::TPK; },
                              "MAIL.IN", "tpk.txt"},
                      JobCase{"Generic7plusMsg", "single",
                              [](Messages&) { quorb::config.program_type = quorb::GENERIC; }, "7PLUS.MSG",
                              "generic.txt"}),
    [](const auto& test) { return std::string(test.param.name); });

// `display` goes into `info_file_name`, which must give `info`; encoding that file must give
// `part`. `part` is written in upper case because the test raises the encoder's name before
// comparing.
struct LabelNameCase {
  const char *display, *info, *part;
};
class LabelNames : public ::testing::TestWithParam<LabelNameCase> {};

// The label file takes the display name with its first character replaced;
// the encoder names its part by its rule for a set of one part, and says so.
TEST_P(LabelNames, InfoFileAndLabelPart) {
  // The extension gives way to .INF and the rest keeps its length: PROG.ZIP gives _ROG.INF. A name
  // that already starts with an underscore gets # instead, so _PROG.ZIP gives #PROG.INF; with the
  // underscore its first character would not change at all.
  const std::string info = quorb::info_file_name(GetParam().display);
  EXPECT_EQ(info, GetParam().info);
  testsupport::TempDir dir;
  write_file(dir.path() / info, "PROG.ZIP\nTest program\n");
  const codec::EncodeResult r =
      codec::encode(codec::Place{dir.path().string()}, info, 0, 0, codec::Options{}, codec::quiet_sink());
  ASSERT_EQ(r.code, codec::CR_OK);
  ASSERT_EQ(r.parts.size(), 1u);
  // The encoder reports the name twice, in the part list and as `label_part`, and the two must
  // agree.
  EXPECT_EQ(r.parts[0].file, r.label_part);
  // The comparison ignores case, but the existence check below uses the name exactly as returned,
  // since the file system may tell the cases apart.
  EXPECT_EQ(ascii::upper(r.label_part), GetParam().part);
  EXPECT_TRUE(testsupport::exists(dir.path() / r.label_part));
}

INSTANTIATE_TEST_SUITE_P(Names, LabelNames,
                         ::testing::Values(LabelNameCase{"PROG.ZIP", "_ROG.INF", "_ROG.7PL"},
                                           LabelNameCase{"_PROG.ZIP", "#PROG.INF", "#PROG.7PL"},
                                           LabelNameCase{"README", "_EADME.INF", "_EADME.7PL"},
                                           LabelNameCase{"ABCDEFGH.TAR", "_BCDEFGH.INF", "_BCDEFGH.7PL"},
                                           LabelNameCase{"A.B", "_.INF", "_.7PL"}));

TEST_F(Messages, ImportFileFoundInAnyCase) {
  copy_parts("single");
  write_file(term / "tsthwin.in", "");
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  // On a file system that tells cases apart, a newly created TSTHWIN.IN would show up here as a
  // second entry.
  EXPECT_EQ(testsupport::list_dir(term), std::vector<std::string>{"tsthwin.in"});
  EXPECT_EQ(read_file(term / "tsthwin.in"), read_file(fixture("golden/one_part.txt")));
}

// The window has to be open before the job runs, as the job reports its progress into it and the
// test reads the cells afterwards. The text is 21 characters long, and 12 blanks bring it to the
// 33 cells read; the bar fills 39 cells and leaves the 40th blank.
TEST_F(Messages, SendWindowShowsTheLastPartAndAFullProgressRow) {
  copy_parts("three_label");
  ui::open_window(7, 14, 50, 17, "[ 7plus send ]", 0x31, 3);
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  // Inside the frame: columns 8-49, rows 15-16 (cells 7.., 14..).
  // The text area starts at cell 8 of row 14.
  EXPECT_EQ(uitest::bytes(8, 14, 33), "   Encoding: PROG.P03" + std::string(12, ' '));
  EXPECT_EQ(uitest::bytes(8, 15, 40), std::string(39, '\xB0') + " ");
}

// ---- the hourly budget ------------------------------------------------

// Four parts of about 6 kB each (85 code lines of 69 characters).
void make_big_parts(const fs::path& work) {
  // Overwriting is needed because a test may call this while the parts copied by `SetUp` are still
  // in place, as `NoQueuesForTpkOrGeneric` does in its first round.
  for (const auto& e : fs::directory_iterator(fixture("parts/big")))
    fs::copy_file(e.path(), work / e.path().filename(), fs::copy_options::overwrite_existing);
}

// The subjects of the messages in a file, in order; the file must hold
// whole messages only.
std::vector<std::string> subjects(const Bytes& file) {
  // The subject is the line after one that starts with "SB ", so personal messages are not
  // counted. Stopping one line before the end keeps `lines[i + 1]` in range.
  std::vector<std::string> out;
  const auto lines = lines_of(file);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("SB ", 0) == 0) out.push_back(lines[i + 1]);
  // As many /EX lines as subjects means that no message lost its end or its head. The check of the
  // last five bytes adds that nothing follows the final /EX; an empty file passes with no
  // subjects.
  std::size_t ex = 0;
  for (const auto& l : lines) ex += l == "/EX";
  EXPECT_EQ(ex, out.size()) << "whole messages only";
  if (!file.empty()) {
    EXPECT_EQ(file.substr(file.size() - 5), "/EX\r\n");
  }
  return out;
}

// A bulletin of four parts, big enough for small budgets to split. `display_name` has to match the
// expected subjects, which are built from it.
class Budget : public Messages {
 protected:
  void SetUp() override {
    Messages::SetUp();
    make_big_parts(work);
    parts = fixture_parts("big");
    job.display_name = "BIG.ZIP";
  }
  // The digits in each name are the part numbers whose subjects it holds.
  const std::vector<std::string> s1{"BIG.ZIP  1/4 <+Quorb"}, s12{"BIG.ZIP  1/4 <+Quorb", "BIG.ZIP  2/4 <+Quorb"},
      s34{"BIG.ZIP  3/4 <+Quorb", "BIG.ZIP  4/4 <+Quorb"},
      s1234{"BIG.ZIP  1/4 <+Quorb", "BIG.ZIP  2/4 <+Quorb", "BIG.ZIP  3/4 <+Quorb", "BIG.ZIP  4/4 <+Quorb"};
};

TEST_F(Budget, TenThousandSendsTwoMessagesAndQueuesTwo) {
  // The first message brings the count to about 6 kB, still under 10000, so the second goes to the
  // same file and brings it to about 12 kB. The third then opens TST_MAIL.001, where the count
  // starts again and parts 3 and 4 both fit by the same rule. A message is never split between
  // files.
  quorb::hourly_budget = 10000;
  write_file(term / "TSTHWIN.IN", "");
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(subjects(read_file(term / "TSTHWIN.IN")), s12);
  EXPECT_EQ(subjects(read_file(term / "TST_MAIL.001")), s34);
  // The whole listing is compared, so a lock file left behind or a needless second queue file
  // fails here too.
  EXPECT_EQ(testsupport::list_dir(term), (std::vector<std::string>{"TSTHWIN.IN", "TST_MAIL.001"}));
  // About 6 kB each: the switch came after 12 kB, not after 6.
  EXPECT_GT(read_file(term / "TSTHWIN.IN").size(), 12000u);
  // `EXPECT_TRUE` on the comparison keeps gtest from printing both files, several kilobytes each,
  // when they differ.
  EXPECT_TRUE(read_file(term / "TSTHWIN.IN") == read_file(fixture("golden/budget_tsthwin.in")));
  EXPECT_TRUE(read_file(term / "TST_MAIL.001") == read_file(fixture("golden/budget_tst_mail.001")));
}

TEST_F(Budget, ExactlyFourThousandNeverQueues) {
  // The first message alone is larger than this, yet all four stay in one file: at 4000 the budget
  // does not apply. With 5000, a later test sees the switch after one message.
  quorb::hourly_budget = 4000;
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(subjects(read_file(term / "TSTHWIN.IN")), s1234);
  EXPECT_EQ(testsupport::list_dir(term), std::vector<std::string>{"TSTHWIN.IN"});
}

TEST_F(Budget, NoQueuesForTpkOrGeneric) {
  for (auto type : {quorb::TPK, quorb::GENERIC}) {
    // The previous round deleted the parts it wrote, so the files must be copied again; the list
    // in `parts` stays valid.
    make_big_parts(work);
    quorb::config.program_type = type;
    // For a job to TSTHWIN.IN this budget would force a switch after the first message, so finding
    // all four subjects in one file shows that it is ignored for these types.
    quorb::hourly_budget = 5000;
    ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  }
  EXPECT_EQ(subjects(read_file(term / "MAIL.IN")), s1234);
  EXPECT_EQ(subjects(read_file(term / "7PLUS.MSG")), s1234);
  EXPECT_EQ(testsupport::list_dir(term), (std::vector<std::string>{"7PLUS.MSG", "MAIL.IN"}));
}

// A gap in the queue (a renumbering cut short) is not filled: the new
// batches queue behind the older ones.
TEST_F(Budget, LargeImportFileQueuesAtOnceBehindTheHighestNumber) {
  quorb::hourly_budget = 10000;
  // One byte over the budget. What the import file already holds counts too, so not even the first
  // message is appended to it.
  const Bytes big(10001, 'x');
  write_file(term / "TSTHWIN.IN", big);
  write_file(term / "TST_MAIL.001", "ONE\r\n");
  write_file(term / "TST_MAIL.003", "THREE\r\n");
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(read_file(term / "TSTHWIN.IN"), big);
  EXPECT_EQ(read_file(term / "TST_MAIL.001"), "ONE\r\n");
  EXPECT_EQ(read_file(term / "TST_MAIL.003"), "THREE\r\n");
  EXPECT_FALSE(testsupport::exists(term / "TST_MAIL.002"));
  // The highest number present is 3, so the first batch takes 004. It fills up after two messages
  // and the next batch takes 005.
  EXPECT_EQ(subjects(read_file(term / "TST_MAIL.004")), s12);
  EXPECT_EQ(subjects(read_file(term / "TST_MAIL.005")), s34);
}

TEST_F(Budget, AllQueueNumbersTakenAppendsTo254) {
  quorb::hourly_budget = 5000;
  // Occupies 001 to 254, the whole range of queue numbers, with empty files.
  for (int i = 1; i <= 254; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "TST_MAIL.%03d", i);
    write_file(term / name, "");
  }
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(subjects(read_file(term / "TSTHWIN.IN")), s1);
  // At 5000 each of these three messages would normally get a queue file of its own. With no
  // number free they all go to the last file, and 253 stays empty.
  EXPECT_EQ(subjects(read_file(term / "TST_MAIL.254")),
            (std::vector<std::string>{"BIG.ZIP  2/4 <+Quorb", "BIG.ZIP  3/4 <+Quorb", "BIG.ZIP  4/4 <+Quorb"}));
  EXPECT_EQ(read_file(term / "TST_MAIL.253"), "");
}

TEST_F(Budget, Auto7pQueuesIntoMailNnnOfTheProgramDirectory) {
  quorb::config.program_type = quorb::AUTO7P;
  fs::create_directories(tmp.path() / "out");
  // The output file lies outside `term` on purpose: the first batch must follow this path while
  // the queue file still appears in `term`.
  quorb::auto7p.output_file = (tmp.path() / "out" / "AUTO7P.OUT").string();
  quorb::hourly_budget = 10000;
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  // These subjects name the part file instead of the display name, so `subjects` results would not
  // compare. This picks the lines by their tag and does not check that messages are whole.
  auto auto7p_subjects = [](const Bytes& b) {
    std::vector<std::string> s;
    for (const auto& l : lines_of(b))
      if (l.find("<+AUTO7P") != std::string::npos) s.push_back(l);
    return s;
  };
  EXPECT_EQ(auto7p_subjects(read_file(tmp.path() / "out" / "AUTO7P.OUT")),
            (std::vector<std::string>{"BIG.P01 <+AUTO7P", "BIG.P02 <+AUTO7P"}));
  EXPECT_EQ(auto7p_subjects(read_file(term / "MAIL.001")),
            (std::vector<std::string>{"BIG.P03 <+AUTO7P", "BIG.P04 <+AUTO7P"}));
  EXPECT_TRUE(read_file(tmp.path() / "out" / "AUTO7P.OUT") == read_file(fixture("golden/budget_auto7p.out")));
  EXPECT_TRUE(read_file(term / "MAIL.001") == read_file(fixture("golden/budget_mail.001")));
}

TEST_F(Budget, LengthCountsWhatThisJobAppendedNotWhatTheFileHoldsNow) {
  // The terminal program takes TSTHWIN.IN away between two messages: the
  // job still counts what it appended there.
  quorb::hourly_budget = 10000;
  // Counts how often the hook below meets part 2. Without the check that it is 1, the test could
  // pass with the import file never having been taken away.
  int seen = 0;
  headless::on_idle([] {});
  dos::sys::ScopedCalls restore;
  // The hook captures nothing, so it reaches its data through statics. They are assigned
  // separately because a static initializer runs only once and a repeated test would keep the old
  // path. `count` points to a local, so the hook must not run after this test returns.
  static fs::path import;
  static int* count;
  import = term / "TSTHWIN.IN";
  count = &seen;
  dos::sys::calls().unlink = [](const char* p) {
    // Going through `real_calls` avoids entering the hook again, both here and when the import
    // file is removed. The job gets the true result for its part and sees nothing unusual.
    const int r = dos::sys::real_calls().unlink(p);
    if (std::string(p).find("big.p02") != std::string::npos) {
      ++*count;
      dos::sys::real_calls().unlink(import.c_str());
    }
    return r;
  };
  ASSERT_EQ(quorb::write_messages(job, work.string(), parts), 0);
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(testsupport::exists(term / "TSTHWIN.IN"));
  EXPECT_EQ(subjects(read_file(term / "TST_MAIL.001")), s34);
}

// ---- failures ---------------------------------------------------------

struct FaultCase {
  const char* kind;
  std::vector<int> codes;  // a lock that cannot be taken or given back gives 23 too
};
class MessageFaults : public Messages, public ::testing::WithParamInterface<FaultCase> {};

// Each call of the kind fails in turn: the job goes out whole or not at
// all. A failure before every message is written leaves the import file as
// it was and every part in the work directory; one while the parts are
// deleted after (25) leaves the job mailed and the parts not yet deleted.
TEST_P(MessageFaults, FailingCallKeepsTheFileWhole) {
  const FaultCase& c = GetParam();
  bool reached_end = false;
  // Round n lets the nth call fail. If a job makes 12 such calls, rounds 1 to 12 each break one,
  // and round 13 sees only 12 calls, so nothing failed and the loop ends. The limit of 60 only
  // guards against never ending; the last check of the test makes sure it was not what stopped the
  // loop.
  for (int n = 1; n < 60 && !reached_end; ++n) {
    // Each round needs the same starting state, whatever the failure before it left: an empty
    // `work` for `copy_parts`, the old import file, and no lock file.
    fs::remove_all(work);
    fs::create_directories(work);
    copy_parts("three_label");
    write_file(term / "TSTHWIN.IN", "OLD MESSAGE\r\n");
    fs::remove(term / "TSTHWIN.lck");
    int rc;
    {
      // The inner block ends the fault before the test does its own file work below, and
      // `calls_seen` must be read while the object still exists.
      dos::sys::FailNth fail(c.kind, n);
      rc = quorb::write_messages(job, work.string(), parts);
      reached_end = fail.calls_seen() < n;
    }
    if (reached_end) {
      EXPECT_EQ(rc, 0);
      break;
    }
    const Bytes now = read_file(term / "TSTHWIN.IN");
    // What is there is OLD plus all the job's messages or none.
    const auto subj = [&] {
      std::vector<std::string> s;
      const auto lines = lines_of(now);
      for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("SB ", 0) == 0) s.push_back(lines[i + 1]);
      return s;
    }();
    const Bytes golden = read_file(fixture("golden/bulletin_label.txt"));
    // The golden file starts with the old message, so its first 13 bytes alone pass, and so does
    // the complete file. A cut in the middle would pass as well; the checks by return code below
    // rule that out.
    EXPECT_EQ(golden.substr(0, now.size()), now) << c.kind << " call " << n;
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), rc), c.codes.end())
        << c.kind << " call " << n << " gave " << rc;
    if (rc == 0) {
      // A failure that loses nothing (closing a part read to its end,
      // giving back a lock): the whole job went out.
      EXPECT_EQ(now, golden) << c.kind << " call " << n;
      EXPECT_TRUE(testsupport::list_dir(work).empty());
      continue;
    }
    // The number of parts left depends on which deletion failed, so the test asks only that some
    // remain.
    if (rc == 25) {
      EXPECT_EQ(now, golden) << c.kind << " call " << n << ": the parts go once the job is out";
      EXPECT_FALSE(testsupport::list_dir(work).empty());
    } else {
      EXPECT_EQ(now, "OLD MESSAGE\r\n") << c.kind << " call " << n << ": " << subj.size() << " messages stayed";
      // The set "three_label" puts four files into `work`, and all of them must still be there so
      // that the job can be sent again.
      EXPECT_EQ(testsupport::list_dir(work).size(), 4u) << c.kind << " call " << n << ": a part was lost";
    }
  }
  EXPECT_TRUE(reached_end);
}

// Failing writes must always give 23 and failing reads always 24. An open can fail on either side,
// so both codes are allowed. 0 is missing for these three kinds because none of their failures may
// pass unnoticed.
INSTANTIATE_TEST_SUITE_P(Calls, MessageFaults,
                         ::testing::Values(FaultCase{"write", {23}}, FaultCase{"open", {23, 24}},
                                           FaultCase{"close", {0, 23}}, FaultCase{"read", {24}},
                                           FaultCase{"unlink", {0, 23, 25}}),
                         [](const auto& test) { return std::string(test.param.kind); });

}  // namespace
