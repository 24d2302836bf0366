// The PC beyond the text page: the BIOS keyboard buffer, the resident mouse
// driver, the speaker and the timer. The programs call the free functions;
// a backend (a real terminal, or the scripted one of the tests) feeds the
// buffer and the driver and puts the cell screen on its display.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::pc {

// The BIOS type-ahead buffer: 16-bit codes, scan code high, character low.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;
  // False (and the key is lost) when the buffer is full, as on the PC.
  bool push(std::uint16_t code);
  bool empty() const { return keys_.empty(); }
  bool full() const { return keys_.size() >= kCapacity; }
  std::uint16_t peek() const { return keys_.empty() ? 0 : keys_.front(); }
  std::uint16_t pop();
  void clear() { keys_.clear(); }

 private:
  std::deque<std::uint16_t> keys_;
};

// Positions are in the driver's pixels: 8 a cell in text mode.
struct MouseStatus {
  int buttons = 0;  // bit 0 left, bit 1 right
  int x = 0;
  int y = 0;
};
struct MousePresses {
  int count = 0;  // presses since the previous query of this button
  int x = 0;      // position of the last of them
  int y = 0;
  int buttons = 0;  // buttons down now
};

// The resident driver: the hardware side reports what the pointing device
// does, the program side is functions 0 to 5 of the driver.
class MouseDriver {
 public:
  static constexpr int kPixelsPerCell = 8;
  // Whether a driver is resident at all (a terminal without mouse reporting
  // has none).
  void set_installed(bool on) { installed_ = on; }
  bool installed() const { return installed_; }

  // Function 0: true when installed; pointer hidden, counts cleared.
  bool reset();
  // Functions 1 and 2. The driver counts: after n hides the pointer shows
  // again only after n shows; a show while visible does nothing.
  void show();
  void hide();
  bool visible() const { return installed_ && level_ >= 0; }
  // Function 3.
  MouseStatus status() const;
  // Function 4: the pointer jumps there (the device moves it on from there).
  void move_to(int x, int y);
  // Function 5; button 0 is the left one, 1 the right one.
  MousePresses presses(int button);

  // Hardware side.
  void hw_move(int x, int y);
  void hw_press(int button, int x, int y);
  void hw_release(int button, int x, int y);

 private:
  bool installed_ = false;
  int level_ = -1;
  int buttons_ = 0;
  int x_ = 0;
  int y_ = 0;
  int press_count_[2] = {0, 0};
  int press_x_[2] = {0, 0};
  int press_y_[2] = {0, 0};
};

// What a display under the programs provides.
class Backend {
 public:
  virtual ~Backend() = default;
  // Takes in whatever input has arrived; never blocks.
  virtual void poll_input() = 0;
  // The program looked for a key and found none (a scripted backend types
  // its next step here; a real one may rest a moment).
  virtual void idle() {}
  // Waits about `ms` milliseconds or until input arrives, taking it in.
  virtual void wait_input(unsigned ms) = 0;
  // Waits `ms` milliseconds; input arriving meanwhile is taken in.
  virtual void delay(unsigned ms) = 0;
  // The speaker: a tone of hz until nosound().
  virtual void sound(unsigned hz) = 0;
  virtual void nosound() = 0;
  // Puts the cell screen on the display (only what changed).
  virtual void present() = 0;
  // Rows the display can hold, for the 43/50-line mode.
  virtual int max_rows() const { return 50; }
  // True while the display cannot take the program's screen: keys then
  // wait, unseen by the program.
  virtual bool input_held() const { return false; }
  // A last message for the person, shown once the display is given back
  // (a fatal stop leaves it on the console).
  virtual void leave_message(std::string_view text);

  KeyBuffer keys;
  MouseDriver mouse;
};

// The backend in use; without one set, a quiet one with no input, no mouse
// and no display.
Backend& backend();
void set_backend(Backend* b);  // nullptr returns to the quiet one
// Whether a backend is set: a display (a terminal, or the tests' screen)
// with a person or a script at its keys.
bool has_display();
// What a backend does when the program waits for a key that no one can
// type (a run without a terminal, a terminal that hung up while its hangup
// signal is ignored); by default nothing.
void set_no_operator_hook(void (*hook)());
void no_operator();

// BIOS keyboard, enhanced service: is a key waiting, look at it, take it
// (waiting for one).
bool key_waiting();
std::uint16_t key_peek();
std::uint16_t key_read();

void delay(unsigned ms);
void sound(unsigned hz);
void nosound();
void present();

// Mouse driver functions, with the input that has arrived taken in first.
bool mouse_reset();
void mouse_show();
void mouse_hide();
MouseStatus mouse_status();
void mouse_move_to(int x, int y);
MousePresses mouse_presses(int button);

// Scan codes of the US keyboard for the printable ASCII characters, so that
// a typed character reaches the program as the PC would report it (0 where
// the PC has no key of its own).
std::uint8_t scan_code_of(unsigned char ch);
// The code the BIOS gives for a typed character of code page 437.
std::uint16_t key_of_char(unsigned char ch);

}  // namespace platform::pc
