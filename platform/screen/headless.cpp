/*
 * Runs a program against a scripted keyboard and mouse with no real waiting. The free functions
 * queue steps on a single backend object, and its idle() moves one step at a time into the key
 * buffer or the mouse driver when the PC layer finds no key. Delays and waits only advance a
 * counter, from which the tone log takes its times.
 */
#include "platform/screen/headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/screen/pc.h"

namespace platform::headless {
namespace {

constexpr int kPx = pc::MouseDriver::kPixelsPerCell;
constexpr long kIdleLimit = 200000;

struct Step {
  enum Kind { Key, Press, Release, Move } kind;
  std::uint16_t code = 0;
  int col = 0, row = 0, button = 0;
};

class Backend : public pc::Backend {
 public:
  void poll_input() override {}

  void idle() override {
    if (script.empty() && hook) hook();
    // Tested again because the hook may just have added steps.
    if (script.empty()) {
      // Counts idle polls in a row without a step; each step released sets it back to 0, so only a
      // program that is stuck reaches the limit.
      if (++idle_polls > kIdleLimit) {
        std::fprintf(stderr, "headless: the program waits for input and the script is empty\n");
        std::abort();
      }
      return;
    }
    idle_polls = 0;
    Step s = script.front();
    script.pop_front();
    switch (s.kind) {
      case Step::Key: keys.push(s.code); break;
      case Step::Press: mouse.hw_press(s.button, s.col * kPx, s.row * kPx); break;
      case Step::Release: mouse.hw_release(s.button, s.col * kPx, s.row * kPx); break;
      case Step::Move: mouse.hw_move(s.col * kPx, s.row * kPx); break;
    }
  }

  void wait_input(unsigned ms) override { clock += ms; }
  void delay(unsigned ms) override {
    if (delay_hook) delay_hook(ms);
    clock += ms;
  }

  void sound(unsigned hz) override {
    // A tone still sounding is ended and logged first, so a change of pitch gives two entries.
    nosound();
    tone_on = true;
    tone_hz = hz;
    tone_start = clock;
  }
  void nosound() override {
    if (!tone_on) return;
    tone_on = false;
    // A tone enters the log only when it ends: 880 Hz begun at 100 and stopped at 200 is logged as
    // {100, 880, 100}.
    log.push_back(Tone{tone_start, tone_hz, static_cast<unsigned>(clock - tone_start)});
  }
  void present() override {}
  int max_rows() const override { return max; }
  void leave_message(std::string_view text) override { messages.append(text); }

  std::deque<Step> script;
  std::function<void()> hook;
  std::function<void(unsigned)> delay_hook;
  long idle_polls = 0;
  std::uint64_t clock = 0;
  bool tone_on = false;
  unsigned tone_hz = 0;
  std::uint64_t tone_start = 0;
  std::vector<Tone> log;
  std::string messages;
  int max = 50;
};

Backend* g_pc = nullptr;

Backend& pc_() {
  // First use without start() makes a PC with the default options.
  if (!g_pc) start();
  return *g_pc;
}

void add(Step s) { pc_().script.push_back(s); }

}  // namespace

void start(const Options& options) {
  // The old backend is unhooked before it is deleted, so the PC layer never points at a freed
  // object. Script, hooks, clock and logs go with it, so hooks must be set after start().
  pc::set_backend(nullptr);
  delete g_pc;
  g_pc = new Backend;
  g_pc->max = options.max_rows;
  g_pc->mouse.set_installed(options.mouse);
  pc::set_backend(g_pc);
  screen::set_mode(options.mode, options.rows);
}

void stop() {
  pc::set_backend(nullptr);
  delete g_pc;
  g_pc = nullptr;
}

void key(std::uint16_t code) { add(Step{Step::Key, code}); }

void type(std::string_view text) {
  for (unsigned char ch : text) key(pc::key_of_char(ch));
}

void click(int col, int row, int button) {
  press(col, row, button);
  release(col, row, button);
}
void press(int col, int row, int button) { add(Step{Step::Press, 0, col, row, button}); }
void release(int col, int row, int button) { add(Step{Step::Release, 0, col, row, button}); }
void move(int col, int row) { add(Step{Step::Move, 0, col, row, 0}); }

void on_idle(std::function<void()> hook) { pc_().hook = std::move(hook); }
void on_delay(std::function<void(unsigned ms)> hook) { pc_().delay_hook = std::move(hook); }
std::size_t steps_left() { return pc_().script.size(); }

std::uint64_t now_ms() { return pc_().clock; }
// The reference is into the backend and ends with the next start() or stop().
const std::vector<Tone>& tones() { return pc_().log; }
const std::string& left_messages() { return pc_().messages; }

}  // namespace platform::headless
