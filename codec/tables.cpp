// The codec's tables, flags and CRC.
#include "codec/codec.h"
#include "codec/line_format.h"
#include "codec/repair.h"

namespace codec {

std::uint8_t code_table[216];
std::uint8_t decode_table[256];
std::uint16_t crc_table[256];
std::uint16_t stream_buffer_size = 16384;
std::uint16_t overwrite_always = 1;
std::uint16_t delete_inputs = 0;

namespace {

Build g_build = Build::Quorb;

// The character ranges of the code, in digit order.
struct Range {
  std::uint8_t first, last;
};
constexpr Range kCodeRanges[] = {
    {0x21, 0x29}, {0x2B, 0x7E}, {0x80, 0x90}, {0x92, 0x92}, {0x94, 0xFC}};

// The table row of each bit of the index, most significant bit first.
constexpr std::uint16_t kCrcRows[8] = {0x9188, 0x48C4, 0x2462, 0x1231,
                                       0x8108, 0x4084, 0x2042, 0x1021};

}  // namespace

void set_build(Build b) { g_build = b; }
Build build() { return g_build; }

const char* result_meaning(CodecResult r) {
  switch (r) {
#define CODEC_RESULT_TEXT(name, value, text) \
  case value:                                \
    return text;
    CODEC_RESULTS(CODEC_RESULT_TEXT)
#undef CODEC_RESULT_TEXT
  }
  return "";
}

void init_crc_table() {
  for (int i = 0; i < 256; ++i) {
    std::uint16_t v = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (i & (0x80 >> bit)) v ^= kCrcRows[bit];
    crc_table[i] = v;
  }
  init_line_tables();
}

void init_decode_table() {
  for (auto& d : decode_table) d = 255;
  int digit = 0;
  for (const Range& r : kCodeRanges)
    for (int c = r.first; c <= r.last; ++c) decode_table[c] = static_cast<std::uint8_t>(digit++);
}

void init_code_table() {
  int digit = 0;
  for (const Range& r : kCodeRanges)
    for (int c = r.first; c <= r.last; ++c) code_table[digit++] = static_cast<std::uint8_t>(c);
  init_repair_tables();
}

std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<std::uint16_t>(((crc << 8) | p[i]) ^ crc_table[crc >> 8]);
  return crc;
}

}  // namespace codec
