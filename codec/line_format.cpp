#include "codec/line_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CODEC_HAVE_CLMUL 1
#endif

namespace codec {

namespace {

constexpr CrcShiftTable make_shift_table() {
  CrcShiftTable t{};
  for (int b = 0; b < 256; ++b) {
    std::uint16_t crc = crc_step(0, static_cast<std::uint8_t>(b));
    for (int k = 0; k < LINE_CHARS - 2; ++k) {
      t.rows[k][b] = crc;
      crc = crc_step(crc, 0);
    }
  }
  return t;
}

}  // namespace

constexpr CrcShiftTable crc_shift = make_shift_table();

namespace {

// The tables built on the shift table.
struct LineTables {
  // Two code characters for every value below 216 * 216, low digit first.
  // It stands first: the pair table after it then does not start a multiple
  // of 4 KiB away from it, where the two would compete for the same cache
  // sets (5% of the time of a code line).
  std::uint8_t pair_chars[216 * 216][2];
  // For the data characters of a code line, both line CRCs at once: the
  // forward CRC's entry in the low half, the reverse CRC's in the high half.
  std::uint32_t crc_pair[DATA_CHARS][256];
  // x^(64 (7 - j)) mod P for j = 0..6; [7] is x^64 mod P (the CRC of 0x01
  // and 8k zero bytes is x^(8k) mod P).
  std::uint64_t fold[8];
  // x^(64 j) mod P for j = 0..7, for the reverse CRC.
  std::uint64_t reverse_fold[8];
  // The weight of each word of the data characters read big-endian, for
  // the forward CRC: fold[0..6], and 1 for the last word.
  std::uint64_t forward_fold[8];
};

constexpr LineTables make_line_tables() {
  LineTables t{};
  for (int p = 0; p < DATA_CHARS; ++p)
    for (int b = 0; b < 256; ++b)
      t.crc_pair[p][b] = crc_shift.rows[DATA_CHARS - 1 - p][b] | static_cast<std::uint32_t>(crc_shift.rows[p][b]) << 16;
  for (int v = 0; v < 216 * 216; ++v) {
    t.pair_chars[v][0] = code_table[v % 216];
    t.pair_chars[v][1] = code_table[v / 216];
  }
  for (int j = 0; j < 8; ++j) {
    const int zeros = j < 7 ? 8 * (7 - j) : 8;
    std::uint16_t crc = crc_step(0, 1);
    for (int i = 0; i < zeros; ++i) crc = crc_step(crc, 0);
    t.fold[j] = crc;
    t.reverse_fold[j] = crc_shift.rows[8 * j][1];
  }
  for (int j = 0; j < 8; ++j) t.forward_fold[j] = j < 7 ? t.fold[j] : 1;
  return t;
}

constexpr LineTables kLine = make_line_tables();

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

#ifdef CODEC_HAVE_CLMUL
// The CRC of a text is the remainder of the text read as one polynomial, so
// the 64 data characters can be folded as eight 64-bit words by carry-less
// multiplication: word j weighted by its power of x mod P, the 80-bit sum
// reduced to 64 bits through x^64 mod P and then through the position
// tables.
const bool g_use_clmul = [] {
  __builtin_cpu_init();  // this runs before the constructors that would call it
  return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
}();

#define CODEC_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// The sum of the products, reduced to the 16-bit remainder.
CODEC_CLMUL_TARGET inline std::uint16_t reduce(__m128i acc) {
  std::uint64_t low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc));
  const __m128i h =
      _mm_clmulepi64_si128(_mm_srli_si128(acc, 8), _mm_cvtsi64_si128(static_cast<long long>(kLine.fold[7])), 0x00);
  low ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(h));
  std::uint16_t crc = 0;
  for (int k = 0; k < 8; ++k) crc ^= crc_shift.rows[k][(low >> (8 * k)) & 0xFF];
  return crc;
}

// Words i and i + 1 of the data characters times their weights.
CODEC_CLMUL_TARGET inline __m128i fold_pair(__m128i words, const std::uint64_t* weights) {
  const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
  return _mm_xor_si128(_mm_clmulepi64_si128(words, k, 0x00), _mm_clmulepi64_si128(words, k, 0x11));
}

// Forward, the data characters are read as big-endian words (character 0
// highest); the reverse CRC weights the character at position p by x^(8p),
// so it reads them as little-endian words. Both from the same loads.
struct DataCrcs {
  std::uint16_t forward, reverse;
};
CODEC_CLMUL_TARGET inline DataCrcs data_crcs_clmul(const std::uint8_t* line) {
  const __m128i swap = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  __m128i f = _mm_setzero_si128(), r = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i le = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * i));
    f = _mm_xor_si128(f, fold_pair(_mm_shuffle_epi8(le, swap), kLine.forward_fold + 2 * i));
    r = _mm_xor_si128(r, fold_pair(le, kLine.reverse_fold + 2 * i));
  }
  return {reduce(f), reduce(r)};
}

// The three line-check characters follow the data in the reverse CRC.
inline std::uint16_t add_check_chars(std::uint16_t reverse, const std::uint8_t* line) {
  return static_cast<std::uint16_t>(reverse ^ crc_shift.rows[64][line[64]] ^ crc_shift.rows[65][line[65]] ^
                                    crc_shift.rows[66][line[66]]);
}

CODEC_CLMUL_TARGET std::uint16_t data_crc_clmul(const std::uint8_t* line) { return data_crcs_clmul(line).forward; }

CODEC_CLMUL_TARGET std::uint16_t reverse_crc67_clmul(const std::uint8_t* line) {
  return add_check_chars(data_crcs_clmul(line).reverse, line);
}

CODEC_CLMUL_TARGET LineCrcs line_crcs_clmul(const std::uint8_t* line) {
  const DataCrcs crcs = data_crcs_clmul(line);
  return {crcs.forward, add_check_chars(crcs.reverse, line)};
}
#endif

// Both CRCs of the data characters from one table: the forward one in the
// low half, the reverse one (without the check characters) in the high half.
inline std::uint32_t data_crc_pair(const std::uint8_t* line) {
  std::uint32_t both = 0;
#pragma GCC unroll 64
  for (int p = 0; p < DATA_CHARS; ++p) both ^= kLine.crc_pair[p][line[p]];
  return both;
}

[[gnu::always_inline]] inline void put_group(std::uint32_t v, std::uint8_t* chars) {
  const std::uint32_t low = v % 46656, high = v / 46656;
  std::memcpy(chars, kLine.pair_chars[low], 2);
  std::memcpy(chars + 2, kLine.pair_chars[high], 2);
}

// The 31 bytes as one 248-bit number, cut into eight 31-bit values from the
// top. The half is read as four 64-bit words, the last one (bytes 24 to 30)
// with a zero byte below it; value k starts 31k bits from the top, so every
// cut lies at a fixed place.
void pack_half(const std::uint8_t* bytes, std::uint8_t* chars) {
  const std::uint64_t w0 = load_be64(bytes), w1 = load_be64(bytes + 8), w2 = load_be64(bytes + 16),
                      w3 = load_be64(bytes + 23) << 8;
  constexpr std::uint64_t m = 0x7FFFFFFF;
  put_group(static_cast<std::uint32_t>((w0 >> 33) & m), chars);                      // bits 0..30
  put_group(static_cast<std::uint32_t>((w0 >> 2) & m), chars + 4);                   // 31..61
  put_group(static_cast<std::uint32_t>(((w0 << 29) | (w1 >> 35)) & m), chars + 8);   // 62..92
  put_group(static_cast<std::uint32_t>((w1 >> 4) & m), chars + 12);                  // 93..123
  put_group(static_cast<std::uint32_t>(((w1 << 27) | (w2 >> 37)) & m), chars + 16);  // 124..154
  put_group(static_cast<std::uint32_t>((w2 >> 6) & m), chars + 20);                  // 155..185
  put_group(static_cast<std::uint32_t>(((w2 << 25) | (w3 >> 39)) & m), chars + 24);  // 186..216
  put_group(static_cast<std::uint32_t>((w3 >> 8) & m), chars + 28);                  // 217..247
}

void unpack_half(const std::uint8_t* chars, std::uint8_t* bytes) {
  std::uint64_t v[8];
  for (int k = 0; k < 8; ++k, chars += 4)
    v[k] = (decode_table[chars[0]] + 216u * decode_table[chars[1]] + 46656u * decode_table[chars[2]] +
            10077696u * decode_table[chars[3]]) &
           0x7FFFFFFFu;
  half_from_groups(v, bytes);
}

}  // namespace

std::uint16_t data_crc_tables(const std::uint8_t* line) {
  std::uint16_t crc = 0;
  for (int p = 0; p < DATA_CHARS; ++p) crc ^= crc_shift.rows[DATA_CHARS - 1 - p][line[p]];
  return crc;
}

std::uint16_t reverse_crc67_tables(const std::uint8_t* line) {
  std::uint16_t crc = 0;
  for (int p = 0; p < LINE_CHARS - 2; ++p) crc ^= crc_shift.rows[p][line[p]];
  return crc;
}

std::uint16_t data_crc(const std::uint8_t* line) {
#ifdef CODEC_HAVE_CLMUL
  if (g_use_clmul) return data_crc_clmul(line);
#endif
  return data_crc_tables(line);
}

std::uint16_t reverse_crc67(const std::uint8_t* line) {
#ifdef CODEC_HAVE_CLMUL
  if (g_use_clmul) return reverse_crc67_clmul(line);
#endif
  return reverse_crc67_tables(line);
}

LineCrcs line_crcs(const std::uint8_t* line) {
#ifdef CODEC_HAVE_CLMUL
  if (g_use_clmul) return line_crcs_clmul(line);
#endif
  return line_crcs_tables(line);
}

LineCrcs line_crcs_tables(const std::uint8_t* line) {
  const std::uint32_t both = data_crc_pair(line);
  auto reverse = static_cast<std::uint16_t>(both >> 16);
  for (int p = DATA_CHARS; p < LINE_CHARS - 2; ++p) reverse ^= crc_shift.rows[p][line[p]];
  return {static_cast<std::uint16_t>(both), reverse};
}

void pack_line(const std::uint8_t* bytes, std::uint8_t* chars) {
  pack_half(bytes, chars);
  pack_half(bytes + 31, chars + 32);
}

void unpack_line(const std::uint8_t* chars, std::uint8_t* bytes) {
  unpack_half(chars, bytes);
  unpack_half(chars + 32, bytes + 31);
}

void add_line_check(std::uint8_t* line, int line_number) {
  const std::uint32_t v = (static_cast<std::uint32_t>(line_number & 0x1FF) << 14) | (data_crc(line) & 0x3FFFu);
  line[64] = code_table[v % 216];
  line[65] = code_table[(v / 216) % 216];
  line[66] = code_table[v / 46656];
}

namespace {
void put_crc15(std::uint8_t* line, std::uint16_t reverse_crc) {
  const std::uint16_t w = reverse_crc & 0x7FFF;
  line[67] = code_table[w % 216];
  line[68] = code_table[w / 216];
  line[69] = 0;
}
}  // namespace

#ifdef CODEC_HAVE_CLMUL
namespace {
// Both CRCs of a code line from one pass over its data characters.
CODEC_CLMUL_TARGET void add_checks_clmul(std::uint8_t* line, int line_number) {
  const DataCrcs crcs = data_crcs_clmul(line);
  const std::uint32_t v = (static_cast<std::uint32_t>(line_number & 0x1FF) << 14) | (crcs.forward & 0x3FFFu);
  line[64] = code_table[v % 216];
  line[65] = code_table[(v / 216) % 216];
  line[66] = code_table[v / 46656];
  put_crc15(line, add_check_chars(crcs.reverse, line));
}
}  // namespace
#endif

void build_code_line(const std::uint8_t* bytes, int line_number, std::uint8_t* line) {
  pack_line(bytes, line);
#ifdef CODEC_HAVE_CLMUL
  if (g_use_clmul) {
    add_checks_clmul(line, line_number);
    return;
  }
#endif
  const std::uint32_t both = data_crc_pair(line);
  const std::uint32_t v = (static_cast<std::uint32_t>(line_number & 0x1FF) << 14) | (both & 0x3FFFu);
  line[64] = code_table[v % 216];
  line[65] = code_table[(v / 216) % 216];
  line[66] = code_table[v / 46656];
  std::uint16_t rev = static_cast<std::uint16_t>(both >> 16);
  for (int p = DATA_CHARS; p < LINE_CHARS - 2; ++p) rev ^= crc_shift.rows[p][line[p]];
  put_crc15(line, rev);
}

#ifdef CODEC_HAVE_CLMUL
namespace {
// Four lines at a time, stage by stage: the end of one line's checks waits
// on a chain of lookups, and the other lines' work fills that wait.
CODEC_CLMUL_TARGET void build_four_clmul(const std::uint8_t* bytes, int first_number, std::uint8_t* out,
                                         std::size_t stride) {
  DataCrcs crcs[4];
  for (int k = 0; k < 4; ++k) pack_line(bytes + k * LINE_BYTES, out + k * stride);
  for (int k = 0; k < 4; ++k) crcs[k] = data_crcs_clmul(out + k * stride);
  for (int k = 0; k < 4; ++k) {
    std::uint8_t* line = out + k * stride;
    const std::uint32_t v =
        (static_cast<std::uint32_t>((first_number + k) & 0x1FF) << 14) | (crcs[k].forward & 0x3FFFu);
    line[64] = code_table[v % 216];
    line[65] = code_table[(v / 216) % 216];
    line[66] = code_table[v / 46656];
    put_crc15(line, add_check_chars(crcs[k].reverse, line));
  }
}
}  // namespace
#endif

void build_code_lines(const std::uint8_t* bytes, int count, int first_number, std::uint8_t* out, std::size_t stride) {
  int k = 0;
#ifdef CODEC_HAVE_CLMUL
  if (g_use_clmul)
    for (; k + 4 <= count; k += 4) build_four_clmul(bytes + k * LINE_BYTES, first_number + k, out + k * stride, stride);
#endif
  for (; k < count; ++k) build_code_line(bytes + k * LINE_BYTES, first_number + k, out + k * stride);
}

void add_line_crc15(char* line) {
  auto* l = reinterpret_cast<std::uint8_t*>(line);
  put_crc15(l, reverse_crc67(l));
}

std::uint16_t get_line_crc15(const char* line) {
  const auto* l = reinterpret_cast<const std::uint8_t*>(line);
  return static_cast<std::uint16_t>(decode_table[l[68]] * 216 + decode_table[l[67]]);
}

void get_line_crc14(const char* line, std::uint16_t& crc, std::uint16_t& line_number) {
  const auto* l = reinterpret_cast<const std::uint8_t*>(line);
  const std::uint32_t v = decode_table[l[66]] * 46656u + decode_table[l[65]] * 216u + decode_table[l[64]];
  crc = static_cast<std::uint16_t>(v & 0x3FFF);
  line_number = static_cast<std::uint16_t>(v >> 14);
}

int header_check(char* line, int write) {
  auto* l = reinterpret_cast<std::uint8_t*>(line);
  // The line is zero-terminated; the pair must lie before the terminator.
  int p = -1;
  for (int i = 0; l[i] && l[i + 1]; ++i) {
    if (l[i] == 0xB0 && l[i + 1] == 0xB1) {
      p = i;
      break;
    }
  }
  if (p < 0) return 0;
  // The CRC runs through the mark byte at p+3; a short line has no room for it.
  if (!l[p + 2] || !l[p + 3]) return 0;
  const std::uint16_t crc = crc16(l, static_cast<std::size_t>(p + 4));
  const int value = crc % 216;
  if (write) {
    l[p + 4] = code_table[value];
    return value;
  }
  return decode_table[l[p + 4]] == value ? 1 : 0;
}

bool code_line_ok(const std::uint8_t* line) {
  std::uint16_t crc14, number;
  get_line_crc14(reinterpret_cast<const char*>(line), crc14, number);
  const LineCrcs crcs = line_crcs(line);
  if ((crcs.data & 0x3FFF) != crc14) return false;
  return (crcs.reverse & 0x7FFF) == get_line_crc15(reinterpret_cast<const char*>(line));
}

void complete_line(char* line) {
  line[69] = 0;
  header_check(line, 1);
  add_line_crc15(line);
}

void build_header_line(char* line, int part, int parts, std::string_view header_name, std::int32_t length,
                       int chars_in_part, int lines_per_part, std::uint8_t mark) {
  char name[13];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(header_name.size() > 12 ? 12 : header_name.size()),
                header_name.data());
  char text[80];
  std::snprintf(text, sizeof text, " go_7+. %03d of %03d %-12s %07ld %04X %03X (7PLUS v2.0) ", part, parts, name,
                static_cast<long>(length), static_cast<unsigned>(chars_in_part), static_cast<unsigned>(lines_per_part));
  std::memcpy(line, text, 62);
  line[62] = static_cast<char>(0xB0);
  line[63] = static_cast<char>(0xB1);
  line[64] = static_cast<char>(0xB2);
  line[65] = static_cast<char>(mark);
  line[66] = line[67] = line[68] = ' ';
  complete_line(line);
}

void build_footer_line(char* line, std::string_view part_file_upper, int parts, std::uint32_t timestamp) {
  char text[96];
  const int n = static_cast<int>(part_file_upper.size());
  if (parts > 1)
    std::snprintf(text, sizeof text, " stop_7+. (%.*s/%02X) [%lX]", n, part_file_upper.data(), parts,
                  static_cast<unsigned long>(timestamp));
  else
    std::snprintf(text, sizeof text, " stop_7+. (%.*s) [%lX]", n, part_file_upper.data(),
                  static_cast<unsigned long>(timestamp));
  std::memset(line, ' ', 62);
  std::memcpy(line, text, std::min<std::size_t>(std::strlen(text), 62));
  line[62] = static_cast<char>(0xB0);
  line[63] = static_cast<char>(0xB1);
  line[64] = static_cast<char>(0xB2);
  line[65] = static_cast<char>(0xDB);
  line[66] = line[67] = line[68] = ' ';
  complete_line(line);
}

}  // namespace codec
