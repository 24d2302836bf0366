// Keys as 16-bit codes of the BIOS keyboard (scan code high, character
// low), folded by read_key into the one form the controls compare.
#pragma once

#include <cstdint>

namespace ui {

enum : std::uint16_t {
  kKeyEnter = 0x1C0D,
  kKeyEsc = 0x011B,
  kKeyUp = 0x48E0,
  kKeyDown = 0x50E0,
  kKeyLeft = 0x4BE0,
  kKeyRight = 0x4DE0,
  kKeyHome = 0x47E0,
  kKeyEnd = 0x4FE0,
  kKeyPgUp = 0x49E0,
  kKeyPgDn = 0x51E0,
  kKeyIns = 0x52E0,
  kKeyDel = 0x53E0,
  kKeyAltE = 0x1200,
};

// The key waiting, normalised: lower-case letters become the upper-case
// letter on the same key, keypad cursor keys their grey twins, keypad Enter
// Enter. 0 when no key is waiting.
std::uint16_t read_key();
// The normalisation alone.
std::uint16_t normalise_key(std::uint16_t code);

}  // namespace ui
