// The terminal's input decoding when the program reads slower than the
// bytes arrive: nothing is lost, nothing is reordered, and a sequence that
// waited for room in the key buffer is still read as one key.
#include "platform/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/pc.h"

namespace {

struct Station {
  pc::KeyBuffer keys;
  pc::MouseDriver mouse;
  terminal::InputDecoder in{keys, mouse};
  Station() { in.set_utf8(true); }
  void take(const std::string& bytes) { in.take(bytes.data(), bytes.size()); }
  // What the program reads, one key at a time, decoding after each as the
  // backend does whenever the program looks for a key.
  std::vector<std::uint16_t> read_all() {
    std::vector<std::uint16_t> got;
    in.decode();
    while (!keys.empty()) {
      got.push_back(keys.pop());
      in.decode();
    }
    return got;
  }
};

std::vector<std::uint16_t> codes_of(const std::string& text) {
  std::vector<std::uint16_t> v;
  for (unsigned char c : text) v.push_back(c == '\r' ? 0x1C0D : pc::key_of_char(c));
  return v;
}

struct BurstCase {
  const char* name;
  std::string bytes;
  std::vector<std::uint16_t> keys;
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, ArrivesWholeAndInOrder) {
  Station s;
  s.take(GetParam().bytes);
  s.in.decode();
  // The buffer holds 15 keys; the rest waits undecoded.
  EXPECT_TRUE(s.keys.full());
  EXPECT_EQ(s.read_all(), GetParam().keys);
  EXPECT_EQ(s.in.pending(), 0u);
}

std::vector<std::uint16_t> concat(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kPath39 = "/home/ham/station/tsthwin/files/prog.zi";
INSTANTIATE_TEST_SUITE_P(
    Pastes, Burst,
    ::testing::Values(BurstCase{"ThirtyNineCharacters", kPath39, codes_of(kPath39)},
                      BurstCase{"PathAndEnter", "D:\\HAM\\STATIONS\\DL1ABC\\PROGRAMS\\TSTHWIN1\r",
                                codes_of("D:\\HAM\\STATIONS\\DL1ABC\\PROGRAMS\\TSTHWIN1\r")},
                      // Escape sequences past the fifteenth key stay whole: Up, F10, Down.
                      BurstCase{"SequencesAfterTheFullBuffer", "abcdefghijklmno\x1b[A\x1b[21~\x1bOBxyz",
                                concat(concat(codes_of("abcdefghijklmno"), {0x48E0, 0x4400, 0x50E0}), codes_of("xyz"))},
                      // Code page 437 letters typed as UTF-8 behind the full buffer.
                      BurstCase{"Utf8AfterTheFullBuffer", "0123456789abcde\xc3\xa9\xc3\xa9",
                                concat(codes_of("0123456789abcde"), {0x0082, 0x0082})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HeldInput, AnEscapeThatWaitedForRoomStillWaitsForTheRestOfItsSequence) {
  Station s;
  s.take(std::string("abcdefghijklmno") + "\x1b");
  s.in.decode();
  ASSERT_TRUE(s.keys.full());
  // Longer than a lone Esc waits, but the Esc could not be looked at yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * terminal::kEscWaitMs));
  s.keys.pop();
  s.in.decode();
  EXPECT_EQ(s.in.pending(), 1u);  // still the start of a sequence
  s.take("[B");
  s.in.decode();
  std::vector<std::uint16_t> rest;
  while (!s.keys.empty()) rest.push_back(s.keys.pop());
  EXPECT_EQ(rest, concat(codes_of("bcdefghijklmno"), {0x50E0}));
}

TEST(HeldInput, ALoneEscapeBehindTheFullBufferIsStillEsc) {
  Station s;
  s.take(std::string("abcdefghijklmno") + "\x1b");
  s.in.decode();
  while (!s.keys.empty()) s.keys.pop();
  s.in.decode();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * terminal::kEscWaitMs));
  s.in.decode();
  ASSERT_FALSE(s.keys.empty());
  EXPECT_EQ(s.keys.pop(), 0x011B);
}

}  // namespace
