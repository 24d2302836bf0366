#include "sender/main_menu.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/textfile.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
#include "sender/config.h"
#include "sender/config_menu.h"
#include "sender/correction.h"
#include "sender/dialogs.h"
#include "sender/history.h"
#include "sender/ui/alarms.h"
#include "sender/ui/buttons.h"
#include "sender/ui/draw.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/file_selector.h"
#include "sender/ui/hover_help.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

namespace quorb {

// Height passed to the file selector; start_screen raises it to 35 when the screen has more than
// 25 rows.
int list_height = 15;

namespace {

constexpr std::uint16_t kKeyF10 = 0x4400;
// The windows of the main menu: the desktop, the title, the mode box and
// the menu itself.
constexpr int kMenuWindows = 4;

// One row per button, shared by the drawing and the help lookup. A new button also needs its id in
// the two "abcdef" strings of main_menu and a case in its switch.
struct MenuButton {
  int column, row;
  const char* text;
  std::uint16_t key;
  char id;
  const char* help;
};
// clang-format off
const MenuButton kMenuButtons[] = {
    {16, 7, " F10 ", kKeyF10, 'a', "\rConfiguration menu"},
    {40, 7, " Enter ", ui::kKeyEnter, 'b', "\rProgram start"},
    {16, 9, " ESC ", ui::kKeyEsc, 'c', "\rExit program"},
    {40, 9, " Label ", 0x264C, 'd', "\rSend label only"},
    {16, 11, " Log ", 0x184F, 'e', "\rClick on it for list"},
    {40, 11, " Part ", 0x1950, 'f', "\rSend a single part"},
};
// clang-format on

// The finder's mask lives for the whole run, so the next file search starts
// from the last one typed.
std::string g_mask = "*.";

void park_pointer() { ui::mouse_move_to(64, 280); }

void draw_menu_buttons() {
  for (const MenuButton& b : kMenuButtons) ui::draw_button(b.column, b.row, b.text, 0x1F, 0, 2, 0, b.key, b.id);
}

const char* help_of(char id) {
  for (const MenuButton& b : kMenuButtons)
    if (b.id == id) return b.help;
  return "";
}

void hover_help(std::string_view ids) {
  const char id = ui::button_under_mouse(ids);
  ui::show_hover_help(id, help_of(id), 19, 18, 0);
}

// Closes every window above the main menu's own, as a Restart does.
void close_down_to_menu() {
  ui::close_hover_help();
  while (ui::window_depth > kMenuWindows - 1) ui::close_window();
  ui::open_window_count = kMenuWindows;
}

void tone(unsigned hz, unsigned ms) {
  pc::sound(hz);
  pc::delay(ms);
  pc::nosound();
}

// The warning window of the file checks with its ENTER button; returns
// when the button is pressed (its key or a click).
void file_warning(const std::string& text, int button_column, std::uint8_t button_colour) {
  ui::open_window(35, 9, 78, 16, " !!! W A R N I N G !!! ", 0x4F, 0);
  conio::cputs(text);
  ui::beep_alarm();
  ui::draw_button(button_column, 12, " ENTER ", button_colour, 0, 2, 0, ui::kKeyEnter, 'g');
  ui::mouse_move_to(98, 480);
  for (;;) {
    ui::mouse_show();
    if (ui::poll_buttons("g") == 'g') break;
  }
  ui::mouse_hide();
  ui::close_window();
}

// The last component of a path, upper case as the boxes show names and
// cut to their width; the path itself when it has none, so that no box
// shows an empty name.
std::string shown_name(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
  const std::string_view last = dos::last_component(p);
  return ascii::upper((last.empty() ? p : last).substr(0, 12));  // as wide as an 8.3 name
}

// The name a file travels under, split into name and extension (with its
// dot) as the refusal window shows them.
struct TravelName {
  std::string name, ext;
};
// Splits at the first dot, so a name with two dots keeps both in the extension: A.B.C gives A and
// .B.C.
TravelName travel_name(const std::string& path) {
  const std::string header = travelling_name(path);
  const std::size_t dot = header.find('.');
  if (dot == std::string::npos) return {header, ""};
  return {header.substr(0, dot), header.substr(dot)};
}

// A path as the operator chose it, made absolute against the current
// drive and directory (a relative name would mean another file once the
// job has changed directories).
std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  const std::string_view rest = has_drive ? std::string_view(path).substr(2) : std::string_view(path);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return path;
  std::string dir;
  if (has_drive) {
    const int drive = (path[0] & 0xDF) - 'A';
    std::string cur;
    if (dos::getcurdir(drive + 1, cur) != 0) return path;
    dir = std::string(1, static_cast<char>('A' + drive)) + ":\\" + cur;
  } else {
    // The host's working directory: it need not lie on any drive.
    dir = dos::host_cwd();
    if (dir.empty()) return path;
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += has_drive ? '\\' : '/';
  return dir + std::string(rest);
}

// Readable to its first byte: a file the job could not read is refused
// here rather than after the dialogs. errno tells why when it is not.
bool readable(const std::string& path) {
  dos::StreamHandle f(dos::fopen(path, "rb"));
  if (!f) return false;
  errno = 0;
  const int c = dos::fgetc(f);
  const int err = errno;
  f.reset();
  errno = err;
  return c != -1;
}

// Notes why a file cannot be sent for the refusal box: its host path and
// the reason. `kind` is what the check found.
FileCheck refuse(FileCheck kind, const std::string& path, int err, std::string_view reason = {}) {
  if (!reason.empty())
    ui::note_file_fault(path, reason);
  else
    ui::note_file_fault(path, err);
  return kind;
}

}  // namespace

void show_program_type() {
  // A type above GENERIC shows entry 0 instead of being used as an index.
  const int type = config.program_type <= GENERIC ? config.program_type : 0;
  ui::put_centered_text(41, 21, program_type_names[type], 0x4E, 27);
}

void exit_program() {
  for (int i = ui::open_window_count; i > 0; --i) {
    pc::delay(100);
    ui::close_window();
    tone(100, 15);
  }
  ui::open_window_count = 0;
  pc::nosound();
  conio::textmode(ui::saved_text_mode);
  ui::mouse_hide();
  conio::textattr(7);
  conio::clrscr();
  conio::setcursortype(conio::NORMALCURSOR);
  if (save_config() != 0) ui::warn_and_exit(ui::kErrWriteConfig);
  platform::terminate(0);
}

void start_screen(bool vga) {
  ui::saved_text_mode = static_cast<std::uint16_t>(screen::mode());
  if (vga) conio::textmode(screen::C4350);
  if (screen::rows() > 25) list_height = 15 + 20;
  conio::setcursortype(conio::NOCURSOR);
  conio::capture_console_screen();
  ui::paint_desktop(0xB2, 15);
  ui::open_window_count = 1;
  ui::mouse_service(0);
  ui::open_window(5, 2, 75, 4, "", 0x4F, 0);
  ++ui::open_window_count;
  conio::textcolor(15);
  conio::cprintf("           %s by  vebrik - Automated 7Plus sender - ", version_text);
  ui::open_window(40, 21, 72, 23, "[ Selected mode ]", 0x4F, 0);
  ++ui::open_window_count;
  if (load_config() == 1) {
    // The first-start configuration is typed by the operator: a run without
    // a terminal (correction mode from a script) cannot have it.
    if (!pc::has_display()) {
      const std::string line = "quorb: " + dos::host_path(config_path()) +
                               " holds no valid configuration; the configuration menu needs a terminal";
      platform::terminate(ui::kErrWriteConfig, line.c_str());
    }
    set_first_start_defaults();
    show_program_type();
    configuration_menu();
    derive_values();
  }
  if (config.program_type == AUTO7P) read_auto7p_config(auto7p_cfg_path());
  if (config.label_text.empty()) {
    char label[64];
    std::snprintf(label, sizeof label, "Utility by %s", config.callsign.c_str());
    config.label_text = label;
  }
  ui::open_window(14, 6, 66, 15, "", 0x2E, 0);
  ++ui::open_window_count;
  conio::textcolor(15);
  // From the second row, so that each text stands beside its button.
  conio::gotoxy(1, 2);
  conio::cputs(
      "       = Configure               = Send File\n\n\r       = Exit                    = Send Label\n\n\r"
      "       = Log file                = Send a Part");
  draw_menu_buttons();
  show_program_type();
}

char main_menu() {
  show_program_type();
  park_pointer();
  conio::setcursortype(conio::NOCURSOR);
  for (;;) {
    ui::mouse_show();
    hover_help("abcdef");
    switch (ui::poll_buttons("abcdef")) {
      case 'a':
        ui::mouse_hide();
        configuration_menu();
        load_config();
        park_pointer();
        ui::mouse_show();
        break;
      case 'b': return 'b';
      // exit_program ends the program, so control does not fall through into the label case.
      case 'c': exit_program();
      case 'd': return 'd';
      case 'e':
        show_history();
        park_pointer();
        break;
      case 'f': return 'f';
      default: break;
    }
  }
}

std::string too_big_text() {
  char text[200];
  std::snprintf(text, sizeof text,
                " The  file  is  too big  for be      \n\r convert the maxim file dimension\n\r is %ld byte\n\n\n\r"
                "   Push ENTER to be continue",
                static_cast<long>(255) * part_size);
  return text;
}

void warn_too_big() { file_warning(too_big_text(), 64, 0x2F); }

std::string refused_text(const std::string& name, const std::string& ext, std::string_view why,
                         std::size_t path_width = 38) {
  // The file the check noted stands on the row the text leaves empty at
  // the top, why it is refused left of the button.
  const std::string file_line = ui::take_file_fault(path_width);
  std::string text = (file_line.empty() ? "" : " " + file_line) + "\n\r The file " + name + ext +
                     " not be able to\n\r convert into 7plus\n";
  if (!why.empty()) text += "\r " + std::string(why);
  text += "\n\n\r   Push ENTER to be continue";
  return text;
}

void warn_refused(const std::string& name, const std::string& ext, std::string_view why) {
  file_warning(refused_text(name, ext, why), 54, 0x3F);
}

std::string check_text(const std::string& path, FileCheck check, std::size_t path_width) {
  if (check == FileCheck::too_big) return too_big_text();
  const TravelName t = travel_name(path);
  const char* why = check == FileCheck::empty ? "is empty" : check == FileCheck::unreadable ? "cannot be read" : "";
  if (t.name.empty() && t.ext.empty()) return refused_text(shown_name(path), "", why, path_width);
  return refused_text(t.name, t.ext, why, path_width);
}

FileCheck check_file(const std::string& path, SendRequest& request, int& part_count) {
  const TravelName t = travel_name(path);
  request.display_name = t.name + t.ext;
  request.selected_count = 0;
  const long size = dos::is_directory(path) ? -1 : dos::file_size(path);
  request.file_size = size < 0 ? 0 : size;
  if (size >= static_cast<std::int64_t>(255) * part_size) return FileCheck::too_big;
  for (const char* refused : {".ERR", ".P01", ".COR", ".7PL", ".7MF"})
    if (t.ext == refused) return FileCheck::refused;
  struct stat st;
  if (!dos::file_status(path, st)) return refuse(FileCheck::unreadable, path, errno);
  if (!S_ISREG(st.st_mode))
    return refuse(FileCheck::unreadable, path, S_ISDIR(st.st_mode) ? EISDIR : 0,
                  S_ISDIR(st.st_mode) ? "" : "not a plain file");
  if (size <= 0) return refuse(FileCheck::empty, path, 0);
  if (!readable(path)) return refuse(FileCheck::unreadable, path, errno);
  if (codec::part_base_name(path).empty()) return FileCheck::refused;
  part_count = static_cast<int>((request.file_size + part_size - 1) / part_size);
  return FileCheck::ok;
}

void send_chosen_file(const std::string& path, bool label_only, bool single_part) {
  SendRequest request;
  request.chosen_file = path;
  request.label_only = label_only;
  request.single_part = single_part;
  int part_count = 0;
  const FileCheck check = check_file(path, request, part_count);
  switch (check) {
    case FileCheck::too_big: warn_too_big(); return;
    case FileCheck::refused:
    case FileCheck::empty:
    case FileCheck::unreadable: file_warning(check_text(path, check), 54, 0x3F); return;
    case FileCheck::ok: break;
  }
  for (;;) {
    if (single_part) {
      const int selected = select_parts(part_count, request);
      if (selected == -1) return;
      request.selected_count = selected;
    }
    if (choose_message_type(request) == 1) return;
    if (!single_part) edit_label(request);
    if (show_report(request) == 1) return;
    send_job(request);
    if (request.selected_count <= 0) exit_program();
    // Further parts of the same file may be chosen.
    close_down_to_menu();
    request.selected = {};
    request.selected_count = 0;
  }
}

void remove_wrong_size_config() {
  const std::string path = config_path();
  // main calls this before the configuration is loaded, so a file of another size is gone by then.
  // A directory of that name is left alone.
  if (dos::file_exists(path) && !dos::is_directory(path) && dos::file_size(path) != static_cast<long>(kConfigSize))
    dos::remove(path);
}

void run_interactive(const CommandLine& command_line) {
  start_screen(command_line.mode == StartMode::vga);
  if (command_line.mode == StartMode::correction) {
    ui::draw_button(40, 7, " Enter ", 0x1F, ui::kButtonPressed, 2, 0, ui::kKeyEnter, 'b');
    send_correction(command_line.message_number);
  }
  for (;;) {
    const char command = main_menu();
    const bool label_only = command == 'd', single_part = command == 'f';
    std::string found;
    std::string chosen;
    if (ui::find_file(g_mask, config.program_type, found) && !found.empty()) {
      chosen = absolute_path(found);
    } else if (dos::is_directory(g_mask)) {
      // A directory typed in the finder: the selector opens in it, and
      // the mask starts afresh.
      ui::mouse_show();
      std::string dir = absolute_path(g_mask);
      if (dir.back() != '\\' && dir.back() != '/') dir += dir.find('/') != std::string::npos ? '/' : '\\';
      g_mask = "*.";
      const auto picked = ui::select_file(dir, 5, 6, list_height, 0x1F, 0x30, 0x41);
      if (!picked || picked->empty()) exit_program();
      chosen = absolute_path(*picked);
    } else {
      ui::mouse_show();
      const auto picked = ui::select_file(config.last_path, 5, 6, list_height, 0x1F, 0x30, 0x41);
      if (!picked || picked->empty()) exit_program();
      chosen = absolute_path(*picked);
    }
    if (chosen.size() < field::last_path) config.last_path = chosen;
    send_chosen_file(chosen, label_only, single_part);
    close_down_to_menu();
  }
}

}  // namespace quorb
