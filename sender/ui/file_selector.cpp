#include "sender/ui/file_selector.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/fs_kind.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/ui/buttons.h"
#include "sender/ui/draw.h"
#include "sender/ui/hover_help.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace ui {

Auto7pLink auto7p_link;

namespace {

// The links stay null until the sender sets them, so they are tested before the call.
bool auto7p_selector() { return auto7p_link.active && auto7p_link.check && auto7p_link.active(); }

// ---- drives -----------------------------------------------------------

enum class DriveKind { Disk, Network, Ram };

DriveKind drive_kind(int drive) {
  switch (dos::drive_fs_kind(drive)) {
    case dos::FsKind::network: return DriveKind::Network;
    case dos::FsKind::ram_disk: return DriveKind::Ram;
    default: return DriveKind::Disk;
  }
}

// ---- the finder -------------------------------------------------------

bool search_stopped = false;
// Points at find_file's local result while a walk runs and is null otherwise. An accepted match is
// stored through it, and search_stopped then ends the walk just as Esc does.
std::string* finder_found = nullptr;

// The walk draws its "Find file" line for a directory without a match, and
// asks the terminal for typed keys, at most this often; a directory with a
// match is always shown. Keys already read (an Esc) are looked at in every
// directory.
constexpr auto kProgressEvery = std::chrono::milliseconds(40);
std::chrono::steady_clock::time_point next_progress{};

bool progress_due() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_progress) return false;
  next_progress = now + kProgressEvery;
  return true;
}

// Esc typed while the walk runs stops it; other keys wait for the buttons.
// `ask` reads the terminal first.
bool esc_typed(bool ask = true) {
  pc::Backend& b = pc::backend();
  if (ask) b.poll_input();
  if (b.keys.empty() || normalise_key(b.keys.peek()) != kKeyEsc) return false;
  b.keys.pop();
  return true;
}

const char* finder_help(char id) {
  switch (id) {
    case 'A': return "\rSearch for next";
    case 'B': return "\rExit find file";
    default: return "\rAccept file";
  }
}

std::string host_join(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// What one read of a directory gives the walk: the names the mask takes that
// are no directories, and the subdirectories it may enter. The entry's own
// type answers; only an entry of unknown type and a link the mask takes
// cost a stat. Nothing when the directory cannot be read to its end.
struct WalkListing {
  std::vector<std::string> files, dirs;
};

// The file system the current walk stays on: C: as the host root never
// walks into /proc.
dev_t walk_device = 0;
int walk_depth = 0;

bool read_for_walk(const std::string& host, const std::string& pattern, bool want_files, bool want_dirs,
                   WalkListing& out) {
  const bool read = dos::read_entries(host, [&](const char* name, dos::EntryType type, dos::EntryDir at) {
    if (dot_or_dotdot(name)) return;
    struct stat sb;
    if (type == dos::EntryType::directory) {
      // Names beginning with "." are passed over, and so are directories
      // on another file system.
      if (want_dirs && name[0] != '.' && dos::entry_status(at, name, sb, false) && sb.st_dev == walk_device)
        out.dirs.emplace_back(name);
      return;
    }
    // A link is never entered; it is offered when what it points to is no
    // directory.
    if (!want_files || !dos::match_pattern(pattern, name)) return;
    if (type == dos::EntryType::link && dos::entry_status(at, name, sb, true) && S_ISDIR(sb.st_mode)) return;
    out.files.emplace_back(name);
  });
  if (!read) out = WalkListing{};
  return read;
}

// Begins a walk at `directory` (the outermost call fixes its file system).
struct WalkLevel {
  explicit WalkLevel(const std::string& host) {
    if (walk_depth++ == 0) {
      struct stat st;
      walk_device = dos::entry_status(dos::EntryDir{}, host.c_str(), st, true) ? st.st_dev : static_cast<dev_t>(-1);
    }
  }
  ~WalkLevel() { --walk_depth; }
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;
};

// Shows the directory the walk is in and offers each of its matches in turn
// with Next, ESC and Accept.
void offer_matches(const std::string& directory, const std::vector<std::string>& files) {
  const bool due = progress_due();
  if (files.empty() && !due) return;
  conio::gotoxy(1, 2);
  conio::textattr(0x5E);
  conio::cprintf("Find file %-60.60s", ascii::upper(directory).c_str());
  conio::gotoxy(1, 3);
  conio::textattr(0xDE);
  conio::cprintf("%-70.70s", "Search in progress  ....");
  if (due) {
    pc::present();
    if (esc_typed()) search_stopped = true;
  }
  if (search_stopped) return;
  for (const std::string& name : files) {
    if (esc_typed()) {
      search_stopped = true;
      return;
    }
    mouse_show();
    const std::string full = directory + name;
    conio::textattr(0x5E);
    conio::gotoxy(1, 3);
    conio::cprintf("%-70.70s", ascii::upper(full).c_str());
    for (;;) {
      mouse_show();
      const char id_under = button_under_mouse("ABC");
      show_hover_help(id_under, finder_help(id_under), 19, 20, kWinRaised);
      char id = poll_buttons("ABC");
      if (id == 'A') break;
      if (id == 'B') {
        search_stopped = true;
        mouse_hide();
        return;
      }
      if (id == 'C') {
        if (finder_found) *finder_found = full;
        search_stopped = true;
        mouse_hide();
        return;
      }
    }
  }
}

// Depth first from a directory already read: each subdirectory's own files,
// then its subdirectories; links and other file systems are never entered.
void walk_subdirectories(const std::string& directory, const std::string& host, const std::vector<std::string>& dirs,
                         const std::string& pattern) {
  for (const std::string& name : dirs) {
    if (esc_typed(false)) search_stopped = true;
    if (search_stopped) return;
    const std::string sub_host = host_join(host, name.c_str());
    const std::string sub = directory + name + "\\";
    WalkListing l;
    read_for_walk(sub_host, pattern, true, true, l);
    offer_matches(sub, l.files);
    if (search_stopped) return;
    walk_subdirectories(sub, sub_host, l.dirs, pattern);
    if (search_stopped) return;
  }
}

// A walk from `begin`: its subdirectories first, then, with `own_files`,
// its own files.
void walk_from(const std::string& begin, const std::string& pattern, bool own_files) {
  const std::string host = dos::host_path(begin);
  if (host.empty()) return;
  WalkLevel level(host);
  WalkListing l;
  read_for_walk(host, pattern, own_files, true, l);
  if (search_stopped) return;
  walk_subdirectories(begin, host, l.dirs, pattern);
  if (own_files && !search_stopped) offer_matches(begin, l.files);
}

void search_from(const std::string& begin, const std::string& pattern) { walk_from(begin, pattern, true); }

}  // namespace

std::string get_current_dir() {
  std::string dir;
  dos::getcurdir(0, dir);
  std::string out(1, static_cast<char>('A' + dos::get_disk()));
  out += ":\\";
  out += dir;
  // At a root the text is already "C:\" and gets no second backslash; with the directory "TXT" it
  // is "C:\TXT" and becomes "C:\TXT\".
  if (out.back() != '\\') out += '\\';
  return out;
}

void search_directory(const std::string& directory, const std::string& pattern) {
  WalkListing l;
  const std::string host = dos::host_path(directory);
  if (!host.empty()) read_for_walk(host, pattern, true, false, l);
  offer_matches(directory, l.files);
}

void search_tree(const std::string& directory, const std::string& pattern) { walk_from(directory, pattern, false); }

bool find_file(std::string& mask, int program_type, std::string& found) {
  const bool auto7p = program_type == kProgramTypeAuto7p && auto7p_link.check && auto7p_link.directories;
  std::string accepted;
  search_stopped = false;
  finder_found = &accepted;
  next_progress = {};
  help_window_open = 0;
  mouse_hide();
  open_window(2, 10, 76, 18, "[ Find  File ]", 0x5E, 1);
  conio::cputs(
      "Mask for file search \n\rENTER for list\n\n\n\n\r                Next file          Esc                     "
      "Accepted");
  draw_button(10, 15, " Next ", 0x1F, kButtonFramed, 2, 0x1C, 0x314E, 'A');
  draw_button(30, 15, " ESC ", 0x1F, kButtonFramed, 2, 0, kKeyEsc, 'B');
  draw_button(50, 15, " Accept ", 0x1F, kButtonFramed, 2, 0x1C, 0x1E41, 'C');

  conio::setcursortype(conio::NORMALCURSOR);
  mouse_service(5);  // a press left over from before is not a click here
  edit_field(25, 11, 50, mask, kFieldUpper, 0x2F);
  conio::setcursortype(conio::NOCURSOR);

  if (!mask.empty() && dos::is_directory(mask)) {
    mouse_show();  // the caller opens the selector there
  } else if (!mask.empty() && dos::file_exists(mask)) {
    accepted = mask;
  } else if (mask.size() < 3 || mask[2] == ' ') {
    mouse_show();
  } else {
    conio::window(4, 11, 76, 15);
    conio::textattr(0x5E);
    mouse_move_to(112, 352);
    mouse_show();
    const dos::PathParts p = dos::split_path(mask);
    const std::string pattern = p.name + p.ext;
    // C: as the drive of a mask without one, when the map has a C:.
    const int default_drive = dos::drive_exists(2) ? 2 : dos::first_drive();
    const std::string drive = p.drive.empty() ? std::string(1, static_cast<char>('A' + default_drive)) + ":" : p.drive;
    if (!auto7p) {
      search_from(drive + (p.dir.empty() ? std::string("\\") : p.dir), pattern);
    } else {
      const std::string full = drive + p.dir;
      for (const std::string& dir : auto7p_link.directories()) {
        if (search_stopped) break;
        if (dir.empty()) continue;
        std::string begin = dir;
        if (!p.dir.empty()) {
          if (ascii::upper(full).compare(0, dir.size(), ascii::upper(dir)) != 0) continue;
          begin = full;
        }
        search_from(begin, pattern);
      }
    }
  }

  close_window();
  if (auto7p) auto7p_link.check(accepted);
  mouse_show();
  finder_found = nullptr;
  if (accepted.empty()) return false;
  found = accepted;
  return true;
}

// ---- the selector -----------------------------------------------------

namespace {

// Decides what choosing a line does: a file ends the selector, a directory or drive line moves it,
// and the list-full line only has the list read again.
enum class Kind { Route, UpDir, Subdir, File, Full, Drive };
struct Entry {
  Kind kind = Kind::File;
  std::string name;  // as the host spells it; the drive letter for a drive
};

std::string dos_date_time(std::uint16_t date, std::uint16_t time) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d  %02d.%02d", date & 31, (date >> 5) & 15, ((date >> 9) + 1980) % 100,
                time >> 11, (time >> 5) & 63);
  return buf;
}

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A and B are shown as diskette drives by their letter alone; the kind found counts from C on.
std::string drive_line(char letter, DriveKind kind) {
  const char* kind_text = letter <= 'B'                ? "[\xC4\xC4\xC4]    Disk Drive   "
                          : kind == DriveKind::Network ? "[NET]    Net  Disk    "
                          : kind == DriveKind::Ram     ? "[RAM]    Ram  Disk    "
                                                       : "[\xF9\xCD\xCD]    Hard Disk    ";
  char buf[64];
  std::snprintf(buf, sizeof buf, " [%c:]             %s", letter, kind_text);
  return buf;
}

std::string title_of(const std::string& dir) {
  const std::string shown = ascii::upper(dir);
  // A path of more than 30 characters keeps its drive letter and its last 30 characters, so that
  // the title stays within 38 with brackets and dots.
  if (shown.size() <= 30) return "[" + shown + "]";
  return std::string("[") + shown[0] + ":\\..." + shown.substr(shown.size() - 30) + "]";
}

// Entry k and line k describe the same row, so both are filled only through add(), which refuses a
// row once the room is used up. The entries are allocated once and overwritten at each reading.
struct Listing {
  std::unique_ptr<Entry[]> entries;
  std::vector<std::string> lines;
  int count = 0;

  bool add(Kind kind, std::string name, std::string line) {
    if (count >= kSelectorLines) return false;
    entries[static_cast<std::size_t>(count)] = Entry{kind, std::move(name)};
    lines.push_back(std::move(line));
    ++count;
    return true;
  }
};

// The current directory as the list needs it, from one read: its
// subdirectories and other entries in the host's order, each with the type
// its entry gives (a link as what it points to). Only as many are kept as
// the list can show; a stat is made only for a line that is shown.
struct HereEntry {
  std::string name;
  bool link = false;
};
struct HereListing {
  bool route = false, up = false;  // "." and ".." were listed (never at a drive's root)
  std::vector<HereEntry> dirs, files;
  std::string host;  // the directory read, as the host names it
};

// A drive's root has no "." and "..".
bool at_a_root() {
  auto bare = [](std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };
  const std::string cwd = bare(dos::host_cwd());
  if (cwd == "/") return true;
  for (int d = 0; d < 26; ++d) {
    const std::string r = dos::drive_root(d);
    if (!r.empty() && bare(r) == cwd) return true;
  }
  return false;
}

HereListing read_here() {
  HereListing h;
  const bool root = at_a_root();
  // Files the list may reach (it is full at kSelectorFullAt lines), with
  // room for names that go before their stat.
  const std::size_t files_kept = 2 * static_cast<std::size_t>(kSelectorLines);
  h.host = dos::host_cwd();
  const bool read = dos::read_entries(h.host, [&](const char* name, dos::EntryType type, dos::EntryDir at) {
    if (dot_or_dotdot(name)) {
      if (!root) (name[1] ? h.up : h.route) = true;
      return;
    }
    const bool link = type == dos::EntryType::link;
    struct stat sb;
    if (link && dos::entry_status(at, name, sb, true) && S_ISDIR(sb.st_mode)) type = dos::EntryType::directory;
    if (type == dos::EntryType::directory) {
      if (h.dirs.size() < static_cast<std::size_t>(kSelectorLines)) h.dirs.push_back({name, link});
    } else if (h.files.size() < files_kept) {
      h.files.push_back({name, link});
    }
  });
  // A directory that cannot be read to its end lists nothing, as before.
  if (!read) h = HereListing{};
  return h;
}

// The stat of a listed name in the current directory: a link as what it
// points to, when that exists. False when the entry is gone (`gone`) or
// the stat failed otherwise.
bool stat_here(const HereListing& h, const HereEntry& e, struct stat& sb, bool& gone) {
  gone = false;
  const std::string path = host_join(h.host, e.name.c_str());
  if (e.link && dos::entry_status(dos::EntryDir{}, path.c_str(), sb, true)) return true;
  if (dos::entry_status(dos::EntryDir{}, path.c_str(), sb, false)) return true;
  gone = errno == ENOENT;
  return false;
}

std::string dos_date_time_of(const struct stat& sb) {
  const std::uint32_t stamp = dos::timestamp_from_time(sb.st_mtime);
  return dos_date_time(static_cast<std::uint16_t>(stamp >> 16), static_cast<std::uint16_t>(stamp & 0xFFFF));
}

// "." and ".." lead the list, as they fill the first two slots of an MS-DOS
// directory; the host may list them anywhere.
void list_directories(Listing& l, char letter, const HereListing& h) {
  struct stat sb;
  bool gone = false;
  if (h.route && stat_here(h, {".", false}, sb, gone))
    l.add(Kind::Route, "", format(" %c:\\           <ROUTE >  %s", letter, dos_date_time_of(sb).c_str()));
  if (h.up && stat_here(h, {"..", false}, sb, gone))
    l.add(Kind::UpDir, "..", format(" %-13.13s <UP-DIR>  %s", "..", dos_date_time_of(sb).c_str()));
  for (const HereEntry& d : h.dirs) {
    if (!stat_here(h, d, sb, gone)) {
      if (gone) continue;
      break;
    }
    if (!l.add(Kind::Subdir, d.name,
               format(" %-13.13s <SUBDIR>  %s", ascii::upper(d.name).c_str(), dos_date_time_of(sb).c_str())))
      break;
  }
}

void list_files(Listing& l, const std::string& mask, const HereListing& h) {
  for (const HereEntry& f : h.files) {
    if (!dos::match_pattern(mask, f.name)) continue;
    struct stat sb;
    bool gone = false;
    if (!stat_here(h, f, sb, gone)) {
      if (gone) continue;
      break;
    }
    if (l.count >= kSelectorFullAt) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " [ Buffers is empity, max file is: %3.3d ] ", kSelectorFullAt - 1);
      l.entries[static_cast<std::size_t>(l.count - 1)] = Entry{Kind::Full, ""};
      l.lines.back() = buf;
      break;
    }
    char size[24];
    std::snprintf(size, sizeof size, "%9ld", static_cast<long>(sb.st_size > INT32_MAX ? INT32_MAX : sb.st_size));
    l.add(Kind::File, f.name,
          format(" %-13.13s%s  %s ", ascii::upper(f.name).c_str(), size, dos_date_time_of(sb).c_str()));
  }
}

// Makes the drive of `dir` ("D:\\X\\") current and changes to `dir`; from a
// directory under no drive as well.
void enter(const std::string& dir) {
  dos::set_disk(ascii::to_upper(dir[0]) - 'A');
  dos::change_dir(dir);
}

void list_drives(Listing& l, int browsed) {
  for (int d = 0; d < 26 && l.count < kSelectorLines; ++d) {
    // A drive exists if it can be made the current one. This moves the current drive, so the
    // caller's drive is set again after the loop.
    dos::set_disk(d);
    if (dos::get_disk() != d) continue;
    // B: that is only another name of A:.
    if (d == 1 && dos::drive_exists(0) && dos::drive_root(1) == dos::drive_root(0)) continue;
    const char letter = static_cast<char>('A' + d);
    l.add(Kind::Drive, std::string(1, letter), drive_line(letter, drive_kind(d)));
  }
  dos::set_disk(browsed);
}

}  // namespace

std::optional<std::string> select_file(std::string& start, int column, int row, int rows, std::uint8_t colour,
                                       std::uint8_t highlight, std::uint16_t flags) {
  // The copy is taken before the buffer is overwritten. Being const, it also selects the other
  // overload below; passing `start` would call this function again.
  const std::string from = start;
  start = "*.*";
  return select_file(from, column, row, rows, colour, highlight, flags);
}

std::optional<std::string> select_file(const std::string& start, int column, int row, int rows, std::uint8_t colour,
                                       std::uint8_t highlight, std::uint16_t flags) {
  // Where to come back to, also from a directory under no drive, which has
  // no DOS name to show.
  const dos::Here home = dos::here();
  const bool home_outside = !dos::cwd_on_drive();

  const dos::PathParts p = dos::split_path(start);
  if (!p.drive.empty()) dos::set_disk(ascii::to_upper(p.drive[0]) - 'A');
  std::string dir = p.dir;
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  const bool placed = dos::change_dir(dir.empty() ? std::string("\\") : dir) == 0;
  // From under no drive, only a last path that exists on a drive is a place
  // to start; else the first drive's root.
  if (!dos::cwd_on_drive() || (home_outside && !placed))
    enter(std::string(1, static_cast<char>('A' + dos::first_drive())) + ":\\");
  const std::string mask = "*.*";

  Listing l;
  l.entries.reset(new (std::nothrow) Entry[kSelectorLines]);
  if (!l.entries) {
    console::out("Not enough memory to allocate buffer for files\n");
    console::flush();
    platform::terminate(1);
  }
  mouse_show();
  list_close_after = 0;
  const bool auto7p = auto7p_selector();
  if (auto7p) open_window(47, 17, 78, 19, "[ Emulazione AUTO7P ]", 0x4F, 3);

  bool shown = false;
  int remembered = 0;
  std::optional<std::string> result;
  for (;;) {
    const std::string here = get_current_dir();
    const std::string title = title_of(here);
    l.lines.clear();
    l.count = 0;
    const HereListing listed = read_here();
    list_directories(l, here[0], listed);
    bool valid = true;
    if (auto7p) {
      valid = auto7p_link.check(here) == 0;
      if (!valid) {
        put_centered_text(48, 17, "Not a valid dir", 0xCE, 27);
        pc::sound(350);
        pc::delay(50);
        pc::nosound();
      } else {
        put_centered_text(48, 17, "Ok valid dir", 0x4F, 27);
      }
    }
    list_files(l, valid ? mask : std::string("="), listed);
    const int browsed = dos::get_disk();
    list_drives(l, browsed);

    if (shown) close_window();
    shown = true;
    const int choice = choose_from_list(column, row, rows, title, l.count, l.lines, colour, highlight, flags);
    if (choice < 0 || choice >= l.count) break;
    const Entry& e = l.entries[static_cast<std::size_t>(choice)];
    // A subdirectory that is a link may lead off the drives: such a step
    // is not taken, and the same directory is listed again.
    const std::string before = get_current_dir();
    switch (e.kind) {
      case Kind::Drive: dos::set_disk(e.name[0] - 'A'); break;
      case Kind::Full: break;
      case Kind::File: result = here + e.name; break;
      case Kind::UpDir:
        dos::change_dir("..");
        list_preset = static_cast<std::uint16_t>(remembered);
        remembered = 0;
        break;
      case Kind::Route:
        dos::change_dir("\\");
        remembered = choice;
        break;
      case Kind::Subdir:
        dos::change_dir(e.name);
        remembered = choice;
        break;
    }
    if (result) break;
    if (!dos::cwd_on_drive()) enter(before);
  }

  dos::go_back(home);
  list_close_after = 1;
  list_preset = 0;
  close_window();
  if (auto7p) close_window();
  return result;
}

}  // namespace ui
