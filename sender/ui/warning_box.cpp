#include "sender/ui/warning_box.h"

#include <climits>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/files/exit.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/ui/alarms.h"
#include "sender/ui/buttons.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace ui {

constexpr const char* error_texts[kErrorTextCount] = {
#define WARNING_CODE_TEXT(name, value, text) text,
    WARNING_CODES(WARNING_CODE_TEXT)
#undef WARNING_CODE_TEXT
};

namespace {

constexpr std::size_t kFileFaultWidth = 42;

// Text n begins with n and a blank: the table cannot slip against the codes.
constexpr bool begins_with_its_code(int code) {
  // For code 12, t[0] must be '1' (12 / 10), then after the step '2' (12 % 10), then a blank;
  // codes below 10 skip the first test.
  const char* t = error_texts[code];
  if (code >= 10) {
    if (t[0] != '0' + code / 10) return false;
    ++t;
  }
  return t[0] == '0' + code % 10 && t[1] == ' ';
}
constexpr bool texts_in_code_order() {
  for (int code = 0; code < kErrorTextCount; ++code)
    if (!begins_with_its_code(code)) return false;
  return true;
}
static_assert(texts_in_code_order(), "the text of code n stands at n");

// The list holds every code from 0 up, each once and in order, so a text's
// place in the table is its code.
constexpr std::uint16_t kListedCodes[] = {
#define WARNING_CODE_VALUE(name, value, text) value,
    WARNING_CODES(WARNING_CODE_VALUE)
#undef WARNING_CODE_VALUE
};
constexpr bool codes_counted_from_zero() {
  for (std::size_t i = 0; i < std::size(kListedCodes); ++i)
    if (kListedCodes[i] != i) return false;
  return std::size(kListedCodes) == kErrorTextCount;
}
static_assert(codes_counted_from_zero(), "codes 0 to the last, each once, in order");

}  // namespace

std::string warning_line(std::uint16_t code) {
  const std::string text =
      code < kErrorTextCount ? error_texts[code] : std::to_string(static_cast<unsigned>(code)) + " Unknown error";
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(at, end - at);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!piece.empty()) line += (line.empty() ? "" : " ") + piece;
    at = end + 1;
  }
  return line;
}

void warn_and_exit(std::uint16_t code) { warn_and_exit(code, nullptr); }

void warn_and_exit(std::uint16_t code, const char* line) {
  const std::string extra = line ? line : "";
  if (!pc::has_display()) {
    // Without a screen the added lines join the text, the file's path whole.
    std::string all = warning_line(code);
    for (const std::string& more : {take_file_fault(PATH_MAX + 256), extra})
      if (!more.empty()) all += " " + more;
    platform::terminate(code, all.c_str());
  }
  open_window(22, 10, 69, 18, "[ W A R N I N G ]", 0x4F, kWinRaised | kWinTitleCentred);
  conio::textcolor(15);
  // Under the text, before the prompt: the file the failure is about, then
  // what became of the job.
  std::string added = take_file_fault(kFileFaultWidth);
  if (!extra.empty()) added += (added.empty() ? "" : "\n\r") + extra;
  if (code < kErrorTextCount && !added.empty()) {
    std::string text = error_texts[code];
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\r") == 0) text.resize(text.size() - 2);
    conio::cprintf("\n\r\n\r%s\n\r%s\n\r Press a key to continue", text.c_str(), added.c_str());
  } else if (code < kErrorTextCount)
    conio::cprintf("\n\r\n\r%s\n\r Press a key to continue", error_texts[code]);
  else
    conio::cprintf("\n\r\n\r%u Unknown error\n\r\n\r Press a key to continue", static_cast<unsigned>(code));
  beep_alarm();
  draw_button(40, 10, " Exit ", 0x3F, 0, 2, 0, kKeyEnter, 'q');
  std::fflush(nullptr);
  mouse_move_to(80, 280);
  mouse_show();
  // The key is only looked at: it stays in the buffer for whoever runs next.
  for (;;) {
    mouse_show();
    if (mouse_click_cell() && mouse.click_row == 10 && mouse.click_column >= 40 && mouse.click_column <= 45) break;
    if (pc::key_waiting()) break;
  }
  draw_button(40, 10, " Exit ", 0x3F, kButtonPressed, 2, 0, kKeyEnter, 'q');
  for (int i = 0; i < open_window_count; ++i) {
    pc::delay(100);
    close_window();
    pc::sound(100);
    pc::delay(15);
    pc::nosound();
  }
  pc::nosound();
  conio::textmode(saved_text_mode);
  mouse_hide();
  conio::textattr(7);
  conio::clrscr();
  conio::setcursortype(conio::NORMALCURSOR);
  platform::terminate(code);
}

}  // namespace ui
