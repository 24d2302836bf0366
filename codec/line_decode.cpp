#include "codec/line_decode.h"

#include "codec/codec_internal.h"
#include "codec/line_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define CODEC_HAVE_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define CODEC_HAVE_NEON 1
#endif

namespace codec {

namespace {

constexpr std::uint8_t NOT_CODE = 255;  // decode_table's entry for a byte that is no code character

// The check characters' digits (positions 64 to 68) against both CRCs: the
// line number above the 14 low bits of the data CRC, then the 15-bit CRC.
bool checks_pass(const std::uint8_t* line, LineCrcs crcs, std::uint16_t& number) {
  const std::uint8_t d0 = decode_table[line[64]], d1 = decode_table[line[65]], d2 = decode_table[line[66]],
                     d3 = decode_table[line[67]], d4 = decode_table[line[68]];
  if (d0 == NOT_CODE || d1 == NOT_CODE || d2 == NOT_CODE || d3 == NOT_CODE || d4 == NOT_CODE) return false;
  const std::uint32_t v = d0 + 216u * d1 + 46656u * d2;
  if ((crcs.data & 0x3FFFu) != (v & 0x3FFFu)) return false;
  if ((crcs.reverse & 0x7FFFu) != d3 + 216u * d4) return false;
  number = static_cast<std::uint16_t>(v >> 14);
  return true;
}

}  // namespace

bool decode_code_line_portable(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number) {
  std::uint8_t d[DATA_CHARS];
  bool other = false;
  for (int i = 0; i < DATA_CHARS; ++i) {
    d[i] = decode_table[line[i]];
    other |= d[i] == NOT_CODE;
  }
  if (other || !checks_pass(line, line_crcs_tables(line), number)) return false;
  std::uint64_t v[16];
  for (int k = 0; k < 16; ++k) {
    const std::uint8_t* g = d + 4 * k;
    v[k] = (g[0] + 216u * g[1] + 46656u * g[2] + 10077696u * g[3]) & 0x7FFFFFFFu;
  }
  half_from_groups(v, bytes);
  half_from_groups(v + 8, bytes + 31);
  return true;
}

#ifdef CODEC_HAVE_SSE2

namespace {

inline __m128i bytes_of(int b) { return _mm_set1_epi8(static_cast<char>(b)); }

// Sixteen characters at a time: which are no code character, and the
// digits of the others. The code characters are 0x21 to 0xFC without 0x2A,
// 0x7F, 0x91 and 0x93; a digit is the character less 0x21, less one for
// every gap below it. Bytes are compared unsigned by flipping their top bit.
struct Digits {
  __m128i digits, other;
};
inline Digits digits_of(__m128i c) {
  const __m128i x = _mm_xor_si128(c, bytes_of(0x80));
  auto above = [x](int b) { return _mm_cmpgt_epi8(x, bytes_of(b ^ 0x80)); };  // all ones where c > b
  const __m128i gap1 = above(0x2A), gap2 = above(0x7F), gap3 = above(0x91), gap4 = above(0x93);
  __m128i other = _mm_or_si128(_mm_cmpgt_epi8(bytes_of(0x21 ^ 0x80), x), above(0xFC));
  other = _mm_or_si128(other, _mm_or_si128(_mm_cmpeq_epi8(c, bytes_of(0x2A)), _mm_cmpeq_epi8(c, bytes_of(0x7F))));
  other = _mm_or_si128(other, _mm_or_si128(_mm_cmpeq_epi8(c, bytes_of(0x91)), _mm_cmpeq_epi8(c, bytes_of(0x93))));
  // Each gap below adds all ones, that is takes one away.
  __m128i d = _mm_sub_epi8(c, bytes_of(0x21));
  d = _mm_add_epi8(_mm_add_epi8(d, gap1), _mm_add_epi8(gap2, _mm_add_epi8(gap3, gap4)));
  return {d, other};
}

// The values of the two groups in eight digits (as 16-bit lanes): d0 + 216
// d1 + 46656 (d2 + 216 d3) each, cut to 31 bits, as two 64-bit lanes.
inline __m128i groups_of(__m128i digits16) {
  const __m128i pairs = _mm_madd_epi16(digits16, _mm_set1_epi32(216 << 16 | 1));
  const __m128i low = _mm_and_si128(pairs, _mm_set_epi32(0, -1, 0, -1));
  const __m128i high = _mm_mul_epu32(_mm_srli_epi64(pairs, 32), _mm_set1_epi32(46656));
  return _mm_and_si128(_mm_add_epi64(low, high), _mm_set1_epi64x(0x7FFFFFFF));
}

}  // namespace

bool decode_code_line(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number) {
  alignas(16) std::uint64_t v[16];
  __m128i other = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const Digits d = digits_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * i)));
    other = _mm_or_si128(other, d.other);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(v + 4 * i), groups_of(_mm_unpacklo_epi8(d.digits, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(v + 4 * i + 2), groups_of(_mm_unpackhi_epi8(d.digits, zero)));
  }
  if (_mm_movemask_epi8(other) != 0 || !checks_pass(line, line_crcs(line), number)) return false;
  half_from_groups(v, bytes);
  half_from_groups(v + 8, bytes + 31);
  return true;
}

#elif defined(CODEC_HAVE_NEON)

// The same sixteen at a time with NEON, which every arm64 processor has:
// unsigned compares, and the groups from pairs of digits in 16-bit lanes
// (below 46656) and pairs of those in 32-bit lanes.
bool decode_code_line(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number) {
  std::uint64_t v[16];
  uint8x16_t other = vdupq_n_u8(0);
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t c = vld1q_u8(line + 16 * i);
    other = vorrq_u8(other, vorrq_u8(vcltq_u8(c, vdupq_n_u8(0x21)), vcgtq_u8(c, vdupq_n_u8(0xFC))));
    other = vorrq_u8(other, vorrq_u8(vceqq_u8(c, vdupq_n_u8(0x2A)), vceqq_u8(c, vdupq_n_u8(0x7F))));
    other = vorrq_u8(other, vorrq_u8(vceqq_u8(c, vdupq_n_u8(0x91)), vceqq_u8(c, vdupq_n_u8(0x93))));
    // Each gap below adds all ones, that is takes one away.
    uint8x16_t d = vsubq_u8(c, vdupq_n_u8(0x21));
    d = vaddq_u8(d, vaddq_u8(vcgtq_u8(c, vdupq_n_u8(0x2A)), vcgtq_u8(c, vdupq_n_u8(0x7F))));
    d = vaddq_u8(d, vaddq_u8(vcgtq_u8(c, vdupq_n_u8(0x91)), vcgtq_u8(c, vdupq_n_u8(0x93))));
    const uint16x8_t two = vreinterpretq_u16_u8(d);
    const uint16x8_t pairs = vmlaq_n_u16(vandq_u16(two, vdupq_n_u16(0xFF)), vshrq_n_u16(two, 8), 216);
    const uint32x4_t four = vreinterpretq_u32_u16(pairs);
    const uint32x4_t groups = vandq_u32(vmlaq_n_u32(vandq_u32(four, vdupq_n_u32(0xFFFF)), vshrq_n_u32(four, 16), 46656),
                                        vdupq_n_u32(0x7FFFFFFF));
    vst1q_u64(v + 4 * i, vmovl_u32(vget_low_u32(groups)));
    vst1q_u64(v + 4 * i + 2, vmovl_high_u32(groups));
  }
  if (vmaxvq_u8(other) != 0 || !checks_pass(line, line_crcs(line), number)) return false;
  half_from_groups(v, bytes);
  half_from_groups(v + 8, bytes + 31);
  return true;
}

#else

bool decode_code_line(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number) {
  return decode_code_line_portable(line, bytes, number);
}

#endif

}  // namespace codec
