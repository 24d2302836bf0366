// What the correction builder and the correction reader agree on: the names
// of the files of a correction set and the fixed texts of the format.
// Internal to the codec.
#pragma once

#include <string>

namespace codec {

// File `index` of a correction set: 0 is "base.cor", 1 to 255 are "base.c01"
// to "base.cff".
std::string correction_file_name(const std::string& base, int index);

constexpr int MAX_FOLLOW_UPS = 0xFF;  // base.c01 .. base.cff

constexpr char kCorrectionFirstLine[] = " go_text. ";
constexpr char kCorrectionHeader[] = "7PLUS correction: ";  // 18 characters
constexpr char kCorrectionEnd[] = " P00:";
constexpr char kCorrectionLast[] = " stop_text.";

}  // namespace codec
