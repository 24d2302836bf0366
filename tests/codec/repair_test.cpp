#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "codec/line_format.h"
#include "codec/repair.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/part_set.h"

using codec::LineKind;
using namespace codec_test;

namespace {

// The search as the format describes it, built on nothing but the byte-wise
// CRC: every working line in order, every check computed from scratch (the
// 15-bit value read from the working line, so that a changed character at
// 67 or 68 is tried like any other). A code line is rebuilt only when
// exactly one distinct working line passes; a header or footer takes the
// first that passes.
bool reference_repair(char* line, LineKind kind, int* distinct = nullptr) {
  const std::size_t n = std::strlen(line);
  if (distinct) *distinct = 0;
  if (n < 69 || n > 71) return false;
  std::uint8_t alphabet[216];
  std::memcpy(alphabet, codec::code_table, 216);
  if (kind != LineKind::Data) alphabet[215] = ' ';
  auto passes = [&](char* w) {
    const std::uint16_t stored =
        static_cast<std::uint16_t>(codec::decode_table[static_cast<std::uint8_t>(w[68])] * 216 +
                                   codec::decode_table[static_cast<std::uint8_t>(w[67])]);
    std::uint16_t rev = 0;
    for (int i = 66; i >= 0; --i) rev = codec::crc_step(rev, static_cast<std::uint8_t>(w[i]));
    if ((rev & 0x7FFF) != stored) return false;
    if (kind == LineKind::Data) {
      std::uint16_t crc14, number;
      codec::get_line_crc14(w, crc14, number);
      return (codec::crc16(w, 64) & 0x3FFF) == crc14;
    }
    return codec::header_check(w, 0) == 1;
  };
  const std::string b(line, n - 1);
  std::set<std::string> passing;
  std::string first;
  char w[80];
  const int top = n == 70 ? 68 : 66;
  for (int p = top; p >= (n == 71 ? -1 : 0); --p) {
    for (int k = 0; k < (n == 71 ? 1 : 216); ++k) {
      std::string t;
      if (n == 69)
        t = b.substr(0, static_cast<std::size_t>(p)) + static_cast<char>(alphabet[k]) +
            b.substr(static_cast<std::size_t>(p));
      else if (n == 70)
        (t = b)[static_cast<std::size_t>(p)] = static_cast<char>(alphabet[k]);
      else
        t = b.substr(0, static_cast<std::size_t>(p + 1)) + b.substr(static_cast<std::size_t>(p + 2));
      std::memset(w, 0, sizeof w);
      t.copy(w, 69);
      if (!passes(w)) continue;
      if (passing.empty()) first = std::string(w, 69);
      passing.insert(std::string(w, 69));
    }
  }
  if (distinct) *distinct = static_cast<int>(passing.size());
  if (passing.empty() || (kind == LineKind::Data && passing.size() != 1)) return false;
  first.copy(line, 69);
  line[69] = '\n';
  line[70] = 0;
  return true;
}

std::string random_code_line(std::mt19937& rng) {
  std::string bytes(62, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  return code_line(bytes, static_cast<int>(rng() % 512));
}

char other_code_char(std::mt19937& rng, char c) {
  for (;;) {
    const char d = static_cast<char>(codec::code_table[rng() % 216]);
    if (d != c) return d;
  }
}

enum Fault { Drop, Change, Double };

std::string with_fault(std::string l, Fault f, int pos, std::mt19937& rng) {
  const auto p = static_cast<std::size_t>(pos);
  if (f == Drop) l.erase(p, 1);
  if (f == Change) l[p] = other_code_char(rng, l[p]);
  if (f == Double) l.insert(p, 1, l[p]);
  return l;
}

// The line as read: text, LF, zero, in a buffer of 80 bytes and more.
struct Buffer {
  char b[96] = {};
  explicit Buffer(const std::string& text) {
    std::string t = text.substr(0, 80);
    if (t.size() < 80) t += '\n';
    t.copy(b, t.size());
  }
  std::string text() const { return std::string(b); }
};

TEST(RepairLine, EveryPositionOfEveryFaultInACodeLine) {
  std::mt19937 rng(1);
  for (Fault f : {Drop, Change, Double}) {
    // A changed character in the 15-bit CRC itself is rebuilt too.
    for (int pos = 0; pos < (f == Change ? 69 : 67); ++pos) {
      const std::string sent = random_code_line(rng);
      Buffer got(with_fault(sent, f, pos, rng));
      ASSERT_TRUE(codec::repair_line(got.b, LineKind::Data)) << "fault " << f << " at " << pos;
      EXPECT_EQ(got.text(), sent + "\n") << "fault " << f << " at " << pos;
    }
  }
}

TEST(RepairLine, HeaderAndFooterFaultsIncludingBlanks) {
  std::mt19937 rng(2);
  const std::string header = header_line(7, 12, "PROG.ZIP", 123456, 80, 80);
  const std::string footer = footer_line("PROG.P07", 12, 0x1A2B3C4D);
  for (int which = 0; which < 2; ++which) {
    const std::string& sent = which == 0 ? header : footer;
    const LineKind kind = which == 0 ? LineKind::Header : LineKind::Footer;
    for (Fault f : {Drop, Change, Double}) {
      for (int pos : {0, 7, 18, 31, 45, 61, 64, 66}) {
        if (f == Change && sent[static_cast<std::size_t>(pos)] == ' ') continue;
        Buffer got(with_fault(sent, f, pos, rng));
        ASSERT_TRUE(codec::repair_line(got.b, kind)) << "fault " << f << " at " << pos;
        EXPECT_EQ(got.text(), sent + "\n");
      }
    }
    // A garbled blank: the blank is a candidate for these lines.
    for (int pos = 0; pos < 62; ++pos) {
      if (sent[static_cast<std::size_t>(pos)] != ' ') continue;
      std::string l = sent;
      l[static_cast<std::size_t>(pos)] = 'Q';
      Buffer got(l);
      ASSERT_TRUE(codec::repair_line(got.b, kind)) << pos;
      EXPECT_EQ(got.text(), sent + "\n");
    }
  }
  // The blank stood in for the last code character only during the search.
  EXPECT_EQ(codec::code_table[215], 0xFC);
  EXPECT_EQ(codec::decode_table[0xFC], 215);
  EXPECT_EQ(codec::decode_table[' '], 255);
}

TEST(RepairLine, TwoFaultsAndWrongLengthsLeaveTheLineAlone) {
  std::mt19937 rng(3);
  int rebuilt = 0;
  for (int i = 0; i < 20; ++i) {
    std::string l = random_code_line(rng);
    l[5] = other_code_char(rng, l[5]);
    l[40] = other_code_char(rng, l[40]);
    Buffer got(l);
    if (codec::repair_line(got.b, LineKind::Data))
      ++rebuilt;
    else
      EXPECT_EQ(got.text(), l + "\n");
  }
  EXPECT_EQ(rebuilt, 0);
  for (std::size_t len : {0u, 1u, 66u, 67u, 71u, 72u, 79u}) {
    std::string l = random_code_line(rng);
    l.resize(len, '!');
    Buffer got(l);
    EXPECT_FALSE(codec::repair_line(got.b, LineKind::Data)) << len;
    EXPECT_EQ(got.text(), l + "\n");
  }
}

// The last line of a file that breaks off without its line end.
TEST(RepairLine, LineWithoutLineEnd) {
  std::mt19937 rng(4);
  const std::string sent = random_code_line(rng);
  char buf[96] = {};
  const std::string l = with_fault(sent, Change, 12, rng);
  l.copy(buf, l.size());
  ASSERT_TRUE(codec::repair_line(buf, LineKind::Data));
  EXPECT_EQ(std::string(buf), sent + "\n");
}

// The position tables must give exactly the result of the plain search, for
// rebuildable, ambiguous and hopeless lines alike.
TEST(RepairLine, SameResultAsThePlainSearch) {
  std::mt19937 rng(5);
  int agreed_true = 0;
  for (int i = 0; i < 90; ++i) {
    const LineKind kind = i % 3 == 0 ? LineKind::Data : i % 3 == 1 ? LineKind::Header : LineKind::Footer;
    std::string l = kind == LineKind::Data     ? random_code_line(rng)
                    : kind == LineKind::Header ? header_line(1 + static_cast<int>(rng() % 255), 255, "A.B",
                                                             static_cast<std::int32_t>(rng() % 8000000), 80, 80)
                                               : footer_line("A.P01", 2, static_cast<std::uint32_t>(rng()));
    const int faults = static_cast<int>(rng() % 3);  // 0: garbage of line length
    if (faults == 0) {
      l.resize(68 + rng() % 3);
      for (auto& c : l) c = static_cast<char>(codec::code_table[rng() % 216]);
    }
    for (int k = 0; k < faults; ++k)
      l = with_fault(l, static_cast<Fault>(rng() % 3), static_cast<int>(rng() % 69), rng);
    Buffer fast(l), plain(l);
    const bool a = codec::repair_line(fast.b, kind);
    const bool b = reference_repair(plain.b, kind);
    ASSERT_EQ(a, b) << i;
    EXPECT_EQ(fast.text(), plain.text()) << i;
    agreed_true += a;
  }
  EXPECT_GT(agreed_true, 10);
}

// One character dropped at the same place of many lines: some lines then
// have a second, different working line that passes the 29 check bits. Such
// a line is not rebuilt (it becomes a missing line), and no line is ever
// rebuilt into other bytes than were sent.
TEST(RepairLine, AmbiguousCodeLinesAreNotRebuilt) {
  std::mt19937 rng(6);
  int ambiguous = 0, checked_by_reference = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string sent = random_code_line(rng);
    for (Fault f : {Drop, Change}) {
      const int pos = f == Drop ? 30 : static_cast<int>(rng() % 69);
      const std::string got = with_fault(sent, f, pos, rng);
      Buffer fast(got);
      if (codec::repair_line(fast.b, LineKind::Data)) {
        ASSERT_EQ(fast.text(), sent + "\n") << i;
        continue;
      }
      // Not rebuilt: the plain search must see more than one distinct line,
      // the one that was sent among them.
      Buffer plain(got);
      int distinct = 0;
      EXPECT_FALSE(reference_repair(plain.b, LineKind::Data, &distinct));
      EXPECT_GE(distinct, 2) << i;
      EXPECT_EQ(fast.text(), got + "\n");
      ++ambiguous;
      ++checked_by_reference;
    }
  }
  EXPECT_GT(ambiguous, 0);
  EXPECT_EQ(checked_by_reference, ambiguous);
}

// A doubled character can be undone by deleting either copy, and a
// character dropped inside a run can go back at any place of the run: each
// gives one line, so these are rebuilt.
TEST(RepairLine, EqualCandidatesInARunCountOnce) {
  const std::string zeros = code_line(std::string(62, '\0'), 3);  // "!!!!..." 64 times
  ASSERT_EQ(zeros.substr(0, 64), std::string(64, '!'));
  for (int pos : {0, 10, 63}) {
    for (Fault f : {Drop, Double}) {
      std::mt19937 rng(7);
      Buffer got(with_fault(zeros, f, pos, rng));
      int distinct = 0;
      Buffer plain(got.text().substr(0, got.text().size() - 1));
      ASSERT_TRUE(reference_repair(plain.b, LineKind::Data, &distinct));
      EXPECT_EQ(distinct, 1);
      ASSERT_TRUE(codec::repair_line(got.b, LineKind::Data)) << f << " at " << pos;
      EXPECT_EQ(got.text(), zeros + "\n");
    }
  }
}

}  // namespace
