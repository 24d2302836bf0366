// Names of the files of a set, built from a path. Internal to the codec.
#pragma once

#include <string>
#include <string_view>

#include "codec/codec.h"

namespace codec {

struct NameParts {
  std::string base;    // cleaned name, at most 8 characters, lower case ("name")
  std::string ext;     // cleaned extension, at most 3 characters, lower case ("dat")
  std::string header;  // "NAME.DAT" (no dot when the extension is empty)
};

// Splits off directory and extension and cleans both parts.
NameParts make_part_names(std::string_view path);
// "name.7pl" for a set of one part, "name.p01" .. "name.pff" otherwise.
std::string part_file_name(const std::string& base, int part, int parts);

class Call;
// Correction mode for an error report: `part` must be 0 or 1. The files it
// writes are listed in `result`.
CodecResult encode_corrections(Call& c, std::string_view report, std::int32_t block_size, std::int16_t part,
                               EncodeResult& result);

}  // namespace codec
