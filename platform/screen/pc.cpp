/*
 * Passes the programs' keyboard, mouse, speaker and timer calls to the current backend, or to a
 * quiet one while none is set. Calls that look for keys or mouse state first present the screen
 * and poll, so the person sees current output and the answer includes input just arrived. The
 * backend fills the key buffer and mouse driver it carries; the program side empties them.
 */
#include "platform/screen/pc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace platform::pc {

bool KeyBuffer::push(std::uint16_t code) {
  if (keys_.size() >= kCapacity) return false;
  keys_.push_back(code);
  return true;
}

// An empty buffer gives 0 without waiting; key_read does the waiting.
std::uint16_t KeyBuffer::pop() {
  if (keys_.empty()) return 0;
  std::uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

bool MouseDriver::reset() {
  // The pointer starts hidden in the middle of the 640 x 200 text screen.
  level_ = -1;
  x_ = 320;
  y_ = 100;
  // Presses not yet asked for are forgotten, but buttons_ stays, since a button may be held down
  // during the reset.
  press_count_[0] = press_count_[1] = 0;
  return installed_;
}

void MouseDriver::show() {
  // The level never rises above 0, the visible state. After a reset (-1) and one hide (-2), two
  // shows are needed.
  if (level_ < 0) ++level_;
}

void MouseDriver::hide() { --level_; }

MouseStatus MouseDriver::status() const {
  if (!installed_) return {};
  return MouseStatus{buttons_, x_, y_};
}

void MouseDriver::move_to(int x, int y) {
  x_ = x;
  y_ = y;
}

MousePresses MouseDriver::presses(int button) {
  if (!installed_ || button < 0 || button > 1) return {};
  MousePresses p{press_count_[button], press_x_[button], press_y_[button], buttons_};
  // Only the count is cleared; a later query with count 0 still reports the position of the last
  // press.
  press_count_[button] = 0;
  return p;
}

void MouseDriver::hw_move(int x, int y) {
  x_ = x;
  y_ = y;
}

void MouseDriver::hw_press(int button, int x, int y) {
  // The pointer moves even when the button number is one the driver does not keep.
  hw_move(x, y);
  if (button < 0 || button > 1) return;
  buttons_ |= 1 << button;
  ++press_count_[button];
  press_x_[button] = x;
  press_y_[button] = y;
}

void MouseDriver::hw_release(int button, int x, int y) {
  hw_move(x, y);
  if (button < 0 || button > 1) return;
  buttons_ &= ~(1 << button);
}

void Backend::leave_message(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace {

// No display, no input: what a program sees before a backend is set.
class QuietBackend : public Backend {
 public:
  void poll_input() override {}
  void wait_input(unsigned) override {}
  void delay(unsigned) override {}
  void sound(unsigned) override {}
  void nosound() override {}
  void present() override {}
  void idle() override { pc::no_operator(); }
};

void (*g_no_operator)() = nullptr;

QuietBackend g_quiet;
Backend* g_backend = &g_quiet;

}  // namespace

Backend& backend() { return *g_backend; }
// The backend is not owned: the caller keeps it alive until another is set.
void set_backend(Backend* b) { g_backend = b ? b : &g_quiet; }
bool has_display() { return g_backend != &g_quiet; }
void set_no_operator_hook(void (*hook)()) { g_no_operator = hook; }
void no_operator() {
  if (g_no_operator) g_no_operator();
}

bool key_waiting() {
  Backend& b = backend();
  b.present();
  b.poll_input();
  // While input is held, keys stay in the buffer and the program is told there are none.
  if (b.input_held()) {
    b.idle();
    return false;
  }
  // idle() may itself push a key, as the scripted backend does, so the buffer is tested again
  // afterwards.
  if (b.keys.empty()) b.idle();
  return !b.keys.empty();
}

std::uint16_t key_peek() { return key_waiting() ? backend().keys.peek() : 0; }

// Each empty round waits up to about 20 ms and then presents and polls again, so the screen stays
// current while the program waits.
std::uint16_t key_read() {
  while (!key_waiting()) backend().wait_input(20);
  return backend().keys.pop();
}

void delay(unsigned ms) {
  backend().present();
  backend().delay(ms);
}
void sound(unsigned hz) { backend().sound(hz); }
void nosound() { backend().nosound(); }
void present() { backend().present(); }

bool mouse_reset() {
  // Input already arrived is taken in first, so that the reset clears those presses too instead of
  // leaving them for the next query.
  backend().poll_input();
  return backend().mouse.reset();
}
void mouse_show() { backend().mouse.show(); }
void mouse_hide() { backend().mouse.hide(); }
MouseStatus mouse_status() {
  Backend& b = backend();
  b.present();
  b.poll_input();
  return b.mouse.status();
}
void mouse_move_to(int x, int y) { backend().mouse.move_to(x, y); }
MousePresses mouse_presses(int button) {
  Backend& b = backend();
  b.present();
  b.poll_input();
  return b.mouse.presses(button);
}

std::uint8_t scan_code_of(unsigned char ch) {
  static const char kRow1[] = "1234567890-=";  // 0x02..0x0D
  static const char kRow1s[] = "!@#$%^&*()_+";
  static const char kRow2[] = "qwertyuiop[]";  // 0x10..0x1B
  static const char kRow2s[] = "QWERTYUIOP{}";
  static const char kRow3[] = "asdfghjkl;'`";  // 0x1E..0x29
  static const char kRow3s[] = "ASDFGHJKL:\"~";
  static const char kRow4[] = "\\zxcvbnm,./";  // 0x2B..0x35
  static const char kRow4s[] = "|ZXCVBNM<>?";
  struct Row {
    const char* plain;
    const char* shifted;
    std::uint8_t first;
  };
  static const Row kRows[] = {
      {kRow1, kRow1s, 0x02}, {kRow2, kRow2s, 0x10}, {kRow3, kRow3s, 0x1E}, {kRow4, kRow4s, 0x2B}};
  if (ch == ' ') return 0x39;
  // strchr would match the terminating zero of a row, so 0 must leave before the search.
  if (ch == 0) return 0;
  for (const Row& r : kRows) {
    // The place in the row is added to the row's first code: 'e' is at index 2 of the second row,
    // so 0x10 + 2 = 0x12, and 'E' gives the same.
    if (const char* p = std::strchr(r.plain, ch)) return static_cast<std::uint8_t>(r.first + (p - r.plain));
    if (const char* p = std::strchr(r.shifted, ch)) return static_cast<std::uint8_t>(r.first + (p - r.shifted));
  }
  // These come before the Ctrl+letter rule, which would otherwise report Backspace (0x08) as the H
  // key and Enter (0x0D) as the M key.
  switch (ch) {
    case 0x1B: return 0x01;
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    case 0x0A: return 0x1C;  // Ctrl+Enter
    default: break;
  }
  // 3 becomes 'c', which gives 0x2E.
  if (ch >= 1 && ch <= 26) return scan_code_of(static_cast<unsigned char>('a' + ch - 1));  // Ctrl+letter
  return 0;
}

// 'a' gives 0x1E61; a character without a key keeps a high byte of 0, so 0xE9 gives 0x00E9.
std::uint16_t key_of_char(unsigned char ch) { return static_cast<std::uint16_t>((scan_code_of(ch) << 8) | ch); }

}  // namespace platform::pc
