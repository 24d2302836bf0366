// The only file that speaks to the terminal through curses: taking the
// terminal and giving it back, drawing the cell screen, the bell. Input is
// read from the terminal directly and decoded by terminal_input.cpp, so that
// Esc needs no second-long wait and the xterm mouse reports every movement
// (hover help needs the pointer without a button down).
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal.h"

// curses names its opaque terminal record "struct screen", which is the
// name of our cell screen's namespace; it is only ever used by pointer.
#define screen curses_screen
#include <curses.h>
#undef screen
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/console.h"
#include "platform/files/cp437.h"
#include "platform/files/exit.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
#include "platform/terminal/terminal_input.h"

namespace platform::terminal {
namespace {

constexpr int kMinCols = 80;
constexpr int kMinRows = 25;
constexpr int kPx = pc::MouseDriver::kPixelsPerCell;
constexpr long kBellGapMs = 250;                // tones closer than this are one run: one bell
constexpr int kIdleBeforeRest = 64;             // empty polls before a poll loop is slowed down
constexpr std::size_t kMaxPendingInput = 4096;  // undecoded bytes taken from the terminal at most

// Escape sequences written directly: mouse reporting of every movement in
// the SGR form, which has no limit on the column.
constexpr char kMouseOn[] = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";

void write_all(const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

// What a signal handler writes to give the terminal back; built at start so
// that the handler only calls write and tcsetattr.
char g_restore[256];
std::size_t g_restore_len = 0;
struct termios g_saved_tty;
bool g_have_tty = false;
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;

void restore_from_signal() {
  if (!g_active) return;
  g_active = 0;
  write_all(g_restore, g_restore_len);
  if (g_have_tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
}

void on_winch(int) { g_resized = 1; }

void on_tstp(int) {
  bool was = g_active;
  restore_from_signal();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again.
  signal(SIGTSTP, on_tstp);
  if (was) g_resumed = 1;
}

// PC colour number -> curses colour number.
constexpr short kCursesOf[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class Terminal : public pc::Backend {
 public:
  bool open(const char* program);
  void close();

  void poll_input() override;
  void idle() override;
  void wait_input(unsigned ms) override;
  void delay(unsigned ms) override;
  void sound(unsigned hz) override;
  void nosound() override;
  void present() override;
  int max_rows() const override { return rows_; }
  // Keys typed while the screen is too small wait until it is whole again.
  bool input_held() const override { return too_small_; }
  void leave_message(std::string_view text) override { messages_.append(text); }

 private:
  void take_input(int wait_ms);
  void handle_resize();
  void redraw_all();
  attr_t curses_attr(std::uint8_t pc_attr, short* pair);
  short pair_for(short fg, short bg);
  void draw_cell(int col, int row, screen::Cell c, bool pointer);
  void show_too_small();

  InputDecoder input_{keys, mouse};
  int rows_ = 25, cols_ = 80;
  bool too_small_ = false;
  bool lost_ = false;  // the terminal hung up
  bool colours16_ = false, colours8_ = false, blink_ = false, utf8_ = false;
  std::vector<short> pairs_ = std::vector<short>(16 * 16, 0);
  short next_pair_ = 1;
  std::vector<screen::Cell> shown_;  // what the terminal shows now
  std::vector<char> valid_;          // shown_ is known for this cell
  std::uint64_t shown_gen_ = ~0ull;
  int pointer_col_ = -1, pointer_row_ = -1;
  int cursor_mode_ = -1;
  bool silent_ = false;
  long last_tone_ = -100000;
  int idle_polls_ = 0;
  std::string messages_;
};

Terminal* g_term = nullptr;

// A capability as bytes to write: its padding ("$<50>", a delay that only
// curses' own output routine turns into waiting) left out. "" when absent.
std::string without_padding(const char* cap) {
  std::string out;
  if (!cap || cap == reinterpret_cast<char*>(-1)) return out;
  for (const char* p = cap; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool Terminal::open(const char* program) {
  std::setlocale(LC_ALL, "");
  utf8_ = console::utf8_locale();
  input_.set_utf8(utf8_);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: needs a terminal (standard input and output must be one)\n", program);
    return false;
  }
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && (ws.ws_col < kMinCols || ws.ws_row < kMinRows)) {
    std::fprintf(stderr, "%s: needs a terminal of at least %d x %d characters; this one has %d x %d\n", program,
                 kMinCols, kMinRows, ws.ws_col, ws.ws_row);
    return false;
  }
  g_have_tty = tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
  const char* snd = std::getenv("QUORB_SOUND");
  silent_ = snd && (std::strcmp(snd, "off") == 0 || std::strcmp(snd, "OFF") == 0 || std::strcmp(snd, "0") == 0);

  // From here until the way back is ready, a terminating signal waits: one
  // that fell in between would leave the terminal in curses' modes.
  platform::SignalsHeld hold;
  set_escdelay(kEscWaitMs);
  // curses puts handlers of its own on the terminating signals (they end
  // the program with status 1); the program's one handler takes them, so
  // what was there before curses is put back.
  constexpr int kCursesSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction before_curses[4];
  for (int i = 0; i < 4; ++i) sigaction(kCursesSignals[i], nullptr, &before_curses[i]);
  SCREEN* opened = newterm(nullptr, stdout, stdin);
  for (int i = 0; i < 4; ++i) sigaction(kCursesSignals[i], &before_curses[i], nullptr);
  if (!opened) {
    std::fprintf(stderr, "%s: cannot use this terminal (TERM=%s)\n", program,
                 std::getenv("TERM") ? std::getenv("TERM") : "");
    return false;
  }
  // A terminal that cannot place the cursor (TERM=dumb, a printing
  // terminal) would run blind: refused before anything is drawn.
  const char* cup = tigetstr("cup");
  if (!cup || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    std::fprintf(stderr,
                 "%s: this terminal (TERM=%s) cannot place the cursor; it needs one that can, such as xterm, "
                 "linux or vt100\n",
                 program, std::getenv("TERM") ? std::getenv("TERM") : "");
    return false;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    colours16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    colours8_ = !colours16_ && COLORS >= 8;
  }
  const char* blink_cap = tigetstr("blink");
  blink_ = blink_cap && blink_cap != reinterpret_cast<char*>(-1);
  getmaxyx(stdscr, rows_, cols_);
  too_small_ = cols_ < kMinCols || rows_ < kMinRows;

  const char* kmous = tigetstr("kmous");
  bool mouse_ok = kmous && kmous != reinterpret_cast<char*>(-1);
  const char* term = std::getenv("TERM");
  if (term && (std::strstr(term, "xterm") || std::strstr(term, "screen") || std::strstr(term, "tmux") ||
               std::strstr(term, "rxvt")))
    mouse_ok = true;
  const char* no_mouse = std::getenv("QUORB_MOUSE");
  if (no_mouse && std::strcmp(no_mouse, "off") == 0) mouse_ok = false;
  mouse.set_installed(mouse_ok);

  // The way back, for the signal handlers: as at a normal end, the screen
  // cleared (on a terminal without an alternate screen that is all the
  // shell gets back), then the alternate screen left.
  // It starts with CAN, which ends an escape sequence that the signal cut
  // off half-way, so that the terminal reads what follows as it should.
  std::string restore = "\x18";
  if (mouse_ok) restore += kMouseOff;
  for (const char* cap : {"sgr0", "clear", "cnorm"}) restore += without_padding(tigetstr(cap));
  const std::string rmcup = without_padding(tigetstr("rmcup"));
  if (!rmcup.empty()) restore += rmcup + "\r\n";
  g_restore_len = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_len);

  int fl = fcntl(STDIN_FILENO, F_GETFL);
  if (fl >= 0) fcntl(STDIN_FILENO, F_SETFL, fl | O_NONBLOCK);

  platform::add_signal_hook(restore_from_signal);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_tstp;
  sigaction(SIGTSTP, &sa, nullptr);

  g_active = 1;
  if (mouse_ok) {
    refresh();
    write_all(kMouseOn, sizeof kMouseOn - 1);
  }
  redraw_all();
  return true;
}

void Terminal::close() {
  if (mouse.installed()) {
    std::fflush(stdout);
    write_all(kMouseOff, sizeof kMouseOff - 1);
  }
  // Every end leaves a cleared screen, as the PC's did: on a terminal
  // without an alternate screen the shell's prompt comes back on it.
  {
    platform::SignalsHeld hold;
    if (g_active) {
      attrset(A_NORMAL);
      erase();
      clearok(curscr, TRUE);
      refresh();
    }
    curs_set(1);
    endwin();
    g_active = 0;
  }
  int fl = fcntl(STDIN_FILENO, F_GETFL);
  if (fl >= 0) fcntl(STDIN_FILENO, F_SETFL, fl & ~O_NONBLOCK);
  // Input the program has not read is dropped, so the shell never runs it.
  input_.discard();
  if (g_have_tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
  for (int sig : {SIGWINCH, SIGTSTP}) signal(sig, SIG_DFL);
  if (!messages_.empty()) console::err(messages_);
  messages_.clear();
}

// ---- input ---------------------------------------------------------------

void Terminal::take_input(int wait_ms) {
  if (g_resumed) {
    g_resumed = 0;
    g_active = 1;
    reset_prog_mode();
    if (mouse.installed()) write_all(kMouseOn, sizeof kMouseOn - 1);
    redraw_all();
  }
  if (g_resized) handle_resize();
  if (too_small_) {
    // Nothing is read while the notice stands: what is typed stays in the
    // terminal until the screen is whole again.
    if (wait_ms > 0) poll(nullptr, 0, wait_ms);
    return;
  }
  // Past this much undecoded input the rest waits in the terminal, whose
  // own buffer holds it until the program reads keys again.
  if (input_.pending() >= kMaxPendingInput) {
    input_.decode();
    if (wait_ms > 0 && keys.full()) poll(nullptr, 0, wait_ms);
    return;
  }
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&pfd, 1, wait_ms);
  if (ready > 0 && (pfd.revents & POLLIN)) {
    char buf[512];
    ssize_t n = 1;
    while (input_.pending() < kMaxPendingInput && (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0) {
      input_.take(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) lost_ = true;
  } else if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    lost_ = true;
  }
  input_.decode();
}

void Terminal::poll_input() { take_input(0); }

void Terminal::idle() {
  // Dialogs poll in a tight loop; after a run of empty polls each one waits
  // a little for input, which keeps the processor free.
  if (++idle_polls_ > kIdleBeforeRest) {
    present();
    take_input(10);
  }
  if (!keys.empty()) idle_polls_ = 0;
  // The program waits for a key, and the terminal hung up (closed, its
  // connection gone) while the hangup signal is ignored: nobody can
  // answer any more.
  if (lost_ && keys.empty()) pc::no_operator();
}

void Terminal::wait_input(unsigned ms) {
  present();
  take_input(static_cast<int>(ms));
}

void Terminal::delay(unsigned ms) {
  present();
  long end = now_ms() + ms;
  for (long left = ms; left > 0; left = end - now_ms()) take_input(static_cast<int>(left));
}

// ---- output --------------------------------------------------------------

short Terminal::pair_for(short fg, short bg) {
  short& p = pairs_[static_cast<std::size_t>(fg * 16 + bg)];
  if (p == 0 && next_pair_ < COLOR_PAIRS && next_pair_ < 32767) {
    p = next_pair_++;
    init_pair(p, fg, bg);
  }
  return p;
}

attr_t Terminal::curses_attr(std::uint8_t a, short* pair) {
  const int fg = a & 15, bg = (a >> 4) & 7;
  attr_t at = A_NORMAL;
  *pair = 0;
  if ((a & 0x80) && blink_) at |= A_BLINK;
  if (colours16_) {
    short cfg = static_cast<short>(kCursesOf[fg & 7] + (fg >= 8 ? 8 : 0));
    *pair = pair_for(cfg, kCursesOf[bg]);
  } else if (colours8_) {
    *pair = pair_for(kCursesOf[fg & 7], kCursesOf[bg]);
    if (fg >= 8) at |= A_BOLD;
  } else {
    // No colours: text darker than its background (bars, shaded edges)
    // shows reversed.
    if (bg != 0 && (fg & 7) < bg) at |= A_REVERSE;
    if (fg >= 8) at |= A_BOLD;
  }
  return at;
}

void Terminal::draw_cell(int col, int row, screen::Cell c, bool pointer) {
  std::uint8_t a = c.attr;
  // The text-mode pointer of the mouse driver: the cell in inverted colours.
  if (pointer) a = static_cast<std::uint8_t>(a ^ 0x77);
  short pair;
  attr_t at = curses_attr(a, &pair);
  wchar_t wc[2] = {static_cast<wchar_t>(cp437::to_unicode(c.ch)), 0};
  if (!utf8_ && wc[0] >= 0x80) {
    // Without UTF-8 the line-drawing set stands in for the boxes.
    chtype acs = '?';
    if ((c.ch >= 0xB3 && c.ch <= 0xDA) || c.ch == 0xC4 || c.ch == 0xCD)
      acs = (c.ch == 0xC4 || c.ch == 0xCD) ? ACS_HLINE : (c.ch == 0xB3 || c.ch == 0xBA) ? ACS_VLINE : ACS_PLUS;
    if (c.ch == 0xDA || c.ch == 0xC9 || c.ch == 0xD5 || c.ch == 0xD6) acs = ACS_ULCORNER;
    if (c.ch == 0xBF || c.ch == 0xBB || c.ch == 0xB8 || c.ch == 0xB7) acs = ACS_URCORNER;
    if (c.ch == 0xC0 || c.ch == 0xC8 || c.ch == 0xD4 || c.ch == 0xD3) acs = ACS_LLCORNER;
    if (c.ch == 0xD9 || c.ch == 0xBC || c.ch == 0xBE || c.ch == 0xBD) acs = ACS_LRCORNER;
    if (c.ch >= 0xB0 && c.ch <= 0xB2) acs = ACS_CKBOARD;
    if (c.ch >= 0xDB && c.ch <= 0xDF) acs = ACS_BLOCK;
    mvaddch(row, col, acs | at | COLOR_PAIR(pair));
    return;
  }
  cchar_t cc;
  setcchar(&cc, wc, at, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

void Terminal::show_too_small() {
  erase();
  char msg[96];
  std::snprintf(msg, sizeof msg, "Terminal too small: %d x %d needed, this one is %d x %d", kMinCols, kMinRows, cols_,
                rows_);
  mvaddnstr(0, 0, msg, cols_);
  refresh();
}

void Terminal::handle_resize() {
  g_resized = 0;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return;
  resizeterm(ws.ws_row, ws.ws_col);
  rows_ = ws.ws_row;
  cols_ = ws.ws_col;
  too_small_ = cols_ < kMinCols || rows_ < kMinRows;
  redraw_all();
}

void Terminal::redraw_all() {
  const std::size_t n = static_cast<std::size_t>(screen::kColumns) * 50;
  shown_.assign(n, screen::Cell{});
  valid_.assign(n, 0);
  shown_gen_ = ~0ull;
  pointer_col_ = pointer_row_ = -1;
  cursor_mode_ = -1;
  erase();
  clearok(curscr, TRUE);
  present();
}

void Terminal::present() {
  if (!g_active) return;
  if (too_small_) {
    show_too_small();
    return;
  }
  const pc::MouseStatus m = mouse.status();
  const bool pointer_on = mouse.visible();
  const int pcol = pointer_on ? m.x / kPx : -1, prow = pointer_on ? m.y / kPx : -1;
  const screen::Cursor& cur = screen::cursor();
  const int want_cursor = !cur.visible() ? 0 : (cur.end - cur.start >= 4 ? 2 : 1);
  if (shown_gen_ == screen::generation() && pcol == pointer_col_ && prow == pointer_row_ && want_cursor == cursor_mode_)
    return;

  const int rows = std::min(screen::rows(), rows_);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < screen::kColumns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * screen::kColumns + c);
      const screen::Cell cell = screen::at(c, r);
      const bool is_pointer = c == pcol && r == prow;
      const bool was_pointer = c == pointer_col_ && r == pointer_row_;
      if (valid_[i] && shown_[i] == cell && is_pointer == was_pointer) continue;
      draw_cell(c, r, cell, is_pointer);
      shown_[i] = cell;
      valid_[i] = 1;
    }
  pointer_col_ = pcol;
  pointer_row_ = prow;
  shown_gen_ = screen::generation();
  if (want_cursor != cursor_mode_) {
    curs_set(want_cursor);
    cursor_mode_ = want_cursor;
  }
  if (want_cursor) move(std::min(cur.row, rows_ - 1), cur.col);
  refresh();
}

// ---- speaker -------------------------------------------------------------

void Terminal::sound(unsigned) {
  long now = now_ms();
  if (!silent_ && now - last_tone_ > kBellGapMs) {
    beep();
  }
  last_tone_ = now;
}

void Terminal::nosound() { last_tone_ = now_ms(); }

void stop_hook() { stop(); }

}  // namespace

void start(const char* program) {
  if (g_term) return;
  auto* t = new Terminal;
  if (!t->open(program)) {
    delete t;
    platform::terminate(1);
  }
  g_term = t;
  pc::set_backend(t);
  platform::add_exit_hook(stop_hook);
  static bool at_exit_set = false;
  if (!at_exit_set) {
    std::atexit(stop_hook);
    at_exit_set = true;
  }
}

void stop() {
  if (!g_term) return;
  Terminal* t = g_term;
  g_term = nullptr;
  t->close();
  pc::set_backend(nullptr);
  delete t;
}

bool active() { return g_term != nullptr; }

}  // namespace platform::terminal
