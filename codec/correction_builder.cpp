// Correction files from an error report.
#include "codec/names.h"

namespace codec {

// TODO(corrections): builds the correction files; until then an error report
// is not read and the call reports that no file was written.
CodecResult encode_corrections(std::string_view /*report*/, std::int32_t /*block_size*/) {
  return CR_CANT_OPEN;
}

}  // namespace codec
