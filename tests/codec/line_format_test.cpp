/*
 * Checks the tables, CRCs and line builders of the code-line format against fixed bytes and
 * against plainer ways to the same result. A code line holds 64 data characters for 62 bytes,
 * three characters for line number and 14-bit forward CRC, two for a 15-bit reverse CRC, and a
 * zero byte at position 69. The reverse CRC covers the line check as well, so the data must be
 * packed first, the line check set next and the reverse CRC last. The batch test compares whole
 * records with reference_line, and the header and footer tests pin down the text and closing bytes
 * of those lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/line_format.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/table_checks.h"
#include "tests/support/testsupport.h"

using namespace codec;
using testsupport::hex;

namespace {

// The range is half-open and a zero byte does not end it: from 64 to 69 gives the five check
// characters.
std::string line_bytes(const std::uint8_t* line, int from, int to) {
  return std::string(reinterpret_cast<const char*>(line) + from, reinterpret_cast<const char*>(line) + to);
}

// The digits follow the byte values from 0x21 up but step over 0x2A, 0x7F, 0x91 and 0x93, so the
// pairs below sit on both sides of each gap: digit 8 is 0x29 and digit 9 is already 0x2B.
TEST(Tables, DigitsAndNonCodeBytes) {
  EXPECT_EQ(code_table[0], 0x21);
  EXPECT_EQ(code_table[8], 0x29);
  EXPECT_EQ(code_table[9], 0x2B);
  EXPECT_EQ(code_table[92], 0x7E);
  EXPECT_EQ(code_table[93], 0x80);
  EXPECT_EQ(code_table[110], 0x92);
  EXPECT_EQ(code_table[111], 0x94);
  EXPECT_EQ(code_table[215], 0xFC);
  for (int b : {0x00, 0x20, 0x2A, 0x7F, 0x91, 0x93, 0xFD, 0xFE, 0xFF}) EXPECT_EQ(decode_table[b], 255) << b;
  int codes = 0;
  // The way back through code_table shows that no two bytes share a digit, so a count of 216 means
  // that all digits 0 to 215 are in use.
  for (int b = 0; b < 256; ++b)
    if (decode_table[b] != 255) {
      ++codes;
      EXPECT_EQ(code_table[decode_table[b]], b);
    }
  EXPECT_EQ(codes, 216);
}

TEST(Tables, CrcTableAndCheckValue) {
  EXPECT_EQ(crc_table[0], 0);
  EXPECT_EQ(crc_table[1], 0x1021);
  EXPECT_EQ(crc_table[0x80], 0x9188);
  // The table is linear over XOR: the entry for 0xFF is the XOR of the entries for its eight
  // single bits, from 0x1021 for bit 0 to 0x9188 for bit 7.
  EXPECT_EQ(crc_table[0xFF], 0x1021 ^ 0x2042 ^ 0x4084 ^ 0x8108 ^ 0x1231 ^ 0x2462 ^ 0x48C4 ^ 0x9188);
  EXPECT_EQ(crc16("abc", 3), 0x1EE4);
  EXPECT_EQ(crc16("", 0), 0);
  // The XMODEM value of a text is this CRC of the text and two zero bytes.
  EXPECT_EQ(crc16("123456789\0\0", 11), 0x31C3);
}

// Both line CRCs three ways: as the processor computes them (carry-less
// multiplication where it has it), from the position tables, and byte by
// byte in the order the format gives (forward over 0..63, 66 down to 0).
TEST(LineCrcs, FastTablesAndBytewiseAgree) {
  // The fixed seed makes a failure come back at the same i.
  std::mt19937 rng(12);
  std::uint8_t line[72];
  for (int i = 0; i < 20000; ++i) {
    const int kind = i % 4;  // random bytes, code characters, all zero, all 0xFF
    for (auto& c : line)
      c = kind == 0 ? static_cast<std::uint8_t>(rng()) : kind == 1 ? code_table[rng() % 216] : kind == 2 ? 0 : 0xFF;
    std::uint16_t forward = 0, reverse = 0;
    // Forward covers the 64 data characters alone; reverse also takes in the line check at 64 to
    // 66, and starts with it.
    for (int p = 0; p < 64; ++p) forward = crc_step(forward, line[p]);
    for (int p = 66; p >= 0; --p) reverse = crc_step(reverse, line[p]);
    ASSERT_EQ(data_crc(line), forward) << i;
    ASSERT_EQ(data_crc_tables(line), forward) << i;
    ASSERT_EQ(reverse_crc67(line), reverse) << i;
    ASSERT_EQ(reverse_crc67_tables(line), reverse) << i;
    // The calls that give both CRCs at once must match the separate ones, on the fast path and on
    // the table path.
    for (const LineCrcs both : {line_crcs(line), line_crcs_tables(line)}) {
      ASSERT_EQ(both.data, forward) << i;
      ASSERT_EQ(both.reverse, reverse) << i;
    }
  }
}

// A code line as the format builds it, from the portable pieces alone: the
// packing, the line check from the forward CRC of the table path, and the
// 15-bit reverse CRC of the table path.
std::string reference_line(const std::uint8_t* bytes, int number) {
  std::uint8_t line[70];
  pack_line(bytes, line);
  codec_test::put_table_checks(line, static_cast<std::uint32_t>(number & 0x1FF));
  line[69] = 0;
  return std::string(reinterpret_cast<const char*>(line), 70);
}

// One batch: count lines numbered on from first_number. The row across_511 has 9 lines from 507,
// which carry the numbers 507 to 511 and then 0 to 3.
struct BatchCase {
  const char* name;
  int count;
  int first_number;
  int fill;  // 0 random bytes, 1 all zero, 2 all 0xFF
};

class CodeLines : public ::testing::TestWithParam<BatchCase> {};

// Many lines at once (four at a time where the processor has carry-less
// multiplication) give exactly the lines of the portable pieces, numbered on
// from the first across 511, and touch nothing between the records.
TEST_P(CodeLines, BatchGivesThePortableLines) {
  const BatchCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.count * 1000 + c.first_number));
  // The extra byte keeps the vector from being empty when count is 0, so data() still points at
  // real storage.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.count) * LINE_BYTES + 1);
  for (auto& b : bytes) b = c.fill == 0 ? static_cast<std::uint8_t>(rng()) : c.fill == 1 ? 0 : 0xFF;
  // Three bytes more than the 70 of a record, which leaves a gap after each one where a stray
  // write would show.
  constexpr std::size_t stride = 73;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(c.count) * stride + 1, 0xEE);
  build_code_lines(bytes.data(), c.count, c.first_number, out.data(), stride);
  for (int k = 0; k < c.count; ++k) {
    const auto* record = out.data() + static_cast<std::size_t>(k) * stride;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(record), 70),
              reference_line(bytes.data() + static_cast<std::size_t>(k) * LINE_BYTES, c.first_number + k))
        << "line " << k;
    for (std::size_t g = 70; g < stride; ++g) ASSERT_EQ(record[g], 0xEE) << "line " << k << " byte " << g;
    // The single-line call must give the same 70 bytes as the batch, for numbers above 511 too.
    std::uint8_t one[70];
    build_code_line(bytes.data() + static_cast<std::size_t>(k) * LINE_BYTES, c.first_number + k, one);
    ASSERT_EQ(std::memcmp(one, record, 70), 0) << "line " << k;
  }
  // The byte after the last gap must be untouched; with count 0 it is the whole buffer.
  EXPECT_EQ(out.back(), 0xEE);
}

// The counts lie around multiples of four, so that whole groups and leftover lines both occur:
// seventeen is four groups and one line.
INSTANTIATE_TEST_SUITE_P(Counts, CodeLines,
                         ::testing::Values(BatchCase{"none", 0, 0, 0}, BatchCase{"one", 1, 0, 0},
                                           BatchCase{"three", 3, 7, 0}, BatchCase{"four", 4, 0, 0},
                                           BatchCase{"five", 5, 100, 0}, BatchCase{"seventeen", 17, 3, 0},
                                           BatchCase{"across_511", 9, 507, 0}, BatchCase{"zeros", 8, 0, 1},
                                           BatchCase{"ones", 8, 0, 2}, BatchCase{"whole_part", 512, 0, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// Zero bytes pack to digit 0, which is '!'. The line check D9 37 21 has the digits 180, 21, 0, low
// digit first: 180 + 21 * 216 = 4716, which is below 16384 and so means line number 0 with CRC
// 4716.
TEST(CodeLine, ZeroBytesLineZero) {
  std::uint8_t bytes[62] = {};
  std::uint8_t line[70];
  build_code_line(bytes, 0, line);
  EXPECT_EQ(line_bytes(line, 0, 64), std::string(64, '!'));
  EXPECT_EQ(hex(line_bytes(line, 64, 69)), "D9 37 21 F0 3E ");
  EXPECT_EQ(line[69], 0);
  EXPECT_TRUE(code_line_ok(line));
}

TEST(CodeLine, CountingBytesLineFive) {
  std::uint8_t bytes[62];
  for (int i = 0; i < 62; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  std::uint8_t line[70];
  build_code_line(bytes, 5, line);
  // Each four characters hold 31 bits, taken from the high end of the bytes, low digit first. The
  // top 31 bits of 00 01 02 03 are 33025 = 193 + 152 * 216, hence E6 BD 21 21.
  EXPECT_EQ(hex(line_bytes(line, 0, 8)), "E6 BD 21 21 63 72 51 8F ");
  // 8A 31 23 are the digits 103, 15, 2: 103 + 15 * 216 + 2 * 46656 = 96655 = 5 * 16384 + 14735, so
  // number 5 and CRC 14735.
  EXPECT_EQ(hex(line_bytes(line, 64, 69)), "8A 31 23 94 60 ");
  std::uint16_t crc, number;
  get_line_crc14(reinterpret_cast<char*>(line), crc, number);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(crc, data_crc(line) & 0x3FFF);
}

TEST(CodeLine, LargestLineCheckValue) {
  // V = 511 * 16384 + 0x3FFF = 8388607.
  char line[70] = {};
  const std::uint32_t v = 8388607;
  // The digits come out as 31, 172 and 179, low digit first, so a line check with a nine-bit
  // number never has a top digit above 179.
  line[64] = static_cast<char>(code_table[v % 216]);
  line[65] = static_cast<char>(code_table[(v / 216) % 216]);
  line[66] = static_cast<char>(code_table[v / 46656]);
  EXPECT_EQ(static_cast<std::uint8_t>(line[66]), code_table[179]);
  std::uint16_t crc, number;
  get_line_crc14(line, crc, number);
  EXPECT_EQ(number, 511);
  EXPECT_EQ(crc, 0x3FFF);
}

TEST(CodeLine, PackingRoundTripsAndTopDigitLimit) {
  const std::string data = testsupport::random_bytes(62 * 200, 7);
  for (int l = 0; l < 200; ++l) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + 62 * l;
    std::uint8_t line[70];
    build_code_line(bytes, l, line);
    // The largest 31-bit value, 2147483647, divided by 216 cubed (10077696) is 213, so packing
    // never yields the top digits 214 and 215.
    for (int g = 0; g < 16; ++g) EXPECT_LE(decode_table[line[4 * g + 3]], 213);
    std::uint8_t back[62];
    unpack_line(line, back);
    ASSERT_EQ(std::memcmp(back, bytes, 62), 0) << "line " << l;
    EXPECT_TRUE(code_line_ok(line));
    // Position 68 is the high digit of a 15-bit value: 32767 / 216 is 151.
    EXPECT_LE(decode_table[line[68]], 151);
  }
}

TEST(CodeLine, EveryChangedCharacterFailsTheChecks) {
  const std::string data = testsupport::random_bytes(62, 3);
  std::uint8_t line[70];
  build_code_line(reinterpret_cast<const std::uint8_t*>(data.data()), 17, line);
  for (int p = 0; p < 69; ++p) {
    std::uint8_t bad[70];
    std::memcpy(bad, line, 70);
    // The next digit, with 215 going round to 0, is still a code character, so it is the checks
    // that must refuse the line and not the alphabet.
    bad[p] = code_table[(decode_table[bad[p]] + 1) % 216];
    EXPECT_FALSE(code_line_ok(bad)) << "position " << p;
  }
}

// The 15-bit CRC runs from position 66 down to 0, not forward.
TEST(CodeLine, FifteenBitCrcIsReverse) {
  std::uint8_t bytes[62];
  for (int i = 0; i < 62; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  std::uint8_t line[70];
  build_code_line(bytes, 5, line);
  std::uint16_t rev = 0;
  // The third argument carries the CRC on from the byte before, which lets crc16 run backwards one
  // byte at a time.
  for (int p = 66; p >= 0; --p) rev = crc16(&line[p], 1, rev);
  EXPECT_EQ(rev & 0x7FFF, get_line_crc15(reinterpret_cast<char*>(line)));
  EXPECT_NE(crc16(line, 67) & 0x7FFF, get_line_crc15(reinterpret_cast<char*>(line)));
}

TEST(HeaderLine, OnePartAbcTxt) {
  char line[70];
  // The argument 64 shows up in the text as 0040 because that field is hexadecimal, and 0xDB lands
  // at position 65, right after B0 B1 B2.
  build_header_line(line, 1, 1, "ABC.TXT", 3, 64, 1, 0xDB);
  EXPECT_EQ(std::string(line, 62), " go_7+. 001 of 001 ABC.TXT      0000003 0040 001 (7PLUS v2.0) ");
  EXPECT_EQ(hex(std::string(line + 62, 7)), "B0 B1 B2 DB 25 32 94 ");
  EXPECT_EQ(header_check(line, 0), 1);
}

TEST(FooterLine, OnePartAndManyParts) {
  char line[70];
  build_footer_line(line, "ABC.7PL", 1, 0x1A2B3C4D);
  // The text is filled with spaces to 62 characters, where the closing B0 B1 B2 DB begins.
  std::string text = " stop_7+. (ABC.7PL) [1A2B3C4D]";
  text.resize(62, ' ');
  EXPECT_EQ(std::string(line, 62), text);
  EXPECT_EQ(hex(std::string(line + 62, 7)), "B0 B1 B2 DB D6 AE 69 ");

  // With more than one part the count follows the name in hexadecimal, 12 as 0C, and the last
  // value is written without leading zeros, so 0 is a single digit.
  build_footer_line(line, "NAME.P0A", 12, 0);
  EXPECT_EQ(std::string(line, 25), " stop_7+. (NAME.P0A/0C) [");
  EXPECT_EQ(line[25], '0');
  EXPECT_EQ(line[26], ']');
}

TEST(HeaderCheck, NeedsTheBlockPair) {
  char line[70];
  std::memset(line, 'x', 69);
  line[69] = 0;
  // Without the pair B0 B1 both modes return 0, and mode 1 writes nothing.
  EXPECT_EQ(header_check(line, 0), 0);
  EXPECT_EQ(header_check(line, 1), 0);
  EXPECT_EQ(std::string(line), std::string(69, 'x'));
  // The pair elsewhere moves the check character with it.
  line[10] = static_cast<char>(0xB0);
  line[11] = static_cast<char>(0xB1);
  // Mode 1 stores the check character four places after B0 and returns its digit; mode 0 compares
  // and returns 1 on a match. With B0 at 10, the character at 14 covers the 14 bytes before it.
  const int v = header_check(line, 1);
  EXPECT_EQ(static_cast<std::uint8_t>(line[14]), code_table[v]);
  EXPECT_EQ(v, crc16(line, 14) % 216);
  EXPECT_EQ(header_check(line, 0), 1);
}

}  // namespace
