// The only file that speaks to the terminal through curses. Output goes
// through ncursesw; input is read from the terminal directly and decoded
// here, so that Esc needs no second-long wait and the xterm mouse reports
// every movement (hover help needs the pointer without a button down).
#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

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
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/pc.h"
#include "platform/screen.h"

namespace terminal {
namespace {

constexpr int kMinCols = 80;
constexpr int kMinRows = 25;
constexpr int kPx = pc::MouseDriver::kPixelsPerCell;
constexpr long kEscWaitMs = 25;    // a lone Esc is a key once this passes without more bytes
constexpr long kBellGapMs = 250;   // tones closer than this are one run: one bell
constexpr int kIdleBeforeRest = 64;  // empty polls before a poll loop is slowed down

// Escape sequences written directly: mouse reporting of every movement in
// the SGR form, which has no limit on the column.
constexpr char kMouseOn[] = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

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

void on_fatal_signal(int sig) {
  restore_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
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
  void leave_message(std::string_view text) override { messages_.append(text); }

 private:
  void take_input(int wait_ms);
  void decode();
  bool decode_one();  // false when the buffer holds only the start of a sequence
  void key(std::uint16_t code) { keys.push(code); }
  void csi(const std::string& params, char final_byte);
  void mouse_sgr(const std::string& params, char final_byte);
  void handle_resize();
  void redraw_all();
  attr_t curses_attr(std::uint8_t pc_attr, short* pair);
  short pair_for(short fg, short bg);
  void draw_cell(int col, int row, screen::Cell c, bool pointer);
  void show_too_small();

  std::string in_;     // bytes read and not yet decoded
  long in_since_ = 0;  // when the undecoded bytes arrived
  int rows_ = 25, cols_ = 80;
  bool too_small_ = false;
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

bool Terminal::open(const char* program) {
  std::setlocale(LC_ALL, "");
  utf8_ = console::utf8_locale();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: needs a terminal (standard input and output must be one)\n", program);
    return false;
  }
  struct winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      (ws.ws_col < kMinCols || ws.ws_row < kMinRows)) {
    std::fprintf(stderr, "%s: needs a terminal of at least %d x %d characters; this one has %d x %d\n", program,
                 kMinCols, kMinRows, ws.ws_col, ws.ws_row);
    return false;
  }
  g_have_tty = tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
  const char* snd = std::getenv("QUORB_SOUND");
  silent_ = snd && (std::strcmp(snd, "off") == 0 || std::strcmp(snd, "OFF") == 0 || std::strcmp(snd, "0") == 0);

  set_escdelay(kEscWaitMs);
  if (!newterm(nullptr, stdout, stdin)) {
    std::fprintf(stderr, "%s: cannot use this terminal (TERM=%s)\n", program,
                 std::getenv("TERM") ? std::getenv("TERM") : "");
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

  // The way back, for the signal handlers.
  std::string restore;
  if (mouse_ok) restore += kMouseOff;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s && s != reinterpret_cast<char*>(-1)) restore += s;
  }
  restore += "\r\n";
  g_restore_len = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_len);

  int fl = fcntl(STDIN_FILENO, F_GETFL);
  if (fl >= 0) fcntl(STDIN_FILENO, F_SETFL, fl | O_NONBLOCK);

  struct sigaction sa{};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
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
  curs_set(1);
  endwin();
  g_active = 0;
  int fl = fcntl(STDIN_FILENO, F_GETFL);
  if (fl >= 0) fcntl(STDIN_FILENO, F_SETFL, fl & ~O_NONBLOCK);
  if (g_have_tty) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_tty);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP}) signal(sig, SIG_DFL);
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
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  if (poll(&pfd, 1, wait_ms) > 0 && (pfd.revents & POLLIN)) {
    char buf[512];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0) {
      if (in_.empty()) in_since_ = now_ms();
      in_.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
  }
  decode();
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

void Terminal::decode() {
  while (!in_.empty()) {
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
    case 0x7F: case 0x08: return 0x0E08;  // Backspace
    case 0x0D: return 0x1C0D;
    case 0x0A: return 0x1C0A;             // Ctrl+Enter
    case 0x09: return 0x0F09;
    default: return pc::key_of_char(ch);
  }
}

bool Terminal::decode_one() {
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
          mouse.hw_move(x * kPx, y * kPx);
        else if ((b & 3) == 3) {
          mouse.hw_release(0, x * kPx, y * kPx);
          mouse.hw_release(1, x * kPx, y * kPx);
        } else if ((b & 3) != 1)
          mouse.hw_press((b & 3) == 0 ? 0 : 1, x * kPx, y * kPx);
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
      while (i < in_.size() && (static_cast<unsigned char>(in_[i]) < 0x40 || static_cast<unsigned char>(in_[i]) > 0x7E)) ++i;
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
        case 'P': case 'Q': case 'R': case 'S': key(static_cast<std::uint16_t>((0x3B + f - 'P') << 8)); break;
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

void Terminal::csi(const std::string& params, char f) {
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
      {'A', 0, 0x48, 0x8D, 0x98}, {'B', 0, 0x50, 0x91, 0xA0}, {'D', 0, 0x4B, 0x73, 0x9B},
      {'C', 0, 0x4D, 0x74, 0x9D}, {'H', 1, 0x47, 0x77, 0x97}, {'F', 4, 0x4F, 0x75, 0x9F},
      {0, 7, 0x47, 0x77, 0x97},   {0, 8, 0x4F, 0x75, 0x9F},   {0, 5, 0x49, 0x84, 0x99},
      {0, 6, 0x51, 0x76, 0xA1},   {0, 2, 0x52, 0x92, 0xA2},   {0, 3, 0x53, 0x93, 0xA3},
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

void Terminal::mouse_sgr(const std::string& params, char f) {
  int b = 0, x = 1, y = 1;
  if (std::sscanf(params.c_str(), "%d;%d;%d", &b, &x, &y) != 3) return;
  const int px = (x - 1) * kPx, py = (y - 1) * kPx;
  if (b & 64) return;  // wheel
  if (b & 32) {        // movement, with or without a button held
    mouse.hw_move(px, py);
    return;
  }
  int button = b & 3;
  if (button == 1) {  // the middle button: a two-button driver does not know it
    mouse.hw_move(px, py);
    return;
  }
  int drv = button == 0 ? 0 : 1;
  if (f == 'M')
    mouse.hw_press(drv, px, py);
  else
    mouse.hw_release(drv, px, py);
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
  std::snprintf(msg, sizeof msg, "Terminal too small: %d x %d needed, this one is %d x %d", kMinCols, kMinRows,
                cols_, rows_);
  mvaddnstr(0, 0, msg, cols_);
  refresh();
}

void Terminal::handle_resize() {
  g_resized = 0;
  struct winsize ws{};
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
  if (shown_gen_ == screen::generation() && pcol == pointer_col_ && prow == pointer_row_ &&
      want_cursor == cursor_mode_)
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

}  // namespace terminal
