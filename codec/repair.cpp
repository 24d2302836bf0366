// Line repair: one lost, changed or added character.
//
// The codec CRC is linear, so the 15-bit check of a working line is the XOR
// of one table entry per position, and the entry of the character at a
// position is a linear map of its byte. Prefix and suffix sums carried from
// one position to the next give the entry a candidate must have; an inverse
// of that map per position names the byte (or the two bytes) with that
// entry, so each position costs a few lookups instead of a scan of the
// alphabet. Only a byte that passes the 15-bit check is built into a line
// and given the full checks.
//
// The search runs to the end: a line is rebuilt only when exactly one
// distinct working line passes, since a second one that passes the 29 check
// bits is as likely to be the line that was sent.
#include "codec/repair.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/line_format.h"

namespace codec {

namespace {

constexpr int CHECKED = LINE_CHARS - 2;  // positions 0..66 carry the 15-bit CRC

using Row = const std::uint16_t*;
inline Row row(int k) { return crc_shift_table[k]; }

// Per position p: a byte whose masked entry (row(p)[b] & 0x7FFF) is t is
// low[p][t & 0xFF] ^ high[p][t >> 8], when t has one at all; the masked map
// loses at most one dimension, and then `kernel[p]` is the non-zero byte
// with entry 0, so b ^ kernel[p] has the same entry. Constant data.
struct Inverse {
  std::uint8_t low[CHECKED][256];
  std::uint8_t high[CHECKED][128];
  std::uint8_t kernel[CHECKED];
};

constexpr Inverse make_inverse() {
  Inverse inv{};
  for (int p = 0; p < CHECKED; ++p) {
    // Echelon basis of the eight column vectors (the entries of the single
    // bits), each with the bytes that sum to it; a vector that reduces to
    // zero is the kernel.
    std::uint16_t vec[8] = {};
    std::uint8_t comb[8] = {};
    int pivot[8] = {};
    int rank = 0;
    for (int i = 0; i < 8; ++i) {
      // The CRC of the byte 1 << i followed by p zero bytes.
      auto v = static_cast<std::uint16_t>(1u << i);
      for (int k = 0; k < p; ++k) v = crc_step(v, 0);
      v &= 0x7FFF;
      auto c = static_cast<std::uint8_t>(1u << i);
      for (int j = 0; j < rank; ++j)
        if (v >> pivot[j] & 1) {
          v = static_cast<std::uint16_t>(v ^ vec[j]);
          c = static_cast<std::uint8_t>(c ^ comb[j]);
        }
      if (v == 0) {
        inv.kernel[p] = c;
        continue;
      }
      vec[rank] = v;
      comb[rank] = c;
      int top = 15;
      while (!(v >> top & 1)) --top;
      pivot[rank] = top;
      ++rank;
    }
    // Reducing t by the basis in order is linear in t, so it is tabled by
    // the low and the high bits of t separately.
    auto reduce = [&](std::uint16_t t) {
      std::uint8_t c = 0;
      for (int j = 0; j < rank; ++j)
        if (t >> pivot[j] & 1) {
          t = static_cast<std::uint16_t>(t ^ vec[j]);
          c = static_cast<std::uint8_t>(c ^ comb[j]);
        }
      return c;
    };
    for (int t = 0; t < 256; ++t) inv.low[p][t] = reduce(static_cast<std::uint16_t>(t));
    for (int t = 0; t < 128; ++t) inv.high[p][t] = reduce(static_cast<std::uint16_t>(t << 8));
  }
  return inv;
}
constexpr Inverse g_inverse = make_inverse();

// The candidate bytes of code lines, and of header and footer lines: these
// may have lost a blank, which stands in for the last code character there.
struct Members {
  std::uint8_t data[256], text[256];
};
constexpr Members make_members() {
  Members m{};
  for (int c = 0; c < 256; ++c) m.data[c] = m.text[c] = decode_table[c] != 255;
  m.text[code_table[215]] = 0;
  m.text[static_cast<std::uint8_t>(' ')] = 1;
  return m;
}
constexpr Members g_members = make_members();

// The candidate bytes at position p whose masked entry is `want`: at most two.
inline int candidates(int p, std::uint16_t want, std::uint8_t out[2]) {
  const auto b = static_cast<std::uint8_t>(g_inverse.low[p][want & 0xFF] ^ g_inverse.high[p][want >> 8]);
  if ((row(p)[b] & 0x7FFF) != want) return 0;
  out[0] = b;
  if (!g_inverse.kernel[p]) return 1;
  out[1] = static_cast<std::uint8_t>(b ^ g_inverse.kernel[p]);
  return 2;
}

// The checks that a rebuilt line must pass besides its 15-bit CRC.
bool kind_checks(std::uint8_t* w, LineKind kind) {
  if (kind == LineKind::Data) {
    std::uint16_t crc14, number;
    get_line_crc14(reinterpret_cast<const char*>(w), crc14, number);
    return (data_crc(w) & 0x3FFF) == crc14;
  }
  return header_check(reinterpret_cast<char*>(w), 0) == 1;
}

// The working lines that pass every check, as far as they matter. A code
// line needs exactly one distinct passing line; a header or footer, whose
// fields the decoder checks against the first part, takes the first in the
// order of the plain search (positions downwards, candidates in code order).
class Passing {
 public:
  Passing(LineKind kind, const std::uint8_t* alphabet_member) : kind_(kind), member_(alphabet_member) {}

  bool member(std::uint8_t b) const { return member_[b] != 0; }
  // Position in the candidate order (the code order; the blank stands last).
  int order(std::uint8_t b) const { return b == ' ' ? 215 : decode_table[b]; }
  // True when no later working line can change the result.
  bool done() const { return count_ > 1 || (count_ == 1 && kind_ != LineKind::Data); }

  // Gives the working line w (69 characters; w[69] is free) the full checks.
  void offer(std::uint8_t* w) {
    w[LINE_CHARS] = 0;
    const auto* c = reinterpret_cast<const char*>(w);
    if ((reverse_crc67(w) & 0x7FFF) != get_line_crc15(c) || !kind_checks(w, kind_)) return;
    if (count_ == 0) {
      std::memcpy(line_, w, LINE_CHARS);
      count_ = 1;
    } else if (std::memcmp(line_, w, LINE_CHARS) != 0) {
      count_ = 2;
    }
  }
  bool result(char* line) const {
    if (count_ != 1) return false;
    std::memcpy(line, line_, LINE_CHARS);
    line[LINE_CHARS] = '\n';
    line[LINE_CHARS + 1] = 0;
    return true;
  }

 private:
  LineKind kind_;
  const std::uint8_t* member_;
  int count_ = 0;
  std::uint8_t line_[LINE_CHARS];
};

inline int ordered(const Passing& passing, int k, std::uint8_t cand[2]) {
  if (k == 2 && passing.member(cand[1]) &&
      (!passing.member(cand[0]) || passing.order(cand[1]) < passing.order(cand[0])))
    std::swap(cand[0], cand[1]);
  return k;
}

}  // namespace

bool repair_line(char* line, LineKind kind) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(line);
  std::size_t n = std::strlen(line);
  // A line that ends the file without its line end is taken as if it had one.
  if (n > 0 && b[n - 1] == '\n') --n;
  if (n < LINE_CHARS - 1 || n > LINE_CHARS + 1) return false;

  Passing passing(kind, kind == LineKind::Data ? g_members.data : g_members.text);

  const std::uint16_t stored = static_cast<std::uint16_t>(decode_table[b[n - 1]] * 216 + decode_table[b[n - 2]]);
  std::uint8_t w[LINE_CHARS + 2];
  std::uint8_t cand[2];

  if (n == LINE_CHARS) {
    // One character wrong: position p replaced, from 68 down to 0.
    std::uint16_t all = 0;
    for (int i = 0; i < CHECKED; ++i) all ^= row(i)[b[i]];
    // In the 15-bit CRC characters themselves, the value over 0..66 names
    // the one character that fits beside the other.
    const std::uint16_t value = all & 0x7FFF;
    for (int p : {LINE_CHARS - 1, LINE_CHARS - 2}) {
      const int digit = p == LINE_CHARS - 2 ? value % 216 : value / 216;
      const std::uint8_t c = code_table[digit];
      if (passing.done() || !passing.member(c)) continue;
      std::memcpy(w, b, LINE_CHARS);
      w[p] = c;
      passing.offer(w);
    }
    if (stored > 0x7FFF) return passing.result(line);
    for (int p = CHECKED - 1; p >= 0 && !passing.done(); --p) {
      const auto want = static_cast<std::uint16_t>((all ^ row(p)[b[p]] ^ stored) & 0x7FFF);
      const int k = ordered(passing, candidates(p, want, cand), cand);
      for (int i = 0; i < k && !passing.done(); ++i) {
        if (!passing.member(cand[i])) continue;
        std::memcpy(w, b, LINE_CHARS);
        w[p] = cand[i];
        passing.offer(w);
      }
    }
    return passing.result(line);
  }

  // Above 15 bits no working line of the other faults can match.
  if (stored > 0x7FFF) return false;

  if (n == LINE_CHARS - 1) {
    // One character lost: a candidate inserted before position p. The
    // received characters p.. move one place up.
    std::uint16_t prefix = 0;  // positions 0..p-1, unmoved
    for (int i = 0; i < CHECKED; ++i) prefix ^= row(i)[b[i]];
    std::uint16_t suffix = 0;  // received p..65 at working places p+1..66
    for (int p = CHECKED - 1; p >= 0 && !passing.done(); --p) {
      prefix ^= row(p)[b[p]];
      if (p < CHECKED - 1) suffix ^= row(p + 1)[b[p]];
      const auto want = static_cast<std::uint16_t>((prefix ^ suffix ^ stored) & 0x7FFF);
      const int k = ordered(passing, candidates(p, want, cand), cand);
      for (int i = 0; i < k && !passing.done(); ++i) {
        // Put in front of the same character, it gives the line already
        // tried one place up.
        if (!passing.member(cand[i]) || (p < CHECKED - 1 && cand[i] == b[p])) continue;
        std::memcpy(w, b, static_cast<std::size_t>(p));
        w[p] = cand[i];
        std::memcpy(w + p + 1, b + p, static_cast<std::size_t>(LINE_CHARS - 1 - p));
        passing.offer(w);
      }
    }
    return passing.result(line);
  }

  // One character too many: received character d = 67 down to 0 deleted.
  std::uint16_t prefix = 0;  // received 0..d-1
  for (int i = 0; i < CHECKED; ++i) prefix ^= row(i)[b[i]];
  std::uint16_t suffix = 0;  // received d+1..67 at working places d..66
  for (int d = CHECKED; d >= 0 && !passing.done(); --d) {
    if (d < CHECKED) {
      prefix ^= row(d)[b[d]];
      suffix ^= row(d)[b[d + 1]];
    }
    // Deleting one of two equal neighbours gives the line already tried.
    if (((prefix ^ suffix) & 0x7FFF) != stored || (d < CHECKED && b[d] == b[d + 1])) continue;
    std::memcpy(w, b, static_cast<std::size_t>(d));
    std::memcpy(w + d, b + d + 1, static_cast<std::size_t>(LINE_CHARS - d));
    passing.offer(w);
  }
  return passing.result(line);
}

}  // namespace codec
