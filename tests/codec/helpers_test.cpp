/*
 * Tests the codec's small helpers: cleaning names, reading hex numbers and text lines, sealing and
 * checking a text block with a CRC, and deleting, moving, copying and stamping files. The name,
 * number and line cases are tables run through parameterized tests, while the rest are fixture
 * tests that build their own input. File tests use relative names and compare whole directory
 * listings, so they count on starting in an empty working directory. Messages gather in the sink
 * of a TestCall and are compared to the byte, so a test clears the sink before the call whose text
 * it checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "tests/codec/codec_fixture.h"
#include "tests/support/testsupport.h"

using testsupport::read_file;
using testsupport::write_file;

namespace {

// ---- clean_name and hex_value ------------------------------------------

struct NameCase {
  std::string in, out;
};
class CleanName : public ::testing::TestWithParam<NameCase> {};
TEST_P(CleanName, Cleans) {
  std::string s = GetParam().in;
  // Works on the string in place, hence the copy of the parameter above.
  codec::clean_name(s);
  EXPECT_EQ(s, GetParam().out);
}
// The order of steps shows in the high-bit cases: 0xC1 is not lowered as a letter, then loses bit
// 7 and stays as capital 'A' (0x41). Removal comes after that, or the '.' made from 0xAE would
// remain. That literal is split because a hex escape would otherwise take in the following B and C
// as digits. A name of nothing but dropped characters ends up empty.
INSTANTIATE_TEST_SUITE_P(
    Names, CleanName,
    ::testing::Values(NameCase{"My File+1.Z", "myfile1z"}, NameCase{"+++", ""}, NameCase{"PROG", "prog"},
                      NameCase{"a<b>c=d,e;f:g*h?i&j[k]l(m)n/o.p\\q\"r~s+t@u", "abcdefghijklmnopqrstu"},
                      NameCase{"\xC1"
                               "BC",
                               "Abc"},           // bit 7 cleared after lower-casing
                      NameCase{"x\x80y", "xy"},  // 0x80 becomes the zero byte and goes
                      NameCase{"\xAEz", "z"},    // 0xAE becomes '.' and goes
                      NameCase{"A-B_C!1", "a-b_c!1"}));

struct HexCase {
  std::string in;
  std::uint16_t value;
};
class HexValue : public ::testing::TestWithParam<HexCase> {};
TEST_P(HexValue, Reads) { EXPECT_EQ(codec::hex_value(GetParam().in), GetParam().value); }
// Reading stops at the first character that is no hex digit, so "01f:" gives 1 * 16 + 15 = 31,
// while "[1A]" and "g1" stop at once and give 0. Only the low 16 bits survive: of "1A2B3C4D" the
// last four digits remain.
INSTANTIATE_TEST_SUITE_P(Numbers, HexValue,
                         ::testing::Values(HexCase{"00000", 0}, HexCase{"0FFF", 4095}, HexCase{"FFF", 4095},
                                           HexCase{"0a", 10}, HexCase{"[1A]", 0}, HexCase{"", 0}, HexCase{"01f:", 31},
                                           HexCase{"aBc ", 0xABC}, HexCase{"1A2B3C4D", 0x3C4D}, HexCase{"g1", 0}));

// ---- read_line ---------------------------------------------------------

struct ReadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // googletest accepts there.
  const char* name;
  std::string file;
  std::vector<std::optional<std::string>> lines;  // nullopt: the call returns null
};
class ReadLine : public testsupport::ScratchDir, public ::testing::WithParamInterface<ReadCase> {};
TEST_P(ReadLine, LineEnds) {
  write_file("in.txt", GetParam().file);
  dos::Stream* s = dos::fopen("in.txt", "rb");
  ASSERT_NE(s, nullptr);
  // Room for the 80 characters asked for below and the terminating zero.
  char buf[81];
  for (const auto& want : GetParam().lines) {
    // Fills the buffer with non-zero bytes, so a missing terminator or text left from the previous
    // line can't pass unseen.
    std::memset(buf, 'X', sizeof buf);
    char* got = codec::read_line(buf, 80, s);
    if (!want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_EQ(got, buf);
      EXPECT_EQ(std::string(buf), *want);
    }
  }
  dos::fclose(s);
}
// CR LF, a lone CR and a lone LF all come back as one "\n". A file that ends with a line end, or
// is empty, yields one empty string before null; one that ends inside a line goes straight to
// null. A line over the limit comes in pieces, and only the last carries the "\n": 100 characters
// give 80, then 20 and the line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(ReadCase{"NoFinalLineEnd", "abc", {"abc", std::nullopt}},
                      ReadCase{"FinalLineEnd", "abc\r\n", {"abc\n", "", std::nullopt}},
                      ReadCase{"LoneCr", "A\rB", {"A\n", "B", std::nullopt}},
                      ReadCase{"MixedEnds", "A\r\n\nB\rC\n", {"A\n", "\n", "B\n", "C\n", "", std::nullopt}},
                      ReadCase{"Empty", "", {"", std::nullopt}},
                      ReadCase{"LongLineInPieces",
                               std::string(100, 'x') + "\n",
                               {std::string(80, 'x'), std::string(20, 'x') + "\n", "", std::nullopt}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- text_crc ----------------------------------------------------------

class TextCrc : public testsupport::ScratchDir {
 protected:
  codec_test::TestCall t;
};

// The first and last lines lie outside the range the CRC covers. The eight underscores hold the
// place of the seal, which has the same length, so sealing moves no other byte.
const std::string kBlock =
    "header line\r\n"
    "7PLUS correction: NAME.ZIP 10000 050 1A2B3C4D\r\n"
    " P01:\r\n"
    " L003:some code\r\n"
    " P00:\r\n"
    "________\r\n"
    " stop_text.\r\n";

TEST_F(TextCrc, SealThenCheck) {
  write_file("a.cor", kBlock);
  // The last argument chooses between writing the seal (false) and checking it (true). The start
  // text need only be the beginning of its line, and the end text is given with a bare LF although
  // the file has CR LF.
  EXPECT_EQ(codec::text_crc(t.call, "a.cor", "7P", " P00:\n", false), codec::CR_OK);
  const std::string sealed = read_file("a.cor");
  // Only the eight place holders change, into "CRC " and four hex digits.
  ASSERT_EQ(sealed.size(), kBlock.size());
  // Offsets found in the unsealed text hold for the sealed one too, since the sizes were just
  // asserted equal.
  const auto at = kBlock.find("________");
  EXPECT_EQ(sealed.substr(0, at), kBlock.substr(0, at));
  EXPECT_EQ(sealed.substr(at + 8), kBlock.substr(at + 8));
  EXPECT_EQ(sealed.substr(at, 4), "CRC ");
  // The CRC counts each line end as one LF, from the start line through the end line.
  const std::string text = "7PLUS correction: NAME.ZIP 10000 050 1A2B3C4D\n P01:\n L003:some code\n P00:\n";
  char want[9];
  std::snprintf(want, sizeof want, "CRC %04X", codec::crc16(text.data(), text.size()));
  EXPECT_EQ(sealed.substr(at, 8), want);
  EXPECT_EQ(codec::text_crc(t.call, "a.cor", "7PLUS corr", " P00:\n", true), codec::CR_OK);
}

TEST_F(TextCrc, SameValueForLfAndCrLf) {
  std::string lf = kBlock;
  // Each pass drops one CR and keeps its LF, so the search runs out of pairs and the loop ends.
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  write_file("crlf.cor", kBlock);
  write_file("lf.cor", lf);
  codec::text_crc(t.call, "crlf.cor", "7P", " P00:\n", false);
  codec::text_crc(t.call, "lf.cor", "7P", " P00:\n", false);
  const std::string a = read_file("crlf.cor"), b = read_file("lf.cor");
  // If no seal was written, find gives npos and substr throws, which also fails the test.
  EXPECT_EQ(a.substr(a.find("CRC "), 8), b.substr(b.find("CRC "), 8));
  EXPECT_EQ(codec::text_crc(t.call, "lf.cor", "7PLUS corr", " P00:\n", true), codec::CR_OK);
}

TEST_F(TextCrc, ChangedCharacterIsCaught) {
  write_file("a.cor", kBlock);
  codec::text_crc(t.call, "a.cor", "7P", " P00:\n", false);
  std::string s = read_file("a.cor");
  // Changes one letter inside the covered range and leaves the length and line structure alone, so
  // only the CRC can tell.
  s[s.find("some")] = 'S';
  write_file("a.cor", s);
  t.sink.clear();
  EXPECT_EQ(codec::text_crc(t.call, "a.cor", "7PLUS corr", " P00:\n", true), codec::CR_NOT_VALID);
  EXPECT_EQ(t.sink.text(codec::Say::out), "\a\n'a.cor' is corrupted. Break.\n");
}

TEST_F(TextCrc, MissingPieces) {
  // Both marker lines are there but no CRC line follows the end line. This has its own result
  // code, apart from the one for a wrong CRC.
  write_file("nocrc.cor", "7PLUS correction: X\n P00:\nnot a crc\n");
  t.sink.clear();
  EXPECT_EQ(codec::text_crc(t.call, "nocrc.cor", "7PLUS corr", " P00:\n", true), codec::CR_NO_CRC);
  EXPECT_EQ(t.sink.text(codec::Say::out),
            "\n'nocrc.cor': no CRC found.\n(File may be corrupted or from version earlier than 7PLUS v1.5)\n");

  write_file("nostart.cor", "nothing here\n");
  t.sink.clear();
  EXPECT_EQ(codec::text_crc(t.call, "nostart.cor", "7PLUS corr", " P00:\n", true), codec::CR_NOT_VALID);
  EXPECT_EQ(t.sink.text(codec::Say::out),
            "\n\aCan't calculate CRC\nString '7PLUS corr' not found in 'nostart.cor'.\nBreak.\n");

  // The start is found but the file runs out before the end line. The message quotes the end text
  // with its newline, which therefore breaks the line.
  write_file("noend.cor", "7PLUS correction: X\n P01:\n");
  t.sink.clear();
  EXPECT_EQ(codec::text_crc(t.call, "noend.cor", "7PLUS corr", " P00:\n", true), codec::CR_NOT_VALID);
  EXPECT_EQ(t.sink.text(codec::Say::out),
            "\n\aCan't calculate CRC\nString ' P00:\n' not found in 'noend.cor'.\nBreak.\n");
}

// The result code is the same for both sets of texts; only the wording and the bell differ.
TEST_F(TextCrc, OpenFailureTextsOfBothPrograms) {
  codec_test::TestCall morvi(codec::Texts::Morvi);
  EXPECT_EQ(codec::text_crc(morvi.call, "none.err", "7P", "00\n", true), codec::CR_CANT_OPEN);
  EXPECT_EQ(codec::text_crc(t.call, "none.err", "7P", "00\n", true), codec::CR_CANT_OPEN);
  EXPECT_EQ(morvi.sink.text(codec::Say::out), "\n'none.err': Unable to open. Break.\n");
  EXPECT_EQ(t.sink.text(codec::Say::out), "\a\n'none.err': Can't open. Break.\n");
}

// ---- files of a set ----------------------------------------------------

class SetFiles : public testsupport::ScratchDir {
 protected:
  codec_test::TestCall t;
};

// The extension "p" stands for numbered parts from p01 upward. With p04 absent the count ends
// there and p05 stays, yet the next extension, "err", is still handled. name.7pl stays because its
// extension was not passed.
TEST_F(SetFiles, DeleteFilesStopsAtFirstGap) {
  for (const char* f : {"name.p01", "name.p02", "name.p03", "name.p05", "name.err", "name.7pl"}) write_file(f, "x");
  t.sink.clear();
  codec::delete_files(t.call, "name", "", "p", "err");
  EXPECT_EQ(t.sink.text(codec::Say::out),
            "\nDeleting: name.p01\rDeleting: name.p02\rDeleting: name.p03\rDeleting: name.err\r\n");
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"name.7pl", "name.p05"}));
}

TEST_F(SetFiles, DeleteFilesFindsOtherCaseAndNothingToDelete) {
  write_file("PROG.P01", "x");
  std::filesystem::create_directory("dir");
  write_file("dir/prog.cor", "y");
  t.sink.clear();
  codec::delete_files(t.call, "prog", "", "p");
  codec::delete_files(t.call, "prog", "dir/", "cor");
  codec::delete_files(t.call, "none", "", "p", "cor");
  // Messages show the name as the call builds it, not the spelling on disk. The third call deletes
  // nothing and adds just the final line end.
  EXPECT_EQ(t.sink.text(codec::Say::out), "\nDeleting: prog.p01\r\n\nDeleting: dir/prog.cor\r\n\n");
  EXPECT_FALSE(testsupport::exists("PROG.P01"));
  EXPECT_FALSE(testsupport::exists("dir/prog.cor"));
}

TEST_F(SetFiles, MoveFileReplacesTargetAndSetsTimestamp) {
  write_file("src.bin", "new contents");
  std::filesystem::create_directory("out");
  write_file("out/dst.bin", "old");
  const std::uint32_t stamp = 0x1A2B3C4D;
  // The target comes first and the source second, and 0 means success.
  EXPECT_EQ(codec::move_file(t.call, "out/dst.bin", "src.bin", stamp), 0);
  EXPECT_FALSE(testsupport::exists("src.bin"));
  EXPECT_EQ(read_file("out/dst.bin"), "new contents");
  EXPECT_EQ(dos::get_file_timestamp("out/dst.bin"), stamp);
}

TEST_F(SetFiles, MoveFileOntoItselfKeepsIt) {
  // The same file under another case, as a received name may spell it.
  write_file("data.7mf", "decoded");
  // Both spellings lead to one directory entry, so removing the target before the move would
  // destroy the only copy. The entry keeps its spelling on disk but still gets the new timestamp.
  EXPECT_EQ(codec::move_file(t.call, "DATA.7MF", "data.7mf", 0x1A2B3C4D), 0);
  EXPECT_EQ(testsupport::list_dir("."), std::vector<std::string>{"data.7mf"});
  EXPECT_EQ(read_file("data.7mf"), "decoded");
  EXPECT_EQ(dos::get_file_timestamp("data.7mf"), 0x1A2B3C4Du);
}

TEST_F(SetFiles, CopyFileKeepsSource) {
  const std::string data = testsupport::random_bytes(40000, 1);
  write_file("a.bin", data);
  EXPECT_EQ(codec::copy_file(t.call, "b.bin", "a.bin", 0x1A2B3C4D), 0);
  EXPECT_EQ(read_file("a.bin"), data);
  EXPECT_EQ(read_file("b.bin"), data);
  EXPECT_EQ(dos::get_file_timestamp("b.bin"), 0x1A2B3C4Du);
}

TEST_F(SetFiles, FileMissingAndCloseAndRemove) {
  write_file("here", "x");
  EXPECT_EQ(codec::file_missing(t.call, "here"), 0);
  // The lookup ignores case, so 0 (present) is expected for this spelling too.
  EXPECT_EQ(codec::file_missing(t.call, "HERE"), 0);
  EXPECT_EQ(codec::file_missing(t.call, "gone"), 1);
  dos::StreamHandle a(dos::fopen("here", "rb"));
  dos::StreamHandle b(dos::fopen("other", "wb"));
  // Closes both streams and leaves both handles empty, but removes only the named file: "here" was
  // open as well and must survive.
  codec::close_and_remove(t.call, a, b, "other");
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(testsupport::exists("other"));
  EXPECT_TRUE(testsupport::exists("here"));
}

TEST_F(SetFiles, TimestampOfOpenStream) {
  write_file("t.bin", "x");
  dos::Stream* f = dos::fopen("t.bin", "r+b");
  ASSERT_NE(f, nullptr);
  codec::set_timestamp(t.call, f, 0x1A2B3C4D);
  EXPECT_EQ(codec::get_timestamp(t.call, f), 0x1A2B3C4Du);
  dos::fclose(f);
  // Read again by path after closing, because a stamp set on an open stream must not be lost when
  // the stream is closed.
  EXPECT_EQ(dos::get_file_timestamp("t.bin"), 0x1A2B3C4Du);
}

}  // namespace
