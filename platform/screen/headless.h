// A PC without a display, for tests: the cell screen, keys and mouse clicks
// typed from a script, a virtual clock that delays advance, and a log of
// the tones of the speaker.
//
// The script is released one step at a time, each time the program looks
// for a key and finds none, so that keys and clicks arrive in the order
// given, one per pass of a polling loop. A click is two steps: press, then
// release.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/namespaces.h"
#include "platform/screen/screen.h"

namespace platform::headless {

struct Options {
  int rows = 25;
  int mode = screen::C80;
  bool mouse = true;  // a mouse driver is resident
  int max_rows = 50;  // rows the 43/50-line mode can reach
};

// Makes a fresh headless PC the backend: screen in the mode given, empty
// script, clock at 0, no tones.
void start(const Options& options = {});
// Back to the quiet backend.
void stop();

// Script steps.
void key(std::uint16_t code);
void type(std::string_view text);              // each byte as typed on a US keyboard
void click(int col, int row, int button = 0);  // cell coordinates; 0 left, 1 right
void press(int col, int row, int button = 0);
void release(int col, int row, int button = 0);
void move(int col, int row);
// Called when the program waits for input and the script is empty; it may
// look at the screen and add steps. Without steps for a long while the
// test is stopped with a message.
void on_idle(std::function<void()> hook);
std::size_t steps_left();
// Called at every delay of the program, before the clock advances (to look
// at what a short animation shows).
void on_delay(std::function<void(unsigned ms)> hook);

// Virtual milliseconds since start().
std::uint64_t now_ms();

struct Tone {
  std::uint64_t at_ms;
  unsigned hz;
  unsigned ms;
  friend bool operator==(const Tone&, const Tone&) = default;
};
const std::vector<Tone>& tones();
// Messages left for the person at a fatal stop.
const std::string& left_messages();

}  // namespace platform::headless
