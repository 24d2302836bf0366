// The one-pass check and unpacking of whole code lines against the
// portable pieces it stands for, on every byte value in every place.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "codec/line_decode.h"
#include "codec/line_format.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/table_checks.h"

using namespace codec;

namespace {

struct Decoded {
  bool ok = false;
  std::string bytes;
  std::uint16_t number = 0;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Decoded& d) {
  o << (d.ok ? "taken, line " : "refused") << (d.ok ? std::to_string(d.number) : std::string());
  return o;
}

// What the careful path makes of the line: taken when every character is a
// code character and both checks pass (table CRCs), then the bytes of
// unpack_line and the number of the line check.
Decoded reference(const std::uint8_t* line) {
  Decoded d;
  for (int i = 0; i < LINE_CHARS; ++i)
    if (decode_table[line[i]] == 255) return d;
  std::uint16_t crc14, number;
  get_line_crc14(reinterpret_cast<const char*>(line), crc14, number);
  if ((data_crc_tables(line) & 0x3FFF) != crc14) return d;
  if ((reverse_crc67_tables(line) & 0x7FFF) != get_line_crc15(reinterpret_cast<const char*>(line))) return d;
  std::uint8_t bytes[LINE_BYTES];
  unpack_line(line, bytes);
  d.ok = true;
  d.bytes.assign(reinterpret_cast<const char*>(bytes), LINE_BYTES);
  d.number = number;
  return d;
}

Decoded through(bool (*decode)(const std::uint8_t*, std::uint8_t*, std::uint16_t&), const std::uint8_t* line) {
  Decoded d;
  std::uint8_t bytes[LINE_BYTES];
  std::uint16_t number = 0;
  d.ok = decode(line, bytes, number);
  if (d.ok) {
    d.bytes.assign(reinterpret_cast<const char*>(bytes), LINE_BYTES);
    d.number = number;
  }
  return d;
}

// Both paths give what the reference gives; returns that.
Decoded agreed(const std::uint8_t* line) {
  const Decoded want = reference(line);
  EXPECT_EQ(through(decode_code_line_portable, line), want);
  EXPECT_EQ(through(decode_code_line, line), want);
  return want;
}

// Every byte value in every one of the 69 places of three sent lines. In
// the 64 data places the checks are made anew over the byte put in, so that
// a code character gives a line that is taken (with the bytes of
// unpack_line) and any other byte a line that passes both checks and is
// still refused. In the five check places only the sent byte passes.
TEST(WholeCodeLine, EveryByteInEveryPlace) {
  std::mt19937 rng(21);
  for (int fill = 0; fill < 3; ++fill) {
    std::uint8_t bytes[LINE_BYTES], sent[80] = {};
    for (auto& b : bytes) b = fill == 0 ? static_cast<std::uint8_t>(rng()) : fill == 1 ? 0 : 0xFF;
    const int number = fill * 200 + 111;
    build_code_line(bytes, number, sent);
    int taken = 0;
    for (int p = 0; p < LINE_CHARS; ++p) {
      for (int b = 0; b < 256; ++b) {
        std::uint8_t line[80];
        std::memcpy(line, sent, sizeof line);
        line[p] = static_cast<std::uint8_t>(b);
        if (p < DATA_CHARS) codec_test::put_table_checks(line, static_cast<std::uint32_t>(number));
        const Decoded d = agreed(line);
        const bool code = decode_table[b] != 255;
        EXPECT_EQ(d.ok, p < DATA_CHARS ? code : b == sent[p]);
        if (d.ok) {
          ++taken;
          EXPECT_EQ(d.number, number);
          if (b == sent[p]) {
            EXPECT_EQ(d.bytes, std::string(reinterpret_cast<const char*>(bytes), LINE_BYTES));
          }
        }
        if (testing::Test::HasFailure()) FAIL() << "fill " << fill << " place " << p << " byte " << b;
      }
    }
    EXPECT_EQ(taken, DATA_CHARS * 216 + (LINE_CHARS - DATA_CHARS));
  }
}

// Random lines of four kinds: lines the encoder builds (their bytes come
// back exactly), lines of any code characters with valid checks (top digits
// above 31 bits included) and numbers up to 614, such lines with one byte of
// any value put anywhere, and lines of random bytes.
TEST(WholeCodeLine, RandomLines) {
  std::mt19937 rng(22);
  int taken = 0;
  for (int i = 0; i < 40000; ++i) {
    std::uint8_t line[80] = {};
    const int kind = i % 4;
    if (kind == 0) {
      std::uint8_t bytes[LINE_BYTES];
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      const int number = static_cast<int>(rng() % 512);
      build_code_line(bytes, number, line);
      const Decoded d = agreed(line);
      ASSERT_TRUE(d.ok) << i;
      ASSERT_EQ(d.bytes, std::string(reinterpret_cast<const char*>(bytes), LINE_BYTES)) << i;
      ASSERT_EQ(d.number, number) << i;
    } else if (kind == 3) {
      for (int p = 0; p < LINE_CHARS; ++p) line[p] = static_cast<std::uint8_t>(rng());
      ASSERT_FALSE(agreed(line).ok) << i;
    } else {
      // Digits near the top as often as any: 0xFC is digit 215.
      for (int p = 0; p < DATA_CHARS; ++p) line[p] = rng() % 4 == 0 ? 0xFC : code_table[rng() % 216];
      const auto number = static_cast<std::uint32_t>(rng() % 615);
      codec_test::put_table_checks(line, number);
      if (kind == 2) line[rng() % LINE_CHARS] = static_cast<std::uint8_t>(rng());
      const Decoded d = agreed(line);
      if (kind == 1) {
        ASSERT_TRUE(d.ok) << i;
        ASSERT_EQ(d.number, number) << i;
      }
      taken += d.ok;
    }
    if (testing::Test::HasFailure()) FAIL() << "line " << i;
  }
  // Kind 1 always, kind 2 only where the byte put in was the one there.
  EXPECT_GE(taken, 10000);
  EXPECT_LT(taken, 10400);
}

}  // namespace
