/*
 * Dialogs that fill a SendRequest step by step: which parts of a split file go, bulletin or
 * personal with destination and route, the label texts, and a last report where sending is
 * confirmed or turned back. Text fields are edited directly in the global config and then copied
 * into the request, so what was typed comes up again as the next preset. Windows opened through
 * open_counted stay on screen under the later ones, and show_report takes them down when the
 * operator goes back. show_report displays what choose_message_type and edit_label have set, so it
 * has to come after them.
 */
#include "sender/dialogs.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/config.h"
#include "sender/ui/buttons.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/file_selector.h"
#include "sender/ui/hover_help.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/mouse.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"
#include "sender/yapp_label.h"

namespace quorb {

namespace {

// The finder and the selector take the AUTO7P check through this link.
std::vector<std::string> auto7p_directories() {
  return std::vector<std::string>(auto7p.directories.begin(), auto7p.directories.end());
}
// The variable exists only so that its initializer runs and fills in the link; nothing reads its
// value. The callbacks look at config.program_type on each call, so a type changed later in the
// configuration takes effect without linking again.
const bool auto7p_linked = [] {
  ui::auto7p_link.active = [] { return config.program_type == AUTO7P; };
  ui::auto7p_link.check = [](const std::string& path) { return read_auto7p_config(path); };
  ui::auto7p_link.directories = auto7p_directories;
  return true;
}();

// Key codes in the BIOS form: scan code in the high byte, ASCII in the low byte, here 0x53 'S',
// 0x50 'P' and 0x41 'A'.
constexpr std::uint16_t kKeyS = 0x1F53, kKeyP = 0x1950, kKeyA = 0x1E41;

void tone(unsigned hz, unsigned ms) {
  pc::sound(hz);
  pc::delay(ms);
  pc::nosound();
}

// Raises the window count together with the window stack. A window opened this way must be closed
// with a matching decrement of the count, as show_report does; one opened with plain
// ui::open_window is closed without touching it.
void open_counted(int left, int top, int right, int bottom, std::string_view title, std::uint8_t colour) {
  ui::open_window(left, top, right, bottom, title, colour, 0);
  ++ui::open_window_count;
}

// Runs once per turn of a polling loop. text_of is asked only for a button really under the mouse,
// so the default branch of its switch stands for the one id that has no case of its own; with no
// button there, id 0 and an empty text are passed on.
template <class TextOf>
void hover_help(std::string_view ids, int left, int top, TextOf text_of) {
  const char id = ui::button_under_mouse(ids);
  ui::show_hover_help(id, id ? text_of(id) : std::string(), left, top, 0);
}

// A key typed meanwhile, left in the buffer for the dialog. The input the
// terminal holds is taken in without the rest an idle poll takes.
bool key_typed() {
  pc::Backend& b = pc::backend();
  b.poll_input();
  return !b.keys.empty();
}

// Cuts at the last dot, as ext_part does, so the two together give back the whole name: "A.B.TXT"
// becomes "A.B" and ".TXT". Without a dot the name is whole and the extension empty.
std::string name_part(const std::string& display_name) {
  const std::size_t dot = display_name.rfind('.');
  return dot == std::string::npos ? display_name : display_name.substr(0, dot);
}

std::string ext_part(const std::string& display_name) {
  const std::size_t dot = display_name.rfind('.');
  return dot == std::string::npos ? std::string() : display_name.substr(dot);
}

std::string cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

// Rounds up, so a last piece smaller than part_size counts as a part: 25000 bytes at 10000 give
// (25000 + 9999) / 10000 = 3, while 20000 give exactly 2. An unset part size or an empty file
// counts as one part, which also avoids dividing by zero.
int part_count_of(const SendRequest& job) {
  if (part_size <= 0 || job.file_size <= 0) return 1;
  return static_cast<int>((job.file_size + part_size - 1) / part_size);
}

// ---- select_parts --------------------------------------------------------

int select_parts(int part_count, SendRequest& job) {
  // Returns the number of parts marked, or -1 when there is nothing to choose from, on ESC, or on
  // START with no part marked. job.selected_count is written only on success.
  if (part_count < 1) return -1;
  // 255 is FF, the highest number the two hex digits of a .Pxx name can hold.
  if (part_count > 255) part_count = 255;
  ui::open_window(2, 3, 40, 9, "[ Select a single part ]", 0x70, 0);
  ui::mouse_move_to(56, 280);
  conio::cputs(" Dwn   End   Confirm   Up   Start\n\r");
  conio::textcolor(4);

  const std::string name = name_part(job.display_name);
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(part_count));
  for (int k = 1; k <= part_count; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".P%02X ", k);
    // The blanks at both ends are places for the selection marks, so marking an entry never shifts
    // its text. Part 10 of PROG.EXE reads " PROG.P0A ".
    entries.push_back(" " + name + buf);
  }

  ui::draw_button(3, 5, " \x19 ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyDown, 'z');
  ui::draw_button(8, 5, " ESC ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyEsc, 'u');
  ui::draw_button(15, 5, " Enter ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyEnter, 't');
  ui::draw_button(24, 5, " \x18 ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyUp, 'v');
  ui::draw_button(29, 5, " START ", 0x1F, ui::kButtonFramed, 0, 0, kKeyS, 'Z');

  int n = 1, count = 0;
  bool started = false;
  for (bool done = false; !done;) {
    conio::gotoxy(1, 5);
    conio::cprintf("  Part  %03d of %03d  %s", n, part_count, entries[static_cast<std::size_t>(n - 1)].c_str());
    ui::mouse_show();
    hover_help("tuvzZ", 19, 12, [](char id) -> std::string {
      switch (id) {
        case 'Z': return "\r    Send Selected part   ";
        case 't': return "\rTogle part to be selected";
        case 'u': return "\r     Exit selection      ";
        case 'v': return "\r    Choose next part     ";
        default: return "\r  Choose previous part   ";
      }
    });
    std::string& entry = entries[static_cast<std::size_t>(n - 1)];
    switch (ui::poll_buttons("tuvzZ")) {
      case 't': {
        // The mark in the first character is the only record of the selection; START reads it back
        // from there. The same button therefore marks a part and clears it again.
        const bool marked = entry.front() == '\x10';
        entry.front() = marked ? ' ' : '\x10';
        entry.back() = marked ? ' ' : '\x11';
        break;
      }
      // Both directions wrap round: with 3 parts, going up from 3 gives 1 and going down from 1
      // gives 3. n stays within 1..part_count, which the n - 1 index into entries relies on.
      case 'v': n = n + 1 > part_count ? 1 : n + 1; break;
      case 'z': n = n - 1 < 1 ? part_count : n - 1; break;
      case 'u': done = true; break;
      case 'Z':
        // Clears numbers left from an earlier selection, since only the slots of marked parts are
        // written below. The array is not packed: with parts 2 and 5 marked, slot 1 holds 2, slot
        // 4 holds 5, the others 0, and count is 2.
        job.selected.fill(0);
        for (int k = 1; k <= part_count; ++k) {
          if (entries[static_cast<std::size_t>(k - 1)].front() != '\x10') continue;
          job.selected[static_cast<std::size_t>(k - 1)] = static_cast<std::uint16_t>(k);
          ++count;
        }
        started = true;
        done = true;
        break;
      default: break;
    }
  }
  ui::close_window();
  if (!started || count == 0) return -1;
  job.selected_count = count;
  return count;
}

// ---- choose_message_type ------------------------------------------------

namespace {

// A list of the ten entries of a history, Alt+E editing allowed; an edit
// or Esc takes entry 0.
int choose_entry(std::array<std::string, kHistorySize>& list) {
  // The chooser works on a copy. All entries are written back afterwards, cut to 6 characters,
  // whatever the choice was, so edits made in the list are kept in the configuration even after
  // Esc.
  std::vector<std::string> items(list.begin(), list.end());
  int choice = ui::choose_from_list(12, 5, 10, "", kHistorySize, items, 0x1F, 0x30, ui::kListEditable);
  for (int i = 0; i < kHistorySize; ++i) list[static_cast<std::size_t>(i)] = cut(items[static_cast<std::size_t>(i)], 6);
  return choice < 0 ? 0 : choice;
}

// Opens the field at least once, even when the preset text is already long enough, and again until
// it holds at_least characters.
void edit_until(std::string& text, int column, int row, int width, std::uint8_t colour, std::size_t at_least) {
  do {
    ui::edit_field(column, row, width, text, ui::kFieldUpper, colour);
  } while (text.size() < at_least);
}

}  // namespace

// Returns 1 when the type list is left without a choice, with the job still unchanged, and 0 once
// destination and route are set. The destination and route windows are left open on purpose for
// the dialogs that follow.
int choose_message_type(SendRequest& job) {
  std::vector<std::string> types{" Bulletin ", " Personal "};
  const int type = ui::choose_from_list(10, 6, 2, "Msg Type", 2, types, 0x4F, 0x70, 0);
  ui::mouse_hide();
  if (type < 0) return 1;
  job.personal = type == 1;
  job.message_type = job.personal ? "SP" : "SB";
  const char* route_title = job.personal ? "[ @ Home BBS ]" : "[ @ Route ]";

  if (!job.personal) {
    open_counted(20, 5, 30, 7, "[Dest ]", 0x1F);
    ui::open_window(23, 9, 44, 12, "", 0x4F, 0);
    conio::cputs("ALT + E edit the\r\nSelected field");
    const int choice = choose_entry(config.bulletin_dests);
    ui::list_preset = 0;
    ui::close_window();
    ui::mouse_hide();
    std::string& entry = config.bulletin_dests[static_cast<std::size_t>(choice)];
    // The field edits a copy that is stored back in the same slot, so a newly typed destination
    // replaces the history entry it started from.
    std::string field = cut(entry, 6);
    edit_until(field, 22, 6, 6, 0x1F, 1);
    entry = cut(field, 6);
    job.destination = entry;
  } else {
    open_counted(20, 5, 44, 7, "[ Destination ]", 0x1F);
    // Cleared first, so that an Up pressed in some earlier field does not open the history here.
    // The flag is looked at once edit_until has accepted the field.
    ui::field_up_pressed = 0;
    conio::gotoxy(8, 1);
    conio::textcolor(14);
    conio::cputs(",Up = history");
    edit_until(config.personal_dest, 22, 6, 6, 0x3F, 4);
    conio::gotoxy(8, 1);
    conio::cputs("             ");
    if (ui::field_up_pressed) {
      ui::field_up_pressed = 0;
      const int choice = choose_entry(config.personal_history);
      // The two histories are parallel: one index gives both the call and its home BBS, which then
      // presets the route field below. Reordering one list without the other would pair calls with
      // the wrong BBS.
      config.home_bbs = cut(config.home_bbs_history[static_cast<std::size_t>(choice)], 6);
      config.personal_dest = cut(config.personal_history[static_cast<std::size_t>(choice)], 6);
      ui::mouse_hide();
      edit_until(config.personal_dest, 22, 6, 6, 0x1F, 4);
    }
    job.destination = config.personal_dest;
  }

  open_counted(30, 7, 54, 9, route_title, 0x4E);
  if (!job.personal) {
    ui::edit_field(32, 8, 6, config.bulletin_route, ui::kFieldUpper, 0x4F);
    job.route = config.bulletin_route;
  } else {
    do {
      ui::edit_field(32, 8, 20, config.home_bbs, ui::kFieldUpper, 0x4F);
    } while (config.home_bbs == "????");
    job.route = config.home_bbs;
  }
  return 0;
}

// ---- edit_label ------------------------------------------------------------

void edit_label(SendRequest& job) {
  // Runs before the window is drawn, so a description that was found already stands in the Label
  // field. With TSTHWIN a missing YAPPLBL.SYS just skips the search; with AUTO7P the search is
  // always entered, and a missing list ends the program there.
  if ((config.program_type == TSTHWIN && dos::file_exists(config.program_dir + "YAPPLBL.SYS")) ||
      config.program_type == AUTO7P)
    find_yapp_label(job.chosen_file);

  open_counted(11, 12, 65, 16, "[ Set: Label, Computer, Program,  or ]\xC4\xC4[ ESC ]", 0x4E);
  conio::textcolor(15);
  conio::cprintf("   Label: %s\n\rComputer: %s\n\rPrg type: %s", config.label_text.c_str(),
                 config.label_computer.c_str(), config.label_category.c_str());
  ui::mouse_move_to(104, 320);
  ui::mouse_show();

  // The field of a newly chosen line opens before the next key is read, so
  // that what is typed ahead (a pasted label) reaches the field whole.
  int line = 0, edited = 1;
  for (;;) {
    // `edited` starts different from `line`, so the first turn opens the Label field at once.
    // After that a field opens only when the line changes; clicking the current line does not open
    // it again.
    if (line != edited) {
      edited = line;
      if (line == 0) ui::edit_field(23, 13, 40, config.label_text, 0, 0x30);
      if (line == 1) ui::edit_field(23, 14, 17, config.label_computer, ui::kFieldUpper, 0x30);
      if (line == 2) ui::edit_field(23, 15, 8, config.label_category, ui::kFieldUpper, 0x30);
    }
    ui::mouse_show();
    bool esc = false;
    const std::uint16_t key = ui::read_key();
    if (key == ui::kKeyUp) line = line == 0 ? 2 : line - 1;
    if (key == ui::kKeyDown) line = line == 2 ? 0 : line + 1;
    // Enter steps down and leaves the dialog from the last line, while Up and Down wrap round. Esc
    // leaves from any line but undoes nothing, as the fields have already written to config.
    if (key == ui::kKeyEnter) {
      if (line == 2) break;
      ++line;
    }
    if (key == ui::kKeyEsc) esc = true;
    if (ui::mouse_click_cell()) {
      const int r = ui::mouse.click_row, c = ui::mouse.click_column;
      // Click cells count from 0, the edit fields from 1: the Label field at column 23, row 13, 40
      // wide, is hit at columns 22 to 61 of row 12. Moving a field means changing its numbers here
      // too.
      if (r == 11 && c >= 52 && c <= 58) esc = true;
      if (r == 12 && c >= 22 && c <= 61) line = 0;
      if (r == 13 && c >= 22 && c <= 38) line = 1;
      if (r == 14 && c >= 22 && c <= 29) line = 2;
    }
    if (esc) break;
  }
  ui::mouse_hide();
  // A job that sends only a label needs a text of at least 3 characters, so a shorter one is
  // replaced by a default made from the callsign, cut to fit its configuration field.
  if (job.label_only && config.label_text.size() < 3)
    config.label_text = cut("Utility by " + config.callsign, field::label_text - 1);
}

// ---- find_yapp_label -------------------------------------------------------

void find_yapp_label(const std::string& chosen_file) {
  // For AUTO7P the directory of the list comes from the init file instead of the program
  // directory. Any failure to reach or read the list ends the program with kErrReadInitSrv, after
  // the file and reason are noted for the warning box.
  std::string dir = config.program_dir;
  if (config.program_type == AUTO7P && read_init_srv(init_srv_path(), dir) != 0) {
    ui::note_file_fault(init_srv_path(), errno);
    ui::warn_and_exit(ui::kErrReadInitSrv);
  }
  const std::string list = dir + "YAPPLBL.SYS";
  if (!dos::file_exists(list)) {
    ui::note_file_fault(list, errno);
    ui::warn_and_exit(ui::kErrReadInitSrv);
  }

  ui::open_window(35, 13, 71, 15, "[ Search description ]", 0x4F, 0);
  conio::cputs(" ");
  conio::setcursortype(conio::NOCURSOR);
  // A bar of about 30 characters; a key typed meanwhile ends the search and
  // is left for the dialog.
  const int result = search_label_list(list, chosen_file, config.label_text, [](long done, long records) {
    // One block every records / 30 records: with 300 records, at each tenth. Below 30 records that
    // quotient is 0, and the test in front keeps the remainder from dividing by zero.
    if (records >= 30 && done % (records / 30) == 0) conio::putch(0xB1);
    return !key_typed();
  });
  if (result != 0) {
    ui::note_file_fault(list, errno);
    ui::warn_and_exit(ui::kErrReadInitSrv);
  }
  ui::close_window();
  conio::setcursortype(conio::NORMALCURSOR);
}

// ---- show_report -------------------------------------------------------

namespace {

// Padding to 10 characters wipes the rest of a longer word written there before, such as "Disable"
// under "Enable".
void write_state(int row, const char* text, bool set) {
  conio::gotoxy(60, row);
  conio::textcolor(set ? 15 : 0);
  conio::cprintf("%-10s", text);
}

}  // namespace

// Returns 0 to encode and send, 1 to go back and change the parameters. On 1 the counted windows
// above the first four are closed; on 0 they stay open.
int show_report(SendRequest& job) {
  open_counted(2, 4, 73, 16, "[ Report ]", 0x2E);
  conio::textcolor(0);
  const int parts = part_count_of(job);
  const std::string name = name_part(job.display_name), ext = ext_part(job.display_name);
  char split[96];
  if (job.selected_count > 0 && parts > 1)
    std::snprintf(split, sizeof split, "%s%s  Part: %d of %d", name.c_str(), ext.c_str(), job.selected_count, parts);
  else
    std::snprintf(split, sizeof split, "%s%s Split on %d part", name.c_str(), ext.c_str(), parts);
  conio::cprintf("File name: %s\n\rMsgs type: %-10s     %s\n\rTo       : %-10s\n\rRoute    : %s\n\r",
                 job.chosen_file.c_str(), job.personal ? " Personal " : " Bulletin ", split, job.destination.c_str(),
                 job.route.c_str());
  // The label lines appear only when there is a label and no single part is sent. The captions are
  // drawn over the same cells afterwards in white, all seven of them, so without a label they
  // stand with no values.
  if (!config.label_text.empty() && !job.single_part)
    conio::cprintf("Label    : %s\n\rPrg type : %s\n\rComputer : %s\n\r", config.label_text.c_str(),
                   config.label_category.c_str(), config.label_computer.c_str());
  conio::textcolor(15);
  conio::gotoxy(1, 1);
  conio::cputs(
      "File name:\n\rMsgs type:\n\rTo       :\n\rRoute    :\n\rLabel    :\n\rPrg type :\n\rComputer :\n\n\r"
      "           Restart                    Send 7+");
  conio::cputs(job.label_only ? "label" : "file");

  if (job.personal) {
    ui::draw_button(54, 11, " Priv ", 0x1F, 0, 0, 0, kKeyP, 'Y');
    ui::draw_button(54, 13, " /Ack ", 0x1F, 0, 0, 0, kKeyA, 'J');
    write_state(8, config.priv_enabled ? "Enable" : "Disable", config.priv_enabled);
    write_state(10, config.ack_enabled ? "Included" : "Excluded", config.ack_enabled);
    // The setting in config outlives the job, while the job's own flag is set only for personal
    // messages. For a bulletin it is false whatever the configuration says.
    job.private_flag = config.priv_enabled != 0;
  } else {
    ui::draw_button(54, 11, " Priv ", 0x10, 0, 0, 0, kKeyP, 'Y');
    ui::draw_button(54, 13, " /Ack ", 0x10, 0, 0, 0, kKeyA, 'J');
    job.private_flag = false;
  }
  ui::draw_button(6, 12, " ESC ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyEsc, 'i');
  ui::draw_button(31, 12, " Enter ", 0x1F, ui::kButtonFramed, 0, 0, ui::kKeyEnter, 'l');
  ui::mouse_move_to(85, 280);

  // Priv and /Ack change only personal messages; a bulletin beeps.
  const auto toggle = [&job](std::uint16_t& flag, int row, const char* on, const char* off) {
    if (!job.personal) {
      tone(250, 20);
      return;
    }
    flag = flag ? 0 : 1;
    write_state(row, flag ? on : off, flag);
  };
  for (;;) {
    ui::mouse_show();
    hover_help("liYJ", 20, 19, [&job](char id) -> std::string {
      switch (id) {
        case 'l': return "\rEncode and send 7plus files";
        case 'i': return "\rAllows change of parameters";
        case 'Y':
          if (!job.personal) return "\rPersonal Msg. only";
          return std::string("\r") + (config.priv_enabled ? "Disable" : "Enable") + " private Msgs";
        default:
          if (!job.personal) return "\rPersonal Msg. only";
          return std::string("\r") + (config.ack_enabled ? "Exclude" : "Include") + " /ACK in Personal Msgs";
      }
    });
    switch (ui::poll_buttons("liYJ")) {
      case 'J': toggle(config.ack_enabled, 10, "Include", "Exclude"); break;
      case 'Y':
        toggle(config.priv_enabled, 8, "Enable", "Disable");
        // toggle changes only config, so the job's copy has to be renewed here. /Ack needs no such
        // step, as this dialog keeps it in config alone.
        job.private_flag = job.personal && config.priv_enabled != 0;
        break;
      case 'l': ui::mouse_hide(); return 0;
      case 'i':
        ui::mouse_hide();
        // Closes newest first and lowers the count with each window: from a count of 8, four
        // windows go. The depth test ends the loop if the stack runs empty before the count
        // reaches 4.
        while (ui::open_window_count > 4 && ui::window_depth > 0) {
          pc::delay(100);
          ui::close_window();
          tone(200, 15);
          --ui::open_window_count;
        }
        return 1;
      default: break;
    }
  }
}

}  // namespace quorb
