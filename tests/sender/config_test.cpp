// QUORB.CFG: the 534 bytes field by field, what loading corrects and
// refuses, saving with the history update, never losing the old file, and
// AUTO7P's auto7p.cfg with its membership test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/files/sys.h"
#include "sender/config.h"
#include "tests/sender/station.h"

namespace {

using namespace senderstation;
using testsupport::read_file;
using testsupport::write_file;

// The bytes a record must hold, as (offset, text) pairs; every other byte is 0.
struct Put {
  std::size_t at;
  std::string bytes;
};
// Later puts overwrite earlier ones, which is how a test changes a valid record. Only the given
// bytes are replaced: "4000" put over "No split" would leave "4000plit", so a shorter text has to
// bring its own NULs. A put must end within the 534 bytes, or the record would grow.
Bytes record_of(const std::vector<Put>& puts) {
  Bytes b(534, '\0');
  for (const auto& p : puts) b.replace(p.at, p.bytes.size(), p.bytes);
  return b;
}
// Low byte first: 0x0102 becomes the bytes 02 01.
std::string u16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A record that loads: the first-start values with a call.
std::vector<Put> valid_puts() {
  // The words at 127 to 133 (program type, acknowledge, private, autosave) have no put and so are
  // 0, as are the label text at 202 and the bytes behind each text.
  std::vector<Put> p = {{0, "Quorb v5.1\xE4"}, {20, "DB0ABC"}, {27, "D:\\TSTHWIN\\"}, {107, "5000"},
                        {117, "No split"},     {135, "ZELK"},  {140, "AUTO7P"},       {147, " ???? "},
                        {168, " ??? "},        {175, "IBM"},   {193, "UTILITY"},      {244, "\\*.*"}};
  const char* dests[10] = {"SPLIT ", "7PLUS ", "7PDATA", "SOFT  ", "TSTH_7",
                           "FBB_7 ", "TPK_7 ", "7P_ALL", "UTYL_7", "7_UTIL"};
  // Three tables of ten entries, each six characters and a NUL, lie back to back: 324 + 70 = 394,
  // 394 + 70 = 464, and 464 + 70 = 534 is the end of the record.
  for (int i = 0; i < 10; ++i) {
    p.push_back({324 + 7u * i, dests[i]});
    p.push_back({394 + 7u * i, " ???? "});
    p.push_back({464 + 7u * i, " ???? "});
  }
  return p;
}

class Config : public Station {
 protected:
  fs::path cfg() const { return home / "QUORB.CFG"; }
};

// Compares the whole record, so a byte written outside the known fields shows up too. The hex form
// makes a difference in NULs or control bytes readable.
TEST_F(Config, FirstStartRecordSavedAsTheTableGivesIt) {
  quorb::set_first_start_defaults();
  quorb::config.callsign = "DB0ABC";
  ASSERT_EQ(quorb::save_config(), 0);
  // The history update put personal_dest "AUTO7P" and home_bbs on top;
  // the rest moved down one entry.
  auto puts = valid_puts();
  puts.push_back({394, "AUTO7P"});
  EXPECT_EQ(testsupport::hex(read_file(cfg())), testsupport::hex(record_of(puts)));
  // The exact listing also shows that the save left neither a temporary nor a lock file behind.
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.CFG"});
}

// Most texts here are longer than their fields. Each field keeps its last byte for the NUL, so the
// cut comes one short of the width: split_length at 107 has ten bytes before the next field at 117
// and keeps "123456789".
TEST_F(Config, EveryFieldAtItsOffsetLittleEndianAndCutToItsField) {
  quorb::SenderConfig c;
  c.signature = "Quorb v5.1\xE4";
  c.callsign = "TOOLONGCALL";
  c.program_dir = std::string(100, 'P');
  c.split_length = "12345678901234";
  c.bytes_per_hour = "4000";
  c.program_type = 0x0102;
  c.ack_enabled = 1;
  // Values other than 0 and 1 show that the switches are stored as whole words and not reduced to
  // a yes or no.
  c.priv_enabled = 0x8000;
  c.autosave = 0xFFFF;
  c.priv_keyword = "ABCDEF";
  c.personal_dest = "DL1XYZ";
  c.home_bbs = std::string(30, 'H');
  c.bulletin_route = "EU";
  c.label_computer = "PC";
  c.label_category = "GAMESGAMES";
  c.label_text = std::string(50, 'L');
  c.last_path = "/a/b";
  for (int i = 0; i < 10; ++i) {
    // Eight characters for an entry of six: "B9234567" is stored as "B92345".
    c.bulletin_dests[i] = "B" + std::to_string(i) + "234567";
    c.personal_history[i] = "P" + std::to_string(i);
    c.home_bbs_history[i] = "";
  }
  const auto r = quorb::encode_config(c);
  // clang-format off
  std::vector<Put> puts = {{0, "Quorb v5.1\xE4"},
                           {20, "TOOLON"},
                           {27, std::string(79, 'P')}, {107, "123456789"}, {117, "4000"}, {127, u16(0x0102)},
                           {129, u16(1)}, {131, u16(0x8000)}, {133, u16(0xFFFF)}, {135, "ABCD"}, {140, "DL1XYZ"},
                           {147, std::string(20, 'H')}, {168, "EU"}, {175, "PC"}, {193, "GAMESGAM"},
                           {202, std::string(41, 'L')}, {244, "/a/b"}};
  // clang-format on
  for (int i = 0; i < 10; ++i) {
    puts.push_back({324 + 7u * i, "B" + std::to_string(i) + "2345"});
    puts.push_back({394 + 7u * i, "P" + std::to_string(i)});
  }
  EXPECT_EQ(testsupport::hex(Bytes(r.begin(), r.end())), testsupport::hex(record_of(puts)));

  // Read back: texts up to their NUL, short history entries padded to 6,
  // empty ones leave the run-time entry as it was.
  quorb::SenderConfig back;
  // A mark set before decoding, since the record's home_bbs_history is all NUL and must not
  // replace what is there.
  back.home_bbs_history.fill("KEEP  ");
  ASSERT_TRUE(quorb::decode_config(r, back));
  EXPECT_EQ(back.callsign, "TOOLON");
  EXPECT_EQ(back.program_dir, std::string(79, 'P'));
  EXPECT_EQ(back.program_type, 0x0102);
  EXPECT_EQ(back.priv_enabled, 0x8000);
  EXPECT_EQ(back.label_text, std::string(41, 'L'));
  EXPECT_EQ(back.personal_history[3], "P3    ");
  EXPECT_EQ(back.bulletin_dests[9], "B92345");
  EXPECT_EQ(back.home_bbs_history[0], "KEEP  ");
}

struct LoadCase {
  const char* name;
  std::vector<Put> changes;
  // 0 when the record was loaded, 1 when it was refused and deleted. With 1 the four expected
  // values below are not looked at.
  int result;
  const char* split_length;
  std::int32_t part_size;
  const char* bytes_per_hour;
  std::int32_t budget;
};
class LoadTable : public Config, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, LoadsCorrectsOrDeletes) {
  const LoadCase& c = GetParam();
  auto puts = valid_puts();
  // Appended after the valid puts so that the changes win.
  for (const auto& p : c.changes) puts.push_back(p);
  const Bytes file = record_of(puts);
  write_file(cfg(), file);
  EXPECT_EQ(quorb::load_config(), c.result);
  if (c.result == 1) {
    EXPECT_FALSE(testsupport::exists(cfg())) << "an invalid record is deleted";
    return;
  }
  // Corrections such as a split length of 3620 turned into 5000 are made in memory only; the file
  // changes at the next save.
  EXPECT_EQ(read_file(cfg()), file) << "loading never writes";
  EXPECT_EQ(quorb::config.split_length, c.split_length);
  EXPECT_EQ(quorb::part_size, c.part_size);
  EXPECT_EQ(quorb::config.bytes_per_hour, c.bytes_per_hour);
  EXPECT_EQ(quorb::hourly_budget, c.budget);
}

// The limits are tested from both sides. A split length from 3621 to 17323 is kept and anything
// else becomes 5000; an hourly amount below 4000 becomes "No split" with a budget of 0. Program
// type 1 gets "No split" even with a valid 8000, and type 2 gets its own part size. "Quorb v5.0",
// made by the put at 9, is already a wrong signature.
INSTANTIATE_TEST_SUITE_P(
    Records, LoadTable,
    ::testing::Values(
        LoadCase{"Valid", {}, 0, "5000", 4216, "No split", 0},
        LoadCase{"CallOfTwoCharacters", {{20, std::string("AB\0\0\0\0", 6)}}, 1, "", 0, "", 0},
        LoadCase{"CallStillUnknown", {{20, " ???? "}}, 1, "", 0, "", 0},
        LoadCase{"WrongSignature", {{9, "0"}}, 1, "", 0, "", 0},
        LoadCase{"SignatureWithoutItsLastByte", {{10, std::string(1, '\0')}}, 1, "", 0, "", 0},
        LoadCase{"Split3620Replaced", {{107, "3620"}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"Split3621", {{107, "3621"}}, 0, "3621", 3038, "No split", 0},
        LoadCase{"Split17323", {{107, "17323"}}, 0, "17323", 14942, "No split", 0},
        LoadCase{"Split17324Replaced", {{107, "17324"}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"SplitNoNumber", {{107, "abc\0"}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"SplitHuge", {{107, "999999999"}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"PerHour3999", {{117, std::string("3999\0\0\0\0", 8)}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"PerHour4000", {{117, std::string("4000\0\0\0\0", 8)}}, 0, "5000", 4216, "4000", 4000},
        LoadCase{"PerHourSaturates", {{117, "999999999"}}, 0, "5000", 4216, "999999999", 999999999},
        LoadCase{
            "TpkNeverSplits", {{117, std::string("8000\0\0\0\0", 8)}, {127, u16(1)}}, 0, "5000", 4216, "No split", 0},
        LoadCase{"Auto7pPartSize", {{127, u16(2)}, {107, "6000"}}, 0, "6000", 4960, "No split", 0}),
    [](const auto& test) { return std::string(test.param.name); });

// load_config answers 1 both for no file and for an invalid one. One byte less than 534 is enough
// to be invalid, however good the fields are.
TEST_F(Config, ShortFileIsInvalidAndMissingFileIsNone) {
  EXPECT_EQ(quorb::load_config(), 1);
  Bytes file = record_of(valid_puts());
  file.pop_back();
  write_file(cfg(), file);
  EXPECT_EQ(quorb::load_config(), 1);
  EXPECT_FALSE(testsupport::exists(cfg()));
}

TEST_F(Config, LoadFixesDirectoryTypeAndHistories) {
  auto puts = valid_puts();
  // Seven characters and four NULs cover all eleven of "D:\TSTHWIN\", so nothing of the old
  // directory is left behind the new one. Loading then adds the missing backslash.
  puts.push_back({27, std::string("C:\\TERM\0\0\0\0", 11)});
  // Not a known program type, so loading falls back to TSTHWIN.
  puts.push_back({127, u16(7)});
  puts.push_back({394 + 7 * 3, std::string("AB\0\0\0\0", 6)});  // short: padded to 6
  puts.push_back({464 + 7 * 5, std::string(7, '\0')});          // empty: run-time entry stays
  write_file(home / "quorb.cfg", record_of(puts));              // found in any case
  // Has to be set before loading: the file's entry 5 is empty, so this value must survive.
  quorb::config.home_bbs_history[5] = "KEPT  ";
  ASSERT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::config.program_dir, "C:\\TERM\\");
  EXPECT_EQ(quorb::config.program_type, quorb::TSTHWIN);
  EXPECT_EQ(quorb::config.personal_history[3], "AB    ");
  EXPECT_EQ(quorb::config.home_bbs_history[5], "KEPT  ");
  EXPECT_EQ(quorb::config.bulletin_dests[3], "SOFT  ");
}

TEST_F(Config, ProgramDirectoryAsPosixPathGetsASlash) {
  // The separator added follows the path's own style: a slash here, a backslash after C:\TERM.
  auto puts = valid_puts();
  puts.push_back({27, std::string("/srv/term\0\0", 11)});
  write_file(cfg(), record_of(puts));
  ASSERT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::config.program_dir, "/srv/term/");
}

// Saving does not check the call, only loading does. So the save reports success, and the load
// that follows refuses the record and deletes it.
TEST_F(Config, SavedWhileCallUnknownComesBackInvalid) {
  quorb::set_first_start_defaults();
  ASSERT_EQ(quorb::save_config(), 0);
  EXPECT_EQ(quorb::load_config(), 1);
  EXPECT_FALSE(testsupport::exists(cfg()));
}

// ---- saving -----------------------------------------------------------

struct HistoryCase {
  const char* name;
  const char* dest;
  const char* bbs;
  std::vector<std::string> calls, bbses;  // the ten entries after saving
};
class HistoryTable : public Config, public ::testing::WithParamInterface<HistoryCase> {};

// The destination is compared with the start of each entry, and the first match is overwritten in
// place; without a match it goes on top, all entries move down one and the tenth drops out. The
// home BBS goes to the same index as the call, whatever it held before.
TEST_P(HistoryTable, UpdatesInPlaceOrMovesDown) {
  const HistoryCase& c = GetParam();
  for (int i = 0; i < 10; ++i) {
    quorb::config.personal_history[i] = "CALL" + std::to_string(i) + " ";
    quorb::config.home_bbs_history[i] = "BBS" + std::to_string(i) + "  ";
  }
  quorb::config.personal_dest = c.dest;
  quorb::config.home_bbs = c.bbs;
  ASSERT_EQ(quorb::save_config(), 0);
  const Bytes file = read_file(cfg());
  for (int i = 0; i < 10; ++i) {
    // Entries are padded with blanks to six characters and closed by a NUL, seven bytes in all.
    EXPECT_EQ(file.substr(394 + 7 * i, 7), c.calls[i] + '\0') << "entry " << i;
    EXPECT_EQ(file.substr(464 + 7 * i, 7), c.bbses[i] + '\0') << "entry " << i;
  }
  // The field itself holds 20 characters and a NUL, so "DB0FFM.DEU.EU.AAAAAA" is kept whole while
  // its history entry is cut to "DB0FFM".
  EXPECT_EQ(file.substr(147, 21), std::string(c.bbs) + std::string(21 - std::strlen(c.bbs), '\0'))
      << "home_bbs itself keeps up to 20 characters";
}

// In the second case every entry starts with "CALL", so entry 0 is the one that matches and is
// replaced, by "CALL" padded with two blanks.
INSTANTIATE_TEST_SUITE_P(
    Saves, HistoryTable,
    ::testing::Values(
        HistoryCase{
            "EqualsEntry4",
            "CALL4",
            "DB0NEW",
            {"CALL0 ", "CALL1 ", "CALL2 ", "CALL3 ", "CALL4 ", "CALL5 ", "CALL6 ", "CALL7 ", "CALL8 ", "CALL9 "},
            {"BBS0  ", "BBS1  ", "BBS2  ", "BBS3  ", "DB0NEW", "BBS5  ", "BBS6  ", "BBS7  ", "BBS8  ", "BBS9  "}},
        HistoryCase{
            "PrefixOfEntry2",
            "CALL",
            "X",
            {"CALL  ", "CALL1 ", "CALL2 ", "CALL3 ", "CALL4 ", "CALL5 ", "CALL6 ", "CALL7 ", "CALL8 ", "CALL9 "},
            {"X     ", "BBS1  ", "BBS2  ", "BBS3  ", "BBS4  ", "BBS5  ", "BBS6  ", "BBS7  ", "BBS8  ", "BBS9  "}},
        HistoryCase{
            "NewCallMovesAllDown",
            "DL1XYZ",
            "DB0FFM.DEU.EU.AAAAAA",
            {"DL1XYZ", "CALL0 ", "CALL1 ", "CALL2 ", "CALL3 ", "CALL4 ", "CALL5 ", "CALL6 ", "CALL7 ", "CALL8 "},
            {"DB0FFM", "BBS0  ", "BBS1  ", "BBS2  ", "BBS3  ", "BBS4  ", "BBS5  ", "BBS6  ", "BBS7  ", "BBS8  "}}),
    [](const auto& test) { return std::string(test.param.name); });

// With autosave 0 the save writes acknowledge and private as 0 although both were set; with 1 they
// are kept. The six bytes from 129 are these two words and autosave itself, so all three equal the
// loop's value.
TEST_F(Config, AutosaveOffClearsAckAndPrivLabelDefaultsRefilled) {
  for (std::uint16_t autosave : {std::uint16_t{0}, std::uint16_t{1}}) {
    quorb::config.autosave = autosave;
    quorb::config.ack_enabled = 1;
    quorb::config.priv_enabled = 1;
    quorb::config.label_computer = "";
    quorb::config.label_category = "";
    ASSERT_EQ(quorb::save_config(), 0);
    const Bytes file = read_file(cfg());
    EXPECT_EQ(file.substr(129, 6), u16(autosave) + u16(autosave) + u16(autosave)) << autosave;
    EXPECT_EQ(file.substr(175, 4), std::string("IBM\0", 4));
    EXPECT_EQ(file.substr(193, 8), std::string("UTILITY\0", 8));
    ASSERT_EQ(quorb::load_config(), 0);
    EXPECT_EQ(quorb::config.ack_enabled, autosave);
    EXPECT_EQ(quorb::config.priv_enabled, autosave);
  }
}

// Every write, close, sync and rename that the save makes fails in turn:
// the old file stays byte for byte, no temporary file is left, code 22.
struct SaveFault {
  const char* kind;
};
class SaveFaults : public Config, public ::testing::WithParamInterface<SaveFault> {};

// Round n lets the n-th call of the kind fail. A round that sees fewer than n calls had no
// failure, so its save must succeed, and the loop ends there: with two writes in a save, rounds 1
// and 2 fail and round 3 ends it. Not ending within 19 rounds fails the test.
TEST_P(SaveFaults, OldFileUnchanged) {
  const Bytes old = record_of(valid_puts());
  bool reached_end = false;
  for (int n = 1; n < 20 && !reached_end; ++n) {
    write_file(cfg(), old);
    quorb::config.callsign = "DL9NEW";
    int rc, seen;
    {
      // The block ends the fault before the files are read back, so that the checks below work
      // with real calls.
      dos::sys::FailNth fail(GetParam().kind, n);
      rc = quorb::save_config();
      seen = fail.calls_seen();
    }
    if (seen < n) {
      reached_end = true;
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(read_file(cfg()).substr(20, 7), std::string("DL9NEW\0", 7));
      break;
    }
    EXPECT_EQ(rc, 22) << GetParam().kind << " call " << n;
    EXPECT_EQ(read_file(cfg()), old) << GetParam().kind << " call " << n;
    EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.CFG"}) << GetParam().kind << " " << n;
  }
  EXPECT_TRUE(reached_end);
}

INSTANTIATE_TEST_SUITE_P(Calls, SaveFaults,
                         ::testing::Values(SaveFault{"write"}, SaveFault{"close"}, SaveFault{"rename"},
                                           SaveFault{"open"}, SaveFault{"fsync"}),
                         [](const auto& test) { return std::string(test.param.kind); });

// Writing through the link would overwrite the file it points to, so both are checked: the
// victim's text and that the link is gone.
TEST_F(Config, LeftOverTemporaryLinkIsRemovedNotFollowed) {
  write_file(tmp.path() / "victim", "precious");
  fs::create_symlink(tmp.path() / "victim", home / "QUORBCFG.TMP");
  ASSERT_EQ(quorb::save_config(), 0);
  EXPECT_EQ(read_file(tmp.path() / "victim"), "precious");
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.CFG"});
}

// The machine went down while quorb held the configuration's lock: the
// next start takes the lock over instead of ending with 22.
TEST_F(Config, LockLeftByAGoneProcessDoesNotBlockTheNextStart) {
  const pid_t gone = fork();
  // _exit keeps the child from running the test program's exit handlers and from flushing its copy
  // of the output buffers.
  if (gone == 0) _exit(0);
  // Until it is waited for, the ended child still holds its process number and would look alive;
  // afterwards the number belongs to no process.
  waitpid(gone, nullptr, 0);
  write_file(home / "QUORB.lck", std::to_string(gone) + "\n");
  write_file(cfg(), record_of(valid_puts()));
  EXPECT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::save_config(), 0);
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.CFG"});
}

// A read that fails must not be taken for a short file, because a short file is deleted.
// load_config ends the program here, hence exit_code_of.
TEST_F(Config, ReadErrorEndsWith22AndKeepsTheFile) {
  const Bytes file = record_of(valid_puts());
  write_file(cfg(), file);
  EXPECT_EQ(exit_code_of([] {
              dos::sys::FailNth fail("read", 1, 5, true);
              quorb::load_config();
            }),
            22);
  EXPECT_EQ(read_file(cfg()), file);
}

TEST_F(Config, InvalidFileThatCannotBeDeletedEndsWith22) {
  write_file(cfg(), Bytes(534, 'x'));
  EXPECT_EQ(exit_code_of([] {
              dos::sys::ScopedCalls keep;
              // Only the configuration's own removal fails; other paths go on to the real unlink,
              // so other files can still be removed.
              dos::sys::calls().unlink = [](const char* p) {
                if (std::strstr(p, "QUORB.CFG")) {
                  errno = EACCES;
                  return -1;
                }
                return dos::sys::real_calls().unlink(p);
              };
              quorb::load_config();
            }),
            22);
  EXPECT_EQ(read_file(cfg()), Bytes(534, 'x'));
}

// ---- auto7p.cfg -------------------------------------------------------

class Auto7p : public Config {
 protected:
  void write_cfg(const std::string& text) { write_file(home / "auto7p.cfg", text); }
};

TEST_F(Auto7p, SevenCountedLinesAfterCommentsAndBlanks) {
  write_cfg(
      "# AUTO7P set-up\r\n\r\n#second comment\r\nol1xyz-5 rest\r\n"
      "C:\\AUTO7P\\IN c:\\auto7p\\bin\\ /srv/7p\r\nd:\\tnc\\out.txt more words\r\n4\r\n5\r\n6\r\n7 thousand\r\n"
      "never read\r\n");
  quorb::config.program_type = quorb::AUTO7P;
  EXPECT_EQ(quorb::read_auto7p_config("C:\\AUTO7P\\BIN\\GAMES\\X\\PROG.ZIP"), 0);
  EXPECT_EQ(quorb::config.callsign, "OL1XYZ");
  EXPECT_EQ(quorb::auto7p.directory_count, 3);
  EXPECT_EQ(quorb::auto7p.directories[0], "C:\\AUTO7P\\IN\\");
  EXPECT_EQ(quorb::auto7p.directories[1], "C:\\AUTO7P\\BIN\\");
  EXPECT_EQ(quorb::auto7p.directories[2], "/SRV/7P\\");
  EXPECT_EQ(quorb::auto7p.output_file, "D:\\TNC\\OUT.TXT");
  EXPECT_EQ(quorb::config.program_dir, "D:\\TNC\\");
  EXPECT_EQ(quorb::hourly_budget, 7000);
  EXPECT_EQ(quorb::auto7p.sub_directory, "GAMES\\X\\");
}

struct MemberCase {
  const char* path;
  // 0 when the path lies in or below one of the directories, 1 when it does not.
  int result;
  const char* sub;
};
class Membership : public Auto7p, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(Membership, DirectoryPartAgainstEachDirectory) {
  write_cfg("DB0ABC\nc:\\auto7p\\in\\ /srv/7p\nC:\\OUT.TXT\n4\n5\n6\n0\n");
  // Shows whether the call wrote the field at all: a path directly in a directory sets it to
  // empty, a path outside leaves it alone.
  quorb::auto7p.sub_directory = "UNTOUCHED";
  EXPECT_EQ(quorb::read_auto7p_config(GetParam().path), GetParam().result);
  EXPECT_EQ(quorb::auto7p.sub_directory, GetParam().sub);
  EXPECT_EQ(quorb::hourly_budget, 0);
}

// Case does not matter for the match, and a slash matches a backslash, but the sub-directory keeps
// the spelling of the path: "Sub\" and "a/". INX is no member of IN because the directory is
// compared with its closing separator.
INSTANTIATE_TEST_SUITE_P(Paths, Membership,
                         ::testing::Values(MemberCase{"C:\\AUTO7P\\IN\\PROG.ZIP", 0, ""},
                                           MemberCase{"c:\\Auto7p\\In\\Sub\\PROG.ZIP", 0, "Sub\\"},
                                           MemberCase{"/srv/7p/a/b.zip", 0, "a/"},
                                           MemberCase{"C:\\AUTO7P\\PROG.ZIP", 1, "UNTOUCHED"},
                                           MemberCase{"C:\\AUTO7P\\INX\\PROG.ZIP", 1, "UNTOUCHED"},
                                           MemberCase{"PROG.ZIP", 1, "UNTOUCHED"}));

TEST_F(Auto7p, SixLinesOrNoFileEndWith35) {
  EXPECT_EQ(exit_code_of([] { quorb::read_auto7p_config("C:\\X"); }), 35);
  // Eight lines, but the two comments do not count, so the seventh is missing.
  write_cfg("#c\n#c\nDB0ABC\nC:\\IN\nC:\\OUT.TXT\n4\n5\n6\n");
  EXPECT_EQ(exit_code_of([] { quorb::read_auto7p_config("C:\\X"); }), 35);
}

TEST_F(Auto7p, LongLineIsOneLine) {
  // 300 characters on the call line: reading in 99-character pieces would
  // have made four lines of it.
  write_cfg("DB0ABC" + std::string(300, 'x') + "\nC:\\IN\nC:\\OUT.TXT\n4\n5\n6\n12\n");
  EXPECT_EQ(quorb::read_auto7p_config("C:\\IN\\A"), 0);
  EXPECT_EQ(quorb::config.callsign, "DB0ABC");
  // The 12 is found as the seventh line only if the long first line was counted once.
  EXPECT_EQ(quorb::hourly_budget, 12000);
}

}  // namespace
