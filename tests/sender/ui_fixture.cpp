/*
 * Gives each UI test a known toolkit state on the headless PC, reads the text screen back, and
 * runs code that ends the process in a forked child. SetUp goes through restart, which resets the
 * toolkit's globals before starting the PC. The child collects text in its own copy of g_report,
 * and an exit hook sends it to the parent through a pipe.
 */
#include "ui_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files/exit.h"
#include "sender/ui/buttons.h"
#include "sender/ui/input_field.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace uitest {

namespace {
int g_report_fd = -1;
std::string g_report;

void reset_toolkit() {
  while (ui::button_list) {
    ui::ButtonRecord* next = ui::button_list->next;
    delete ui::button_list;
    ui::button_list = next;
  }
  for (auto& w : ui::window_stack) w = ui::WindowRecord{};
  ui::window_depth = 0;
  ui::video_segment = 0xB800;
  ui::open_window_count = 0;
  ui::saved_text_mode = screen::C80;
  ui::mouse = ui::MouseState{};
  ui::help_window_open = 0;
  ui::list_preset = 0;
  ui::list_close_after = 1;
  ui::field_up_pressed = 0;
}
}  // namespace

void UiTest::SetUp() { restart({}); }

void UiTest::TearDown() {
  reset_toolkit();
  headless::stop();
}

void UiTest::restart(const headless::Options& options) {
  reset_toolkit();
  headless::start(options);
  // MONO wins over the row count; otherwise more than 25 rows gives C4350, and the rest C80.
  conio::textmode(options.mode == screen::MONO ? screen::MONO : options.rows > 25 ? screen::C4350 : screen::C80);
}

std::string bytes(int col, int row, int len) {
  std::string s;
  for (int c = col; c < col + len; ++c) s += static_cast<char>(ch(c, row));
  return s;
}

std::vector<std::uint8_t> attrs(int col, int row, int len) {
  std::vector<std::uint8_t> v;
  for (int c = col; c < col + len; ++c) v.push_back(attr(c, row));
  return v;
}

std::vector<screen::Cell> snapshot() {
  std::vector<screen::Cell> v;
  for (int r = 0; r < screen::rows(); ++r)
    for (int c = 0; c < screen::columns(); ++c) v.push_back(screen::at(c, r));
  return v;
}

// Characters run from 0x21 to 0x7A, so no cell is blank, and neighbours in a row differ: (0,0)
// gets 0x21, (1,0) gets 0x28. The mask keeps attribute bit 7 clear.
void fill_pattern() {
  for (int r = 0; r < screen::rows(); ++r)
    for (int c = 0; c < screen::columns(); ++c)
      screen::put(c, r, static_cast<std::uint8_t>(0x21 + (c * 7 + r * 3) % 90),
                  static_cast<std::uint8_t>((c + r * 5) & 0x7F));
}

std::string& report() { return g_report; }

ChildResult run_in_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_report_fd = fds[1];
    g_report.clear();
    platform::add_exit_hook([] {
      const char* p = g_report.data();
      std::size_t left = g_report.size();
      while (left > 0) {
        ssize_t n = write(g_report_fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      close(g_report_fd);
    });
    body();
    _exit(200);  // the body was to end the program
  }
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(fds[1]);
  ChildResult res;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) res.report.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child with a report larger than the pipe holds would
  // otherwise block in write while the parent waited.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  return res;
}

}  // namespace uitest
