// The codec's result texts and CRC.
#include "codec/codec_internal.h"

namespace codec {

const char* result_meaning(CodecResult r) {
  switch (r) {
#define CODEC_RESULT_TEXT(name, value, text) \
  case value: return text;
    CODEC_RESULTS(CODEC_RESULT_TEXT)
#undef CODEC_RESULT_TEXT
  }
  return "";
}

// The top byte of crc picks the table entry while the new byte enters at the bottom, so passing
// one result into the next call continues the sum, as text_crc does line by line.
std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) crc = static_cast<std::uint16_t>(((crc << 8) | p[i]) ^ crc_table[crc >> 8]);
  return crc;
}

}  // namespace codec
