// Line repair: one lost, changed or added character.
//
// The codec CRC is linear, so the 15-bit check of a working line is the XOR
// of one table entry per position. Prefix and suffix sums carried from one
// position to the next make every candidate cost one lookup; only the rare
// candidate that passes the 15-bit check is built and given the full checks.
#include "codec/repair.h"

#include <cstdint>
#include <cstring>

#include "codec/line_format.h"

namespace codec {

namespace {

constexpr int CHECKED = LINE_CHARS - 2;  // positions 0..66 carry the 15-bit CRC

using Row = const std::uint16_t*;
inline Row row(int k) { return crc_shift_table[k]; }

// The checks that a rebuilt line must pass besides its 15-bit CRC.
bool kind_checks(std::uint8_t* w, LineKind kind) {
  if (kind == LineKind::Data) {
    std::uint16_t crc14, number;
    get_line_crc14(reinterpret_cast<const char*>(w), crc14, number);
    return (data_crc(w) & 0x3FFF) == crc14;
  }
  return header_check(reinterpret_cast<char*>(w), 0) == 1;
}

bool accept(std::uint8_t* w, LineKind kind, std::uint16_t stored, char* line) {
  w[LINE_CHARS] = 0;
  if ((reverse_crc67(w) & 0x7FFF) != stored || !kind_checks(w, kind)) return false;
  std::memcpy(line, w, LINE_CHARS);
  line[LINE_CHARS] = '\n';
  line[LINE_CHARS + 1] = 0;
  return true;
}

}  // namespace

bool repair_line(char* line, LineKind kind) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(line);
  std::size_t n = std::strlen(line);
  // A line that ends the file without its line end is taken as if it had one.
  if (n > 0 && b[n - 1] == '\n') --n;
  if (n < LINE_CHARS - 1 || n > LINE_CHARS + 1) return false;

  // Header and footer lines may have lost a blank: it stands in for the last
  // code character while they are repaired.
  std::uint8_t alphabet[216];
  std::memcpy(alphabet, code_table, sizeof alphabet);
  if (kind != LineKind::Data) alphabet[215] = ' ';

  const std::uint16_t stored =
      static_cast<std::uint16_t>(decode_table[b[n - 1]] * 216 + decode_table[b[n - 2]]);
  // Above 15 bits no working line can match.
  if (stored > 0x7FFF) return false;

  std::uint8_t w[LINE_CHARS + 2];

  if (n == LINE_CHARS) {
    // One character wrong: position p replaced.
    std::uint16_t all = 0;
    for (int i = 0; i < CHECKED; ++i) all ^= row(i)[b[i]];
    for (int p = CHECKED - 1; p >= 0; --p) {
      const Row r = row(p);
      const std::uint16_t want = (all ^ r[b[p]] ^ stored) & 0x7FFF;
      for (int k = 0; k < 216; ++k) {
        if ((r[alphabet[k]] & 0x7FFF) != want) continue;
        std::memcpy(w, b, LINE_CHARS);
        w[p] = alphabet[k];
        if (accept(w, kind, stored, line)) return true;
      }
    }
    return false;
  }

  if (n == LINE_CHARS - 1) {
    // One character lost: a candidate inserted before position p. The
    // received characters p.. move one place up.
    std::uint16_t prefix = 0;  // positions 0..p-1, unmoved
    for (int i = 0; i < CHECKED; ++i) prefix ^= row(i)[b[i]];
    std::uint16_t suffix = 0;  // received p..65 at working places p+1..66
    for (int p = CHECKED - 1; p >= 0; --p) {
      prefix ^= row(p)[b[p]];
      if (p < CHECKED - 1) suffix ^= row(p + 1)[b[p]];
      const Row r = row(p);
      const std::uint16_t want = (prefix ^ suffix ^ stored) & 0x7FFF;
      for (int k = 0; k < 216; ++k) {
        if ((r[alphabet[k]] & 0x7FFF) != want) continue;
        std::memcpy(w, b, static_cast<std::size_t>(p));
        w[p] = alphabet[k];
        std::memcpy(w + p + 1, b + p, static_cast<std::size_t>(LINE_CHARS - 1 - p));
        if (accept(w, kind, stored, line)) return true;
      }
    }
    return false;
  }

  // One character too many: received character d = 67 down to 0 deleted.
  std::uint16_t prefix = 0;  // received 0..d-1
  for (int i = 0; i < CHECKED; ++i) prefix ^= row(i)[b[i]];
  std::uint16_t suffix = 0;  // received d+1..67 at working places d..66
  for (int d = CHECKED; d >= 0; --d) {
    if (d < CHECKED) {
      prefix ^= row(d)[b[d]];
      suffix ^= row(d)[b[d + 1]];
    }
    if (((prefix ^ suffix) & 0x7FFF) != stored) continue;
    std::memcpy(w, b, static_cast<std::size_t>(d));
    std::memcpy(w + d, b + d + 1, static_cast<std::size_t>(LINE_CHARS - d));
    if (accept(w, kind, stored, line)) return true;
  }
  return false;
}

}  // namespace codec
