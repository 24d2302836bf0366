// Letters, digits and names of ASCII: the same answer whatever the locale,
// and a byte above 127 never counts as a letter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"

namespace {

// Holds the ASCII helpers and dos::last_component to answers written out in the tests themselves.
// The functions on single characters are run over the 256 byte values and compared with plain
// range checks; the functions on strings run over tables, where each row reaches its TEST_P
// through GetParam. The tests share no state, so they can run in any order.
TEST(Ascii, OnlyTheLettersAToZChangeCase) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool small = b >= 'a' && b <= 'z', capital = b >= 'A' && b <= 'Z';
    // Small and capital letters lie 32 apart: 'a' is 97 and 'A' is 65. The ranges are tested on
    // the int b, because c may be negative for bytes above 127.
    EXPECT_EQ(ascii::to_upper(c), small ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(ascii::to_lower(c), capital ? static_cast<char>(b + 32) : c) << b;
  }
  EXPECT_EQ(ascii::upper("prog\xE4.p01"), "PROG\xE4.P01");
  EXPECT_EQ(ascii::lower("PROG\xC4.P01"), "prog\xC4.p01");
}

struct SameCase {
  const char *a, *b;
  bool same;
};
class SameWithoutCase : public ::testing::TestWithParam<SameCase> {};
TEST_P(SameWithoutCase, ComparesLettersOnly) {
  EXPECT_EQ(ascii::same_without_case(GetParam().a, GetParam().b), GetParam().same);
  // The swapped call shows that the answer does not depend on the order of the arguments.
  EXPECT_EQ(ascii::same_without_case(GetParam().b, GetParam().a), GetParam().same);
}
// '[' and '{' differ only in bit 0x20 (0x5B and 0x7B), just as a letter's two cases do, and so do
// '@' and '`'. A comparison that merely masked that bit would wrongly call them equal.
INSTANTIATE_TEST_SUITE_P(Cases, SameWithoutCase,
                         ::testing::Values(SameCase{"PROG.P01", "prog.p01", true}, SameCase{"", "", true},
                                           SameCase{"prog.p01", "prog.p1", false},
                                           SameCase{"\xE4", "\xC4", false},  // Latin-1 a and A umlaut
                                           SameCase{"[", "{", false}, SameCase{"@", "`", false}));

TEST(Ascii, HexDigits) {
  for (int b = 0; b < 256; ++b) {
    int want = -1;
    if (b >= '0' && b <= '9') want = b - '0';
    if (b >= 'a' && b <= 'f') want = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') want = b - 'A' + 10;
    EXPECT_EQ(ascii::hex_digit(b), want) << b;
  }
}

struct HexCase {
  const char* text;
  bool read;
  std::uint32_t value;
  std::size_t used;
};
class ReadHex : public ::testing::TestWithParam<HexCase> {};
TEST_P(ReadHex, ReadsTheDigitsAndStopsAfterThem) {
  const char* p = GetParam().text;
  // A value that no successful row expects, so the failing row can show that v was left alone.
  std::uint32_t v = 0xDEADBEEF;
  EXPECT_EQ(ascii::read_hex(p, v), GetParam().read);
  EXPECT_EQ(v, GetParam().value);
  EXPECT_EQ(static_cast<std::size_t>(p - GetParam().text), GetParam().used);
}
// With nine digits the first is shifted out of the 32 bits, leaving 0x23456789, yet all nine count
// as used.
INSTANTIATE_TEST_SUITE_P(Cases, ReadHex,
                         ::testing::Values(HexCase{"5D983BA9]", true, 0x5D983BA9, 8},
                                           HexCase{"abcDEF", true, 0xABCDEF, 6},
                                           HexCase{"]", false, 0xDEADBEEF, 0},  // nothing read: v unchanged
                                           HexCase{"123456789", true, 0x23456789, 9}));

struct ComponentCase {
  const char *path, *last;
};
class LastComponent : public ::testing::TestWithParam<ComponentCase> {};
TEST_P(LastComponent, IsWhatFollowsTheLastSeparator) {
  EXPECT_EQ(dos::last_component(GetParam().path), GetParam().last);
}
// A drive colon separates as a slash does, and a path ending in a separator has an empty last
// component.
INSTANTIATE_TEST_SUITE_P(Cases, LastComponent,
                         ::testing::Values(ComponentCase{"prog.zip", "prog.zip"},
                                           ComponentCase{"C:\\HAM\\PROG.ZIP", "PROG.ZIP"},
                                           ComponentCase{"/home/ham/prog.zip", "prog.zip"},
                                           ComponentCase{"D:prog.zip", "prog.zip"},
                                           ComponentCase{"..\\..\\etc/passwd", "passwd"}, ComponentCase{"dir/", ""}));

}  // namespace
