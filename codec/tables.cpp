// The codec's tables, flags and CRC.
#include "codec/codec_internal.h"

namespace codec {

std::uint16_t stream_buffer_size = 16384;
std::uint16_t overwrite_always = 1;
std::uint16_t delete_inputs = 0;

namespace {

Build g_build = Build::Quorb;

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

// The tables are constant data; the calls stay for the programs that make
// them before each job.
void init_crc_table() {}
void init_decode_table() {}
void init_code_table() {}

std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<std::uint16_t>(((crc << 8) | p[i]) ^ crc_table[crc >> 8]);
  return crc;
}

}  // namespace codec
