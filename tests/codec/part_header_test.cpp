// The one reader of the part header: what it makes of a line, field by
// field, for the lines the encoder writes and for the ways mail bends them.
#include <gtest/gtest.h>

#include <functional>

#include "codec/codec.h"
#include "codec/codec_internal.h"
#include "codec/line_format.h"

namespace {

// A header line with its check characters in place, 69 characters and no line end. The defaults
// agree with each other: 0x50 is 80 lines, and 80 lines of 64 characters make 0x1400. The length
// need not fit the part count: 10000 bytes at 62 a line take 162 lines, yet the cases below expect
// part 1 of 1 to read as ok.
std::string sealed(int part, int total, const std::string& name, std::int32_t length = 10000, int lines = 0x50,
                   int chars = 0x1400) {
  char line[80] = {};
  // The builder takes the characters before the lines, the reverse of the parameter order above.
  codec::build_header_line(line, part, total, name, length, chars, lines, 0xDB);
  return std::string(line, 69);
}

// One line and the reading expected of it. The cases fill it by position, so a new or moved field
// shifts the values in every row.
struct ReadCase {
  const char* test;
  std::string line;
  std::string key;
  codec::HeaderVerdict verdict;
  int part, total;
  std::string output, base, ext, part_file;
  // `sound` is not the verdict again: a total of zero is corrupted, yet its line is sound.
  bool plain, sound;
};

class ReadPartHeader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPartHeader, GivesTheDecodersReading) {
  const ReadCase& c = GetParam();
  codec::PartHeader h;
  ASSERT_EQ(codec::read_part_header(c.line, h, c.key), c.verdict);
  // The other fields have no meaning for such a line, so its row holds fillers. A corrupted header
  // is still compared field by field.
  if (c.verdict == codec::HeaderVerdict::not_header) return;
  EXPECT_EQ(h.part, c.part);
  EXPECT_EQ(h.total, c.total);
  // The output name and the base may differ: "A+B.ZIP" gives "a+b.zip" for the file but "ab" for
  // its parts.
  EXPECT_EQ(h.output, c.output);
  EXPECT_EQ(h.base, c.base);
  EXPECT_EQ(h.ext, c.ext);
  // A total of 1 gives "prog.7pl"; any other total here, zero included, gives a numbered ending
  // such as "prog.p02".
  EXPECT_EQ(h.part_file(), c.part_file);
  EXPECT_EQ(h.plain, c.plain);
  EXPECT_EQ(h.sound, c.sound);
}

// Leaves the check characters as they were, so the reader meets real damage. `at` must lie inside
// the line.
std::string changed(std::string line, std::size_t at, char c) {
  line[at] = c;
  return line;
}

using V = codec::HeaderVerdict;
// The offsets follow the header's layout. The marker with its blank fills places 0 to 7, so
// substr(8) starts at the part number; a lost blank leaves 68 characters. Place 10 is the last
// digit of the part number: "003" arrives as "004" and must read as 3 again. Cutting places 48 to
// 60 removes " (7PLUS v2.0)", 13 characters, more than a repair of one character can restore.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadPartHeader,
    ::testing::Values(
        ReadCase{"AsWritten", sealed(2, 3, "PROG.ZIP"), "", V::ok, 2, 3, "prog.zip", "prog", "zip", "prog.p02", true,
                 true},
        ReadCase{"WithLineEnd", sealed(1, 1, "PROG.ZIP") + "\r\n", "", V::ok, 1, 1, "prog.zip", "prog", "zip",
                 "prog.7pl", true, true},
        ReadCase{"OneCharacterRepaired", changed(sealed(3, 8, "LOGBOOK.TXT"), 10, '4'), "", V::ok, 3, 8, "logbook.txt",
                 "logbook", "txt", "logbook.p03", true, true},
        // The first change that passes both checks is another one here (a
        // character of "(7PLUS v2.0)"): the fixed place that differs is put
        // back first.
        ReadCase{"DamagedFixedPlaceRestoredFirst", changed(sealed(1, 1, "C_TC_.TT", 593, 0xA, 0x280), 7, '('), "",
                 V::ok, 1, 1, "c_tc_.tt", "c_tc_", "tt", "c_tc_.7pl", true, true},
        ReadCase{"NameCleanedForTheParts", sealed(1, 2, "A+B.ZIP"), "", V::ok, 1, 2, "a+b.zip", "ab", "zip", "ab.p01",
                 true, true},
        ReadCase{"Not83", sealed(1, 2, "ABCDEFGHI"), "", V::ok, 1, 2, "abcdefghi", "abcdefgh", "", "abcdefgh.p01", true,
                 true},
        ReadCase{"LeadingPoint", sealed(1, 1, ".BAS"), "", V::ok, 1, 1, ".bas", "_", "bas", "_.7pl", true, true},
        ReadCase{"DirectoryInTheName", sealed(1, 2, "A.Z/P"), "", V::ok, 1, 2, "p", "p", "", "p.p01", false, true},
        ReadCase{"PrivateKeyWithABlank", " go_7+.A B  " + sealed(1, 2, "PROG.ZIP").substr(8), "A B", V::ok, 1, 2,
                 "prog.zip", "prog", "zip", "prog.p01", true, true},
        ReadCase{"PrivateKeyNotGiven", " go_7+.A B  " + sealed(1, 2, "PROG.ZIP").substr(8), "", V::corrupted, 0, 0, "",
                 "_", "", "_.p00", false, false},
        // Lost on the way: the repair puts it back.
        ReadCase{"BlankAfterTheMarkerLost", " go_7+." + sealed(1, 2, "PROG.ZIP").substr(8), "", V::ok, 1, 2, "prog.zip",
                 "prog", "zip", "prog.p01", true, true},
        ReadCase{"TotalZero", sealed(1, 0, "PROG.ZIP"), "", V::corrupted, 1, 0, "prog.zip", "prog", "zip", "prog.p01",
                 true, true},
        ReadCase{"PartPastTheTotalIsTheDecodersToRefuse", sealed(4, 3, "PROG.ZIP"), "", V::ok, 4, 3, "prog.zip", "prog",
                 "zip", "prog.p04", true, true},
        ReadCase{"WordsMissing", sealed(1, 2, "PROG.ZIP").substr(0, 48) + sealed(1, 2, "PROG.ZIP").substr(61), "",
                 V::corrupted, 1, 2, "prog.zip", "prog", "zip", "prog.p01", true, false},
        ReadCase{"BlockCharactersStripped", " go_7+. 001 of 002 PROG.ZIP     0010000 1400 050 (7PLUS v2.0) 012[", "",
                 V::eighth_bit, 1, 2, "prog.zip", "prog", "zip", "prog.p01", true, false},
        ReadCase{"OtherLine", " stop_7+. (PROG.P01/02)", "", V::not_header, 0, 0, "", "", "", "", false, false}),
    [](const auto& test) { return std::string(test.param.test); });

// Shorter keys are filled with blanks to four characters, longer ones cut. Unmarking takes out
// those four and keeps the blank that follows; a line without the key stays as it is.
TEST(PrivateMarkers, AreTheKeysFirstFourCharactersPadded) {
  EXPECT_EQ(codec::private_go_marker("ZELK"), " go_7+.ZELK");
  EXPECT_EQ(codec::private_stop_marker("A B"), " stop_7+.A B ");
  EXPECT_EQ(codec::private_go_marker("LONGKEY"), " go_7+.LONG");
  EXPECT_EQ(codec::unmark_line(" go_7+.AB   001 of 002", "AB"), " go_7+. 001 of 002");
  EXPECT_EQ(codec::unmark_line(" stop_7+.AB   (X)", "AB"), " stop_7+. (X)");
  EXPECT_EQ(codec::unmark_line(" go_7+. 001 of 002", "AB"), " go_7+. 001 of 002");
}

// A private message's header and footer as sent, and back as received.
TEST(PrivateMarkers, MarkLineIsUndoneByUnmarkLine) {
  struct Case {
    const char* line;
    const char* key;
    const char* sent;
  };
  // An empty key still inserts four blanks. A marker that does not start the line is left alone.
  for (const Case& c :
       {Case{" go_7+. 001 of 002 PROG.ZIP", "AB", " go_7+.AB   001 of 002 PROG.ZIP"},
        Case{" stop_7+. (PROG.P01/02) [1A2B]", "ZELK", " stop_7+.ZELK (PROG.P01/02) [1A2B]"},
        Case{" go_7+. x", "", " go_7+.     x"}, Case{" go_7+.", "AB", " go_7+."},  // no blank after the marker
        Case{" go_7+.ZELK x", "ZELK", " go_7+.ZELK x"},                            // marked already
        Case{" go_text. PROG.ERR", "AB", " go_text. PROG.ERR"},
        Case{"\x21\x22 go_7+. code", "AB", "\x21\x22 go_7+. code"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(codec::mark_line(c.line, c.key), c.sent);
    // Lines that marking leaves alone are not sent back through unmark_line: the one already
    // marked with ZELK would lose its key and differ from `line`.
    if (std::string(c.line) != c.sent) {
      EXPECT_EQ(codec::unmark_line(c.sent, c.key), c.line);
    }
  }
}

}  // namespace
