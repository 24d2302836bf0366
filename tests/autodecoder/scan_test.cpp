// The forward-file scan in-process: which message lands under which name,
// and exactly what is written.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "autodecoder/morvi.h"
#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "platform/files/textfile.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;

using testsupport::list_dir;
using testsupport::read_file;
using testsupport::write_file;

// A part header as the encoder writes it, sealed with its check character
// and CRC.
std::string header(int part, int total, const std::string& name = "FILE.ZIP", const std::string& length = "0010000",
                   const std::string& lines = "050") {
  char line[80] = {};
  // The length text is read as decimal and the line count as hexadecimal, so "0010000" becomes
  // 10000 and "050" becomes 80.
  codec::build_header_line(line, part, total, name, static_cast<std::int32_t>(std::stol(length)), 0x1400,
                           static_cast<int>(std::stoi(lines, nullptr, 16)), 0xDB);
  // A header line is 69 characters without its line end, so indexes 67 and 68 are the last two.
  // HeaderTestKeepsADamagedPartThatDiffers spoils exactly those.
  return std::string(line, 69);
}

// The smallest body these tests need: header, one code line that names its part, stop line. The
// stop line is fixed text apart from the part number, so msg(1, 1) still ends in "(FILE.P01/03)"
// and a body built for another name still says FILE.
Bytes part_body(int part, int total, const std::string& name = "FILE.ZIP", const std::string& length = "0010000") {
  return crlf({header(part, total, name, length), "!!!!code line of part " + std::to_string(part),
               " stop_7+. (FILE.P0" + std::to_string(part) + "/03) [5D96735D]"});
}

// Gives each test its own temporary tree, with 7plus for the stored parts, home for the report and
// the forward file beside them. The same run serves every scan of a test, so options, key, stored
// files and report carry over from one scan to the next.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both directory settings are given with their closing slash, unlike the paths the tests build
    // for themselves.
    run.config.dir_7plus = (tmp.path() / "7plus").string() + "/";
    std::filesystem::create_directories(tmp.path() / "7plus");
    std::filesystem::create_directories(tmp.path() / "home");
    run.program_dir = (tmp.path() / "home").string() + "/";
    morvi::set_private_key(run, "ZELK");
    // With no waiting time, the test that leaves a lock file in place gets its answer without a
    // delay.
    dos::mail::set_lock_wait(std::chrono::milliseconds(0));
    fwd = tmp.path() / "7PDATA.FWD";
  }
  morvi::Run run;
  // Writes the forward file anew on every call, since a scan that ends in done removes it. A test
  // can therefore feed several forward files in a row against the same 7plus directory.
  morvi::ScanResult scan(const Bytes& forward) {
    write_file(fwd, forward);
    return morvi::scan_forward_file(run, fwd.string());
  }
  std::filesystem::path in7(const std::string& name) const { return tmp.path() / "7plus" / name; }
  // A missing report reads as empty, so comparing with "" accepts both no report file and one
  // without content.
  Bytes report() const {
    const auto p = tmp.path() / "home" / "MORVI.TMP";
    return testsupport::exists(p) ? read_file(p) : Bytes();
  }

  testsupport::TempDir tmp;
  std::filesystem::path fwd;
};

const std::string kSp = "SP DL2XYZ @ DB0ABC < DL9AAA";

// An empty body stands for the default one, so this helper cannot build a message with no body.
// When a body is given, part and total have no effect and the body's own header decides the name.
Bytes msg(int part, int total = 3, const Bytes& body = {}) {
  return message(kSp, "file.zip", {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"},
                 body.empty() ? part_body(part, total) : body);
}

TEST_F(Scan, ThreePartsBecomeThreeFilesAndTheForwardFileGoes) {
  const Bytes m1 = msg(1), m2 = msg(2), m3 = msg(3);
  // The leading text, the blank line between messages and the trailing text belong to no message.
  // They must turn up in no stored file, and they must not hold back the removal of the forward
  // file.
  EXPECT_EQ(scan("Text before the first message\r\n" + m1 + "\r\n" + m2 + m3 + "trailing\r\n"),
            morvi::ScanResult::done);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P02", "FILE.P03"}));
  // From its SP line through its /EX line, and one more line end.
  EXPECT_EQ(read_file(in7("FILE.P01")), m1 + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.P02")), m2 + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.P03")), m3 + "\r\n");
  EXPECT_FALSE(testsupport::exists(fwd));
  EXPECT_EQ(report(), "");
}

TEST_F(Scan, LineEndsOfAnyKindAndCtrlZDoNotLoseMessages) {
  // LF-only lines, then a message after a Ctrl-Z byte.
  Bytes lf;
  // Dropping every CR leaves the first message with bare LF line ends. The stored copy is still
  // compared with the CR LF form, so the scan has to write its own line ends and not copy the
  // bytes it read.
  for (const char c : msg(1))
    if (c != '\r') lf += c;
  // Ctrl-Z ends a text file under DOS conventions. A reader that stopped there would lose the
  // second message.
  EXPECT_EQ(scan(lf + "\x1A\r\n" + msg(2)), morvi::ScanResult::done);
  EXPECT_EQ(read_file(in7("FILE.P01")), msg(1) + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.P02")), msg(2) + "\r\n");
}

TEST_F(Scan, OnePartFileIs7pl) {
  // The stop line of this body still reads FILE.P01/03, so the .7PL ending can come only from the
  // header's part 1 of 1.
  const Bytes m = msg(1, 1);
  scan(m);
  EXPECT_EQ(read_file(in7("FILE.7PL")), m + "\r\n");
}

// One setting of overwrite_7plus and whether the later copy is expected to take the place of the
// stored one.
struct CopyCase {
  const char* name;
  bool overwrite;
  bool replaced;
};

class SecondCopy : public Scan, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SecondCopy, IsRefusedUnlessOverwriting) {
  run.config.overwrite_7plus = GetParam().overwrite;
  const Bytes first = msg(2);
  // Same part and same body as the first copy, but another sender and subject, so the stored bytes
  // show which of the two won.
  const Bytes second = message("SP DL2XYZ @ DB0ABC < DL9BBB", "again", {}, part_body(2, 3));
  testing::internal::CaptureStdout();
  // Refusing a copy still counts as done: the forward file goes in both cases, and the refused
  // message is dropped.
  EXPECT_EQ(scan(first + second), morvi::ScanResult::done);
  const std::string out = testing::internal::GetCapturedStdout();
  if (GetParam().replaced) {
    EXPECT_EQ(read_file(in7("FILE.P02")), second + "\r\n");
    EXPECT_NE(out.find("\rOverwriting : FILE.P02"), std::string::npos);
    // Code 24 goes to the report only.
    EXPECT_EQ(report(), "\r\nFile ' FILE.P02 ' overwriting, try manual decoding");
    EXPECT_EQ(out.find("overwriting, try manual"), std::string::npos);
  } else {
    // A refusal is told on the screen and leaves the report empty, the reverse of the long
    // overwriting text above.
    EXPECT_EQ(read_file(in7("FILE.P02")), first + "\r\n");
    EXPECT_NE(out.find("\rFile: FILE.P02 already receive\r"), std::string::npos);
    EXPECT_EQ(report(), "");
  }
  EXPECT_FALSE(testsupport::exists(fwd));
}

INSTANTIATE_TEST_SUITE_P(Options, SecondCopy,
                         ::testing::Values(CopyCase{"Refused", false, false}, CopyCase{"Overwritten", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Scan, NumberedNamesForSecondReportsAndCorrections) {
  // The subject is FILE.ERR for every message, corrections and LONGNAME included, so the names
  // below must come from the go_text line.
  auto text_msg = [](const std::string& go, const std::string& content) {
    return message(kSp, "FILE.ERR", {}, crlf({go, content, "00", "CRC 1234", " stop_text."}));
  };
  const Bytes e1 = text_msg(" go_text. FILE.ERR", "7PLUS error report: FILE.ZIP 050 10000");
  // The added word makes the second report differ from the first, so the comparisons below can
  // tell which message went under which name.
  const Bytes e2 = text_msg(" go_text. FILE.ERR", "7PLUS error report: FILE.ZIP 050 10000 again");
  const Bytes c1 = text_msg(" go_text. FILE.COR", "7PLUS correction: FILE.ZIP 10000 050");
  const Bytes c2 = text_msg(" go_text. FILE.COR", "7PLUS correction: FILE.ZIP 10000 050 again");
  const Bytes e3 = text_msg(" go_text. LONGNAME.ERR", "7PLUS error report: LONGNAME.ZIP 050 10000");
  const Bytes e4 = text_msg(" go_text. LONGNAME.ERR", "7PLUS error report: LONGNAME.ZIP 050 10000 2");
  scan(e1 + e2 + c1 + c2 + e3 + e4);
  // A second error report gets its number in front and the name is cut to stay within eight
  // characters: LONGNAME becomes 01LONGNA, while FILE fits whole as 01FILE. A second correction
  // keeps its name and takes the number into the extension, .COR becoming .C01.
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"01FILE.ERR", "01LONGNA.ERR", "FILE.C01",
                                                                      "FILE.COR", "FILE.ERR", "LONGNAME.ERR"}));
  EXPECT_EQ(read_file(in7("FILE.ERR")), e1 + "\r\n");
  EXPECT_EQ(read_file(in7("01FILE.ERR")), e2 + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.COR")), c1 + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.C01")), c2 + "\r\n");
  EXPECT_EQ(read_file(in7("01LONGNA.ERR")), e4 + "\r\n");
}

TEST_F(Scan, RemoveRlineKeepsTheLastOfTheFirstRun) {
  run.config.remove_rline = true;
  // Four route lines in a row, one of them with a small r, which has to count as part of the run.
  // Were it not recognised, the run would end after the first line and more than one route line
  // would be left.
  const std::vector<std::string> routes = {"R:970822/1200Z @:DB0AAA.#BAY.DEU.EU", "r:970822/1201Z @:DB0BBB",
                                           "R:970822/1202Z @:DB0CCC", "R:970822/1203Z @:DB0DDD.#BAY"};
  // These lines also begin with R: but stand after the header, outside the first run, so they must
  // come through untouched.
  const Bytes body = crlf({header(1, 3), "R: a later route line stays", "R: and so does this"});
  scan(message(kSp, "file.zip", routes, body));
  // Of the four only the 1203Z line is left, followed by the blank line that message puts before
  // the body.
  EXPECT_EQ(read_file(in7("FILE.P01")),
            crlf({kSp, "file.zip", "R:970822/1203Z @:DB0DDD.#BAY", ""}) + body + "/EX\r\n\r\n");
}

TEST_F(Scan, RemoveRlineOffKeepsEveryLine) {
  const Bytes m = message(kSp, "file.zip", {"R:1", "R:2", "R:3", "R:4"}, part_body(1, 3));
  scan(m);
  EXPECT_EQ(read_file(in7("FILE.P01")), m + "\r\n");
}

TEST_F(Scan, PrivateMarkersBecomeStandardWithTheRightKey) {
  morvi::set_private_key(run, "AB");
  const Bytes body = part_body(1, 3);
  Bytes priv = body;
  // The key goes directly behind the marker, filled with blanks to four characters. The 7
  // characters of the go marker thus become 11, and the scan has to take out exactly the added
  // four for the header to match the standard one again.
  priv.replace(priv.find(" go_7+."), 7, " go_7+.AB  ");
  priv.replace(priv.find(" stop_7+."), 9, " stop_7+.AB  ");
  const Bytes m = msg(1, 3, priv);
  scan(m);
  EXPECT_EQ(read_file(in7("FILE.P01")), msg(1, 3, body) + "\r\n");

  // The same part under another key is no part the decoder could read: it
  // is kept whole for the operator, under no name of a set.
  morvi::set_private_key(run, "ZELK");
  // The key is now ZELK, so the AB markers no longer match. FILE.P01 from the first scan must stay
  // as it is, and the message goes to the file of refused parts, which is compared in its lf_only
  // form.
  const Bytes other = message(kSp, "x", {}, priv);
  scan(other);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "~MORVI-BAD.FWD"}));
  EXPECT_EQ(read_file(in7("~MORVI-BAD.FWD")), lf_only(other + "\r\n"));
}

TEST_F(Scan, HeaderTestRefusesAPartOfAnotherFile) {
  run.config.header_test = true;
  // Stores part 1 with length 10000 in a scan of its own, so the next forward file is measured
  // against a part already on disk.
  scan(msg(1));
  testing::internal::CaptureStdout();
  // Part 2 claims length 20000 and is refused, while part 3 agrees with the stored part and is
  // taken. One refusal does not stop the rest of the scan. The refused part is sound, so it is not
  // put into ~MORVI-BAD.FWD either.
  scan(msg(2, 3, part_body(2, 3, "FILE.ZIP", "0020000")) + msg(3));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\rBad CRC file : FILE.P02"), std::string::npos);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P03"}));

  // Without the test the part is taken.
  run.config.header_test = false;
  scan(msg(2, 3, part_body(2, 3, "FILE.ZIP", "0020000")));
  EXPECT_TRUE(testsupport::exists(in7("FILE.P02")));
}

// A header that fails its checks and differs from the stored parts is more
// likely damaged than of another file: kept for the operator, not refused
// and lost; and one that fails its checks sets no measure for the others.
TEST_F(Scan, HeaderTestKeepsADamagedPartThatDiffers) {
  run.config.header_test = true;
  auto unsound = [](std::string h) {
    // Both CRC characters: no repair of one character finds it.
    for (const std::size_t at : {67u, 68u}) h[at] = h[at] == '!' ? '#' : '!';
    return h;
  };
  const Bytes damaged = msg(2, 3, crlf({unsound(header(2, 3, "FILE.ZIP", "0020000")), "code"}));
  testing::internal::CaptureStdout();
  // Part 2 differs in length from the stored part 1, as in the refusal test above, but its own
  // check fails too. That alone moves it from refused to kept.
  scan(msg(1) + damaged);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Bad CRC file"), std::string::npos) << out;
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "~MORVI-BAD.FWD"}));
  EXPECT_EQ(read_file(in7("~MORVI-BAD.FWD")), lf_only(damaged + "\r\n"));

  // Stored first, it is the measure of nothing: the good parts are taken,
  // and a good copy of it takes its place.
  std::filesystem::remove_all(tmp.path() / "7plus");
  std::filesystem::create_directories(tmp.path() / "7plus");
  const Bytes damaged1 = msg(1, 3, crlf({unsound(header(1, 3, "FILE.ZIP", "0020000")), "code"}));
  // The damaged part 1 comes first, with nothing stored to differ from, and so takes the name
  // FILE.P01. Parts 2 and 3 have length 10000 against its 20000 and must still be accepted. The
  // sound part 1 then replaces it, although this test does not set overwrite_7plus.
  scan(damaged1 + msg(2) + msg(3) + msg(1));
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P02", "FILE.P03"}));
  EXPECT_EQ(read_file(in7("FILE.P01")), msg(1) + "\r\n");
}

// Within one forward file: the first part stored in this scan is what the
// later parts of its name are compared with, and a part stored before the
// scan holds for all of them.
TEST_F(Scan, HeaderTestWithinOneForwardFile) {
  run.config.header_test = true;
  // A sound header with length 20000 where msg gives 10000, so it is a stranger to the other parts
  // and not a damaged one.
  const Bytes other2 = msg(2, 3, part_body(2, 3, "FILE.ZIP", "0020000"));
  testing::internal::CaptureStdout();
  scan(msg(1) + other2 + msg(3));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\rBad CRC file : FILE.P02"), std::string::npos);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P03"}));

  // The other file's part first: it is stored, and then the parts of the
  // first file are the strangers.
  std::filesystem::remove(in7("FILE.P01"));
  // Parts left from the scan before would serve as the measure for the next one, so the directory
  // has to be emptied first.
  std::filesystem::remove(in7("FILE.P03"));
  testing::internal::CaptureStdout();
  // Now the part with length 20000 is stored first and sets the measure, so parts 1 and 3 with
  // 10000 are turned away. Order within the forward file decides, not which length is more common.
  scan(other2 + msg(1) + msg(3));
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\rBad CRC file : FILE.P01"), std::string::npos);
  EXPECT_NE(out.find("\rBad CRC file : FILE.P03"), std::string::npos);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P02"}));

  // A stored part without a header line does not count.
  std::filesystem::remove(in7("FILE.P02"));
  // FILE.P09 belongs to the set by name but offers nothing to compare. The measure is then msg(2),
  // the first part stored in this scan, which keeps other2 out and lets part 3 in.
  write_file(in7("FILE.P09"), "no header here\r\n");
  scan(msg(2) + other2 + msg(3));
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P02", "FILE.P03", "FILE.P09"}));
  EXPECT_EQ(read_file(in7("FILE.P02")), msg(2) + "\r\n");
}

TEST_F(Scan, PartsOfASetWaitingForACorrectionAreRefused) {
  // The file name is in small letters while the parts say FILE, so the lookup has to ignore case.
  // The refused part is not kept anywhere, and the forward file goes all the same.
  write_file(in7("file.7mf"), "meta");
  scan(msg(2));
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), std::vector<std::string>{"file.7mf"});
  EXPECT_FALSE(testsupport::exists(fwd));
}

TEST_F(Scan, MarkerBeforeAnyHeaderAndMessageWithoutEnd) {
  // Starts straight at the go_7+. line with no SP line before it, so the stored message must begin
  // at that line.
  const Bytes bare = crlf({header(1, 3), "code", "/EX"});
  // Has no /EX, so the end of the forward file closes the message. It is stored up to its last
  // line, with the same extra line end as a complete one.
  const Bytes open_end = crlf({kSp, "subject", header(2, 3), "code without end"});
  scan(bare + open_end);
  EXPECT_EQ(read_file(in7("FILE.P01")), bare + "\r\n");
  EXPECT_EQ(read_file(in7("FILE.P02")), open_end + "\r\n");
}

TEST_F(Scan, AMessageWithoutMarkerDoesNotLendItsHeader) {
  const Bytes plain = crlf({kSp, "just a letter", "/EX"});
  const Bytes bare = crlf({header(1, 3), "code", "/EX"});
  // The letter has an SP line but no part, and the part after it has no SP line. Had the scan held
  // on to the earlier SP line, FILE.P01 would begin with the letter's sender and subject.
  scan(plain + bare);
  EXPECT_EQ(read_file(in7("FILE.P01")), bare + "\r\n");
}

// One unusable go line. The expected report text is given without its leading line break, which
// the test adds, and kept stays false for cases that do not set it.
struct BadName {
  const char* name;
  std::string line;
  std::string logged;  // the report line
  bool kept = false;   // the message is kept in the file of refused parts
};

class NamesFromMail : public Scan, public ::testing::WithParamInterface<BadName> {};

TEST_P(NamesFromMail, StayInThe7plusDirectoryOrAreRefused) {
  const BadName& c = GetParam();
  const Bytes m = message(kSp, "x", {}, crlf({c.line, "content"}));
  EXPECT_EQ(scan(m), morvi::ScanResult::done);
  if (c.kept) {
    EXPECT_EQ(list_dir(tmp.path() / "7plus"), std::vector<std::string>{"~MORVI-BAD.FWD"});
    EXPECT_EQ(read_file(in7("~MORVI-BAD.FWD")), lf_only(m + "\r\n"));
  } else {
    EXPECT_EQ(list_dir(tmp.path() / "7plus"), std::vector<std::string>{});
  }
  // Catches a file written outside 7plus: "../X.ZIP" taken literally would land in this directory.
  // It also shows that the forward file is gone.
  EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"7plus", "home"}));
  EXPECT_EQ(report(), "\r\n" + c.logged);
}

std::string format_incorrect(const std::string& name) { return "Format of ' " + name + " ' incorrect !!"; }
std::string bit8(const std::string& name) { return "' " + name + " ' bit 8 stripped"; }
// Clears the top bit of every byte, as a seven-bit mail path would; 0xB0, for example, becomes
// 0x30, the digit 0.
std::string stripped(std::string line) {
  for (auto& c : line) c = static_cast<char>(c & 0x7F);
  return line;
}
std::string corrupted(const std::string& name) {
  return "' " + name + " ' 7PLUS header corrupted please remove this file";
}

// Refused part headers are kept for the operator, while go_text messages with a bad name are
// dropped after the report line. Where no name can be read, the report quotes what follows the
// marker, including its leading blank, as in NoFieldsAtAll and EmptyTextName.
INSTANTIATE_TEST_SUITE_P(
    Unsafe, NamesFromMail,
    ::testing::Values(BadName{"SlashInPartName", header(1, 3, "../X.ZIP"), corrupted("../X.ZIP"), true},
                      BadName{"BackslashInPartName", header(1, 3, "A\\B.ZIP"), corrupted("A\\B.ZIP"), true},
                      BadName{"ColonInTextName", " go_text. C:X.ERR", format_incorrect("C:X.ERR")},
                      BadName{"SlashInExtension", " go_text. X.E/R", format_incorrect("X.E/R")},
                      BadName{"EmptyTextName", " go_text. .ERR", format_incorrect(" .ERR")},
                      BadName{"PartNumberZero", header(0, 3), corrupted("FILE.ZIP"), true},
                      BadName{"TotalAbove255", header(1, 999), corrupted("FILE.ZIP"), true},
                      BadName{"NoFieldsAtAll", " go_7+. \xB0\xB1\xB2\xDB", corrupted(" \xB0\xB1\xB2\xDB"), true},
                      BadName{"EighthBitStripped", stripped(header(1, 3)), bit8("FILE.ZIP"), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Scan, NoForwardFile) {
  // Calls the scan directly, because the fixture's scan would create the forward file first.
  EXPECT_EQ(morvi::scan_forward_file(run, (tmp.path() / "NONE.FWD").string()), morvi::ScanResult::no_file);
}

TEST_F(Scan, LockedForwardFileIsLeftForTheNextRun) {
  // The lock has the forward file's base name with the extension LCK and stands in the same
  // directory. While it is there the scan must neither store a part nor touch the forward file.
  write_file(tmp.path() / "7PDATA.LCK", "  12345\n");
  write_file(fwd, msg(1));
  EXPECT_EQ(morvi::scan_forward_file(run, fwd.string()), morvi::ScanResult::locked);
  EXPECT_TRUE(testsupport::exists(fwd));
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), std::vector<std::string>{});
  EXPECT_EQ(report(), "\r\nRead error: ' " + fwd.string() + " '");
}

// Shared by the replacement calls below, whose signatures leave no room for an argument of their
// own. A test has to set it before it scans.
std::string g_fail_name;

// Fails every rename onto one file name, as a full directory would.
int rename_failing(const char* from, const char* to) {
  // The scan passes whole paths, so only the end is compared: any path ending in FILE.P02 fails
  // when that is the name set.
  const std::string p = to;
  if (p.size() >= g_fail_name.size() &&
      p.compare(p.size() - g_fail_name.size(), g_fail_name.size(), g_fail_name) == 0) {
    errno = ENOSPC;
    return -1;
  }
  return dos::sys::real_calls().rename(from, to);
}

TEST_F(Scan, TargetThatCannotBeCreatedKeepsTheForwardFile) {
  dos::sys::ScopedCalls restore;
  g_fail_name = "FILE.P02";
  dos::sys::calls().rename = rename_failing;
  // The failing part stands in the middle, to show that the scan goes on to part 3. One failure is
  // enough to keep the whole forward file, unchanged, with the stored parts still in it.
  const Bytes all = msg(1) + msg(2) + msg(3);
  EXPECT_EQ(scan(all), morvi::ScanResult::kept);
  EXPECT_EQ(read_file(fwd), all);
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P03"}));
  EXPECT_EQ(report(), "\r\nError writing ' FILE.P02 '");
}

// Fails every write once `n` writes to one file have gone through; the file
// is the one opened after `g_opens_to_pass` other opens of its name.
int g_writes_left = 0;
// -1 means that no open file is the target, so write_failing passes everything through.
int g_target_fd = -1;
// Goes down by one at each open of the watched name and marks the open that finds it at 0.
// Starting from 1, the first open passes, the second is the target, and later ones find a negative
// count and pass.
int g_opens_to_pass = 0;
// Opens the file for real and notes its descriptor if it is the one whose writes must fail. The
// count stands last in the condition, so opens of other names do not use it up.
int open_tracking(const char* path, int flags, mode_t mode) {
  const int fd = dos::sys::real_calls().open(path, flags, mode);
  const std::string p = path;
  if (p.size() >= g_fail_name.size() &&
      p.compare(p.size() - g_fail_name.size(), g_fail_name.size(), g_fail_name) == 0 && g_opens_to_pass-- == 0)
    g_target_fd = fd;
  else if (fd == g_target_fd)
    g_target_fd = -1;  // the number was freed and handed to another file
  return fd;
}
// The count is touched only for the target file: starting from 2, two writes go through and the
// third fails, and starting from 0 the very first one does.
ssize_t write_failing(int fd, const void* buf, size_t n) {
  if (fd == g_target_fd && g_writes_left-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  return dos::sys::real_calls().write(fd, buf, n);
}

TEST_F(Scan, PartCutShortIsRemovedAndTheForwardFileKept) {
  dos::sys::ScopedCalls restore;
  // The second message is written under the scan's working name.
  g_fail_name = "~MORVI-SCAN.TMP";
  // The first message's working file passes and the second message's is the target. The third may
  // get the same descriptor number again, which open_tracking then clears, so part 3 is stored.
  g_opens_to_pass = 1;
  g_writes_left = 0;
  dos::sys::calls().open = open_tracking;
  dos::sys::calls().write = write_failing;
  const Bytes all = msg(1) + msg(2) + msg(3);
  EXPECT_EQ(scan(all), morvi::ScanResult::kept);
  EXPECT_EQ(read_file(fwd), all);
  EXPECT_FALSE(testsupport::exists(in7("FILE.P02")));
  EXPECT_EQ(list_dir(tmp.path() / "7plus"), (std::vector<std::string>{"FILE.P01", "FILE.P03"}));
  // The report names the part the message was meant for, not the working file whose write failed.
  EXPECT_EQ(report(), "\r\nError writing ' FILE.P02 '");
}

// A link of the target's name is replaced by the part, never written through.
TEST_F(Scan, SymbolicLinkTargetIsNeverWrittenThrough) {
  // Without this the link would count as a copy already received and the part would be refused, so
  // nothing would be put to the test.
  run.config.overwrite_7plus = true;
  write_file(tmp.path() / "outside", "precious");
  std::filesystem::create_symlink(tmp.path() / "outside", in7("FILE.P01"));
  EXPECT_EQ(scan(msg(1)), morvi::ScanResult::done);
  EXPECT_EQ(read_file(tmp.path() / "outside"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(in7("FILE.P01")));
  EXPECT_EQ(read_file(in7("FILE.P01")), msg(1) + "\r\n");
}

}  // namespace

namespace {

// The line reader against a plain splitter of the same bytes, through
// stream buffers small enough that line ends, CR LF pairs and long lines
// fall on every side of a buffer's end.
struct ReadLine {
  // At most kLinePrefix bytes, without the line end.
  std::string held;  // the prefix
  // Offset of the line's first byte from the start of the file.
  long start;
  // True when the line is longer than the prefix; a line of exactly kLinePrefix bytes is not cut.
  bool cut;
};

// The reference for LineReader. CR, LF and CR LF each end one line, so "after\r\r\n\n" gives
// "after" and two empty lines. Bytes after the last line end form a line of their own, but a line
// end at the very end adds no empty one.
std::vector<ReadLine> split_plainly(const std::string& bytes) {
  std::vector<ReadLine> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t begin = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    const std::size_t len = i - begin;
    out.push_back({bytes.substr(begin, std::min(len, morvi::LineReader::kLinePrefix)), static_cast<long>(begin),
                   len > morvi::LineReader::kLinePrefix});
    if (i < bytes.size() && bytes[i] == '\r') {
      ++i;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (i < bytes.size()) {
      ++i;  // LF
    }
  }
  return out;
}

class LineReading : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LineReading, SameLinesAsAPlainSplit) {
  testsupport::TempDir tmp;
  const std::string long_line(morvi::LineReader::kLinePrefix + 37, 'L');
  const std::string exact(morvi::LineReader::kLinePrefix, 'E');
  // Mixes the three kinds of line end, empty lines, a line of exactly the prefix length and longer
  // ones before each kind of end, and closes without a line end.
  const std::string bytes = "SP DL1ABC < DL9AAA\r\nsubject\r\n\r\nlf only\nlone cr\rafter\r\r\n\n" + long_line +
                            "\r\n" + exact + "\n" + long_line + "\r" + "x\r\n" + std::string(300, 'y') +
                            "\nlast, no end";
  const std::string path = (tmp.path() / "fwd").string();
  write_file(path, bytes);
  // Binary mode keeps CR and LF as they are, so the offsets reported by the reader can be compared
  // with positions in the string.
  dos::StreamHandle in(dos::fopen(path, "rb"));
  ASSERT_TRUE(in);
  // The buffer has to be set before anything is read from the stream, hence ahead of the reader.
  dos::setvbuf(in, GetParam());
  morvi::LineReader reader(in);
  std::vector<ReadLine> got;
  std::string line;
  while (reader.next(line)) got.push_back({line, reader.line_start(), reader.tail_start() >= 0});
  const auto want = split_plainly(bytes);
  // Stops here on a different count, as the loop below would index past the end of a shorter
  // result.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].held, want[i].held) << "line " << i;
    EXPECT_EQ(got[i].start, want[i].start) << "line " << i;
    EXPECT_EQ(got[i].cut, want[i].cut) << "line " << i;
  }
  // After the last line the reader stands at the end of the bytes, and running out of input must
  // not count as a read failure.
  EXPECT_EQ(reader.position(), static_cast<long>(bytes.size()));
  EXPECT_FALSE(reader.failed());
}

// A buffer of 1 parts every CR from its LF, the small sizes shift the breaks through the lines,
// and 65536 stands for large reads.
INSTANTIATE_TEST_SUITE_P(BufferSizes, LineReading, ::testing::Values(1, 2, 3, 7, 64, 4096, 4097, 65536));

}  // namespace
