// Joining and decoding parts.
#include "codec/codec.h"

namespace codec {

// TODO(decoder): placeholder until the decoder lands.
CodecResult decode_7plus(std::string_view /*path*/, std::uint16_t /*correction_pending*/) { return CR_CANT_OPEN; }

}  // namespace codec
