// The input half of the terminal backend: bytes from the terminal in, BIOS
// key codes and mouse-driver events out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/namespaces.h"
#include "platform/screen/pc.h"

namespace platform::terminal {

constexpr long kEscWaitMs = 25;  // a lone Esc is a key once this passes without more bytes

long now_ms();  // a monotonic clock

class InputDecoder {
 public:
  InputDecoder(pc::KeyBuffer& keys, pc::MouseDriver& mouse) : keys_(keys), mouse_(mouse) {}
  void set_utf8(bool on) { utf8_ = on; }  // characters arrive as UTF-8
  void take(const char* bytes, std::size_t n);
  // Turns whole sequences into keys and mouse events; the start of a
  // sequence waits for its rest, up to kEscWaitMs. While the key buffer is
  // full nothing is decoded: the bytes wait until the program has read
  // keys, so that nothing typed or pasted is lost.
  void decode();
  std::size_t pending() const { return in_.size(); }  // bytes not yet decoded
  void discard() { in_.clear(); }

 private:
  bool decode_one();  // false when the buffer holds only the start of a sequence
  void key(std::uint16_t code) { keys_.push(code); }
  void csi(const std::string& params, char final_byte);
  void mouse_sgr(const std::string& params, char final_byte);

  pc::KeyBuffer& keys_;
  pc::MouseDriver& mouse_;
  std::string in_;     // bytes read and not yet decoded
  long in_since_ = 0;  // when the undecoded bytes arrived
  bool held_ = false;  // decoding waited for room in the key buffer
  bool utf8_ = false;
};

}  // namespace platform::terminal
