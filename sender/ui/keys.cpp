#include "sender/ui/keys.h"

#include "platform/screen/pc.h"

namespace ui {

std::uint16_t normalise_key(std::uint16_t code) {
  // Each lower-case letter only on its own key: Alt+numpad codes with scan
  // code 0 and control codes stay as they are.
  static const std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  unsigned ch = code & 0xFF, scan = code >> 8;
  if (ch >= 'a' && ch <= 'z' && scan == kLetterScan[ch - 'a']) return static_cast<std::uint16_t>(code - 0x20);
  switch (code) {
    // clang-format off
    case 0x1C00: case 0x4700: case 0x4800: case 0x4900: case 0x4B00: case 0x4D00:
    case 0x4F00: case 0x5000: case 0x5100: case 0x5200: case 0x5300:
      return static_cast<std::uint16_t>(code + 0xE0);
    // clang-format on
    case 0xE00D: return kKeyEnter;
    default: return code;
  }
}

std::uint16_t read_key() {
  if (!pc::key_waiting()) return 0;
  return normalise_key(pc::key_read());
}

}  // namespace ui
