/*
 * Shows the settings in a window and lets the operator change them line by line with keys or
 * mouse. The loop picks a line from a click or a button, edits the global record directly and then
 * redraws, applying the rules of the program type before each redraw. Choosing another type
 * replaces several settings at once. There is no way to discard changes: leaving the menu saves
 * the record, and a failed save ends the program.
 */
#include "sender/config_menu.h"

#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/config.h"
#include "sender/main_menu.h"
#include "sender/ui/buttons.h"
#include "sender/ui/draw.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/mouse.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

namespace quorb {

namespace {

// The F10 scan code in the high byte and no character in the low byte, the form in which the BIOS
// reports function keys.
constexpr std::uint16_t kKeyF10 = 0x4400;
constexpr int kLines = 7;

const char* const kHelp[kLines] = {
    "Set your Call here",
    "TstHWin / TPK / AUTO7P / FILE",
    "Length of a single split (bytes)",
    "Sum of bytes to send every hour",
    "TSTHWIN, TPK, AUTO7P, GENERIC",
    "Default is ZELK - 4 char only",
    "Enable autosave /ack & ZELK",
};
// A click selects line n when its cell column lies between 24 and this.
const int kClickLimit[kLines] = {31, 71, 31, 33, 33, 31, 40};

void park_pointer() { ui::mouse_move_to(40, 368); }

void refuse_beep() {
  pc::sound(350);
  pc::delay(50);
  pc::nosound();
}

// The rules every display of the menu starts from.
void normalise_type() {
  // Has to run before show_values(), which uses the type as an index into the four names.
  if (config.program_type > GENERIC) config.program_type = TSTHWIN;
  if (config.program_type == TPK || config.program_type == GENERIC) {
    config.bytes_per_hour = "No split";
    hourly_budget = 0;
  }
  if (config.program_type == AUTO7P) part_size = 4960;
}

void show_values(int line) {
  // Rows and columns now count from this window's corner, so gotoxy(1, line) reaches the row of
  // that setting. Each row starts with a blank, which leaves column 1 free for the marker.
  conio::window(25, 8, 77, 14);
  conio::textattr(8);
  conio::clrscr();
  conio::cprintf(" %s\n\r %s\n\r %s\n\r %s\n\r%s\n\r %s\n\r %s", config.callsign.c_str(), config.program_dir.c_str(),
                 config.split_length.c_str(), config.bytes_per_hour.c_str(), program_type_names[config.program_type],
                 config.priv_keyword.c_str(), config.autosave ? "Enable" : "Disable");
  conio::gotoxy(1, line);
  conio::textcolor(15);
  conio::putch(0x10);
  ui::put_centered_text(3, 6, kHelp[line - 1], line == 6 ? 0xFF : 0x7F, 33);
  // Back to the inside of the menu window for whatever is printed next.
  conio::window(4, 4, 76, 14);
  conio::textattr(0x70);
}

// The field of a line, at its value's place; the cursor shows while editing.
void edit_line(int line, int width, std::string& text, std::uint16_t flags) {
  conio::setcursortype(conio::NORMALCURSOR);
  ui::edit_field(26, 7 + line, width, text, flags, 0x3F);
  conio::setcursortype(conio::NOCURSOR);
}

void check_directory() {
  std::string& dir = config.program_dir;
  // A POSIX path gets its own separator.
  const bool posix = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += posix ? '/' : '\\';
  // The directory is tested and created without its closing separator. A lone separator is kept,
  // since cutting it would leave an empty name.
  const std::string bare = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  if (dos::is_directory(bare)) return;
  refuse_beep();
  ui::open_window(26, 9, 68, 13, "[ WARNING ]", 0x4F, 0);
  conio::cputs(
      " The specified directory do not exist.\n\r Press 'C' for create.  Any other key \n\r to exit and change "
      "directory.");
  const std::uint16_t key = pc::key_read();
  // Not reported when it fails: the operator sees the warning again at the
  // next edit.
  if ((key & 0xFF) == 'C' || (key & 0xFF) == 'c') dos::mkdir(bare);
  ui::close_window();
}

void edit(int line) {
  const bool auto7p_mode = config.program_type == AUTO7P;
  switch (line) {
    case 1:
      if (auto7p_mode) return refuse_beep();
      edit_line(line, 6, config.callsign, ui::kFieldUpper);
      break;
    case 2:
      if (auto7p_mode) return refuse_beep();
      edit_line(line, 50, config.program_dir, ui::kFieldUpper);
      check_directory();
      break;
    case 3:
      if (auto7p_mode) return refuse_beep();
      edit_line(line, 5, config.split_length, ui::kFieldDigits);
      part_size = part_size_of(config.split_length);
      // Text and size are replaced together so that they keep matching: "3000" gives 42 lines and
      // 2480 bytes, too small, so "6000" with 84 lines and 5084 bytes takes its place.
      if (part_size < 3000 || part_size > 15000) {
        config.split_length = "6000";
        part_size = part_size_of(config.split_length);
      }
      break;
    case 4: {
      if (config.program_type != TSTHWIN) return refuse_beep();
      edit_line(line, 8, config.bytes_per_hour, ui::kFieldDigits);
      apply_bytes_per_hour();
      break;
    }
    case 5: {
      std::vector<std::string> names(program_type_names, program_type_names + 4);
      const int choice = ui::choose_from_list(10, 5, 4, "Type PRG", 4, names, 0x4F, 0x70, 0x41);
      // A negative choice selects TSTHWIN. The defaults are set in that case too, so directory,
      // split length and hourly amount are replaced whatever the result.
      set_type_defaults(choice < 0 ? TSTHWIN : choice);
      show_program_type();
      // The type's default directory replaces the one typed before: it is
      // checked as a typed one is. (AUTO7P's comes from its own file.)
      if (config.program_type != AUTO7P) check_directory();
      break;
    }
    case 6:
      // Three beeps of 50 ms with two pauses of 100 ms: the field opens about 350 ms after the
      // line was chosen.
      for (int i = 0; i < 3; ++i) {
        if (i > 0) pc::delay(100);
        refuse_beep();
      }
      edit_line(line, 4, config.priv_keyword, 0);
      if (config.priv_keyword.empty()) config.priv_keyword = "ZELK";
      break;
    case 7: config.autosave = config.autosave ? 0 : 1; break;
    default: break;
  }
}

}  // namespace

// Sets everything that depends on the type. AUTO7P returns early so that the common defaults at
// the end do not overwrite the directory and budget from its file; if that file cannot be read,
// the program ends here.
void set_type_defaults(int type) {
  config.program_type = static_cast<std::uint16_t>(type);
  switch (type) {
    case TPK: config.program_dir = "C:\\TPK\\"; break;
    case AUTO7P: {
      // Call, directory and budget come from AUTO7P's own file.
      read_auto7p_config("");
      config.split_length = "5822";
      // The budget is already in bytes: a 3 in AUTO7P's file arrives as 3000 and becomes "No
      // split", a 6 arrives as 6000 and is shown as such.
      if (hourly_budget >= 4000) {
        config.bytes_per_hour = std::to_string(hourly_budget);
      } else {
        config.bytes_per_hour = "No split";
        hourly_budget = 0;
      }
      // The same value part_size_of() gives for "5822": 82 lines, and 82 * 62 - 124 = 4960.
      part_size = 4960;
      return;
    }
    case GENERIC: config.program_dir = "C:\\TERMINAL\\"; break;
    default: config.program_dir = "D:\\TSTHWIN\\"; break;
  }
  config.split_length = "6000";
  part_size = part_size_of(config.split_length);
  config.bytes_per_hour = "No split";
  hourly_budget = 0;
}

void configuration_menu() {
  ui::open_window(2, 3, 78, 15, "[ Configuration menu ]", 0x70, 0);
  // Counted up here and down again on the way out; another way out of the loop would have to do
  // the same.
  ++ui::open_window_count;
  park_pointer();
  conio::cputs(
      "                                               Up\n\r                End           Change          \n\r"
      "                                               Down\n\n\rYour Call           :\n\rProgram directory   :\n\r"
      "Length of split     :\n\rBytes every hour    :\n\rProgram being used  :\n\rPrivate Msgs.Keyword:\n\r"
      "Autosave /ack & ZELK:");
  ui::draw_button(26, 4, " F10 ", 0x1F, 0, 2, 0, kKeyF10, 'm');
  ui::draw_button(12, 4, " ESC ", 0x1F, 0, 2, 0, ui::kKeyEsc, 'n');
  ui::draw_button(45, 3, " \x18 ", 0x1F, 0, 2, 0, ui::kKeyUp, 'o');
  ui::draw_button(45, 5, " \x19 ", 0x1F, 0, 2, 0, ui::kKeyDown, 'p');
  int line = 1;
  bool redisplay = true;
  for (;;) {
    if (redisplay) {
      normalise_type();
      show_values(line);
      redisplay = false;
    }
    ui::mouse_show();
    if (ui::mouse_click_cell()) {
      const int n = ui::mouse.click_row - 6;
      if (n >= 1 && n <= kLines && ui::mouse.click_column > 24 && ui::mouse.click_column < kClickLimit[n - 1]) {
        line = n;
        // Drawn before the edit so that marker and help text already belong to the clicked line
        // while its field is open.
        show_values(line);
        edit(line);
        redisplay = true;
        continue;
      }
    }
    // The letters are those given to draw_button() above, so a new button needs its letter here
    // and in a case.
    switch (ui::poll_buttons("mnop")) {
      case 'm':
        edit(line);
        redisplay = true;
        break;
      case 'n':
        ui::mouse_hide();
        park_pointer();
        // The window is closed and the count restored before saving, so the box for a failed save
        // does not appear over the menu.
        ui::close_window();
        --ui::open_window_count;
        if (save_config() != 0) ui::warn_and_exit(ui::kErrWriteConfig);
        return;
      case 'o':
        if (line == 1)
          refuse_beep();
        else
          --line;
        redisplay = true;
        break;
      case 'p':
        if (line == kLines)
          refuse_beep();
        else
          ++line;
        redisplay = true;
        break;
      default: break;
    }
  }
}

}  // namespace quorb
