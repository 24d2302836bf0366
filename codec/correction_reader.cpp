// Applying a correction file to the metafile.
#include "codec/codec.h"

namespace codec {

// TODO(corrections): placeholder until the correction reader lands.
CodecResult correct_7plus(std::string_view /*path*/) { return CR_CANT_OPEN; }

}  // namespace codec
