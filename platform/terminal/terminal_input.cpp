// Turns the bytes a terminal sends into BIOS key codes and mouse-driver
// events: CSI and SS3 sequences of the cursor block and the function keys,
// Alt as a leading Esc, the X10 and SGR mouse reports, UTF-8 characters as
// the code page 437 bytes they show. No curses here.
#include "platform/terminal/terminal_input.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files/cp437.h"

namespace platform::terminal {

namespace {
constexpr int kPx = pc::MouseDriver::kPixelsPerCell;
}  // namespace

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void InputDecoder::take(const char* bytes, std::size_t n) {
  if (in_.empty()) in_since_ = now_ms();
  in_.append(bytes, n);
}

namespace {

std::uint16_t alt_key(unsigned char ch) {
  if (ch >= '1' && ch <= '9') return static_cast<std::uint16_t>((0x78 + ch - '1') << 8);
  if (ch == '0') return 0x8100;
  if (ch == '-') return 0x8200;
  if (ch == '=') return 0x8300;
  if (ch == '\r') return 0x1C00;
  if (ch == 0x7F || ch == 0x08) return 0x0E00;
  std::uint8_t scan = pc::scan_code_of(ch);
  return static_cast<std::uint16_t>(scan << 8);
}

std::uint16_t plain_key(unsigned char ch) {
  switch (ch) {
    case 0x7F:
    case 0x08: return 0x0E08;  // Backspace
    case 0x0D: return 0x1C0D;
    case 0x0A: return 0x1C0A;  // Ctrl+Enter
    case 0x09: return 0x0F09;
    default: return pc::key_of_char(ch);
  }
}

}  // namespace

void InputDecoder::decode() {
  if (held_ && !keys_.full()) {
    // The rest of a sequence waited with it, so its time starts now.
    held_ = false;
    in_since_ = now_ms();
  }
  while (!in_.empty()) {
    if (keys_.full()) {
      held_ = true;
      return;
    }
    if (!decode_one()) {
      // An incomplete sequence: a lone Esc (or a cut-off sequence) that
      // nothing has followed for a while stands for itself.
      if (now_ms() - in_since_ < kEscWaitMs) return;
      if (in_[0] == '\033') {
        key(0x011B);
        in_.erase(0, 1);
      } else {
        in_.erase(0, 1);  // a broken UTF-8 sequence
      }
    }
    in_since_ = now_ms();
  }
}

bool InputDecoder::decode_one() {
  const unsigned char c0 = static_cast<unsigned char>(in_[0]);
  if (c0 == 0x1B) {
    if (in_.size() < 2) return false;
    const char c1 = in_[1];
    if (c1 == '[') {
      if (in_.size() >= 3 && in_[2] == 'M') {  // X10 mouse: ESC [ M b x y
        if (in_.size() < 6) return false;
        int b = static_cast<unsigned char>(in_[3]) - 32;
        int x = static_cast<unsigned char>(in_[4]) - 33, y = static_cast<unsigned char>(in_[5]) - 33;
        in_.erase(0, 6);
        if (b & 64) return true;  // wheel
        if (b & 32)
          mouse_.hw_move(x * kPx, y * kPx);
        else if ((b & 3) == 3) {
          mouse_.hw_release(0, x * kPx, y * kPx);
          mouse_.hw_release(1, x * kPx, y * kPx);
        } else if ((b & 3) != 1)
          mouse_.hw_press((b & 3) == 0 ? 0 : 1, x * kPx, y * kPx);
        return true;
      }
      // CSI: parameters, then a final byte 0x40..0x7E. Linux console F1-F5
      // are ESC [ [ A..E.
      std::size_t i = 2;
      if (i < in_.size() && in_[i] == '[') {
        if (in_.size() < 4) return false;
        char f = in_[3];
        in_.erase(0, 4);
        if (f >= 'A' && f <= 'E') key(static_cast<std::uint16_t>((0x3B + f - 'A') << 8));
        return true;
      }
      while (i < in_.size() && (static_cast<unsigned char>(in_[i]) < 0x40 || static_cast<unsigned char>(in_[i]) > 0x7E))
        ++i;
      if (i >= in_.size()) return in_.size() > 32 ? (in_.erase(0, 2), true) : false;
      std::string params = in_.substr(2, i - 2);
      char f = in_[i];
      in_.erase(0, i + 1);
      if (!params.empty() && params[0] == '<')
        mouse_sgr(params.substr(1), f);
      else
        csi(params, f);
      return true;
    }
    if (c1 == 'O') {  // SS3: keypad and function keys
      if (in_.size() < 3) return false;
      char f = in_[2];
      in_.erase(0, 3);
      switch (f) {
        case 'P':
        case 'Q':
        case 'R':
        case 'S': key(static_cast<std::uint16_t>((0x3B + f - 'P') << 8)); break;
        case 'M': key(0xE00D); break;  // keypad Enter
        default: csi("", f); break;
      }
      return true;
    }
    if (c1 == '\033') {  // Esc typed twice, or Alt+Esc
      key(0x011B);
      in_.erase(0, 1);
      return true;
    }
    // Alt + key, as terminals send it: Esc first.
    in_.erase(0, 2);
    unsigned char ch = static_cast<unsigned char>(c1);
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch + 32);
    key(alt_key(ch));
    return true;
  }
  if (c0 < 0x80 || !utf8_) {
    in_.erase(0, 1);
    key(plain_key(c0));
    return true;
  }
  // UTF-8: the character of code page 437 it shows, if any.
  std::size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (in_.size() < len) return false;
  char32_t cp = len == 1 ? c0 : len == 2 ? (c0 & 0x1F) : len == 3 ? (c0 & 0x0F) : (c0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(in_[i]) & 0x3F);
  in_.erase(0, len);
  unsigned char b = cp437::from_unicode(cp);
  if (b != '?' || cp == '?') key(static_cast<std::uint16_t>(b < 0x80 ? pc::key_of_char(b) : b));
  return true;
}

void InputDecoder::csi(const std::string& params, char f) {
  // "n;m": key number and modifier (2 Shift, 3 Alt, 5 Ctrl, +1 per extra).
  int n = 0, mod = 1;
  std::size_t semi = params.find(';');
  if (!params.empty()) n = std::atoi(params.c_str());
  if (semi != std::string::npos) mod = std::atoi(params.c_str() + semi + 1);
  const bool shift = mod > 1 && ((mod - 1) & 1), alt = mod > 1 && ((mod - 1) & 2), ctrl = mod > 1 && ((mod - 1) & 4);

  // Cursor block: grey key codes, with their Ctrl and Alt forms.
  struct Grey {
    char final_byte;
    int tilde;  // number before '~', 0 if none
    std::uint8_t scan, ctrl_scan, alt_scan;
  };
  static const Grey kGrey[] = {
      {'A', 0, 0x48, 0x8D, 0x98}, {'B', 0, 0x50, 0x91, 0xA0}, {'D', 0, 0x4B, 0x73, 0x9B}, {'C', 0, 0x4D, 0x74, 0x9D},
      {'H', 1, 0x47, 0x77, 0x97}, {'F', 4, 0x4F, 0x75, 0x9F}, {0, 7, 0x47, 0x77, 0x97},   {0, 8, 0x4F, 0x75, 0x9F},
      {0, 5, 0x49, 0x84, 0x99},   {0, 6, 0x51, 0x76, 0xA1},   {0, 2, 0x52, 0x92, 0xA2},   {0, 3, 0x53, 0x93, 0xA3},
  };
  for (const Grey& g : kGrey) {
    bool match = (f == '~') ? (g.tilde == n && n != 0) : (g.final_byte == f && f != 0);
    if (!match) continue;
    if (alt)
      key(static_cast<std::uint16_t>(g.alt_scan << 8));
    else if (ctrl)
      key(static_cast<std::uint16_t>(g.ctrl_scan << 8 | 0xE0));
    else
      key(static_cast<std::uint16_t>(g.scan << 8 | 0xE0));
    return;
  }
  // Function keys F1..F12: plain, Shift, Ctrl, Alt.
  int fkey = 0;
  if (f >= 'P' && f <= 'S') fkey = 1 + (f - 'P');  // CSI 1;m P..S
  if (f == '~') {
    static const int kTilde[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i)
      if (kTilde[i] == n) fkey = i + 1;
  }
  if (fkey >= 1 && fkey <= 10) {
    int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    key(static_cast<std::uint16_t>((base + fkey - 1) << 8));
    return;
  }
  if (fkey == 11 || fkey == 12) {
    int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    key(static_cast<std::uint16_t>((base + fkey - 11) << 8));
    return;
  }
  if (f == 'Z') key(0x0F00);  // Shift+Tab
  // Anything else (focus reports, answers to queries) is not a key.
}

void InputDecoder::mouse_sgr(const std::string& params, char f) {
  int b = 0, x = 1, y = 1;
  if (std::sscanf(params.c_str(), "%d;%d;%d", &b, &x, &y) != 3) return;
  const int px = (x - 1) * kPx, py = (y - 1) * kPx;
  if (b & 64) return;  // wheel
  if (b & 32) {        // movement, with or without a button held
    mouse_.hw_move(px, py);
    return;
  }
  int button = b & 3;
  if (button == 1) {  // the middle button: a two-button driver does not know it
    mouse_.hw_move(px, py);
    return;
  }
  int drv = button == 0 ? 0 : 1;
  if (f == 'M')
    mouse_.hw_press(drv, px, py);
  else
    mouse_.hw_release(drv, px, py);
}

}  // namespace platform::terminal
