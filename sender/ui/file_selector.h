// Picking the file to send: the finder walks a drive's tree (or AUTO7P's
// directories) for a mask and offers each match with Next, ESC and Accept;
// the selector lists the subdirectories, files and drives of the machine
// and lets the operator walk through them. Both give back the current drive
// and directory as they found them.
//
// The finder asks whether a subdirectory lies on the file system its walk
// began on (on_walk_device() in file_selector.cpp, one stat of the seam a
// subdirectory); a dos::same_file_system(a, b) beside fs_kind() would take
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// The AUTO7P check belongs to the sender's configuration, which lives above
// this layer; the sender links it in here (sender/dialogs.cpp does).
struct Auto7pLink {
  // Whether the sender works with AUTO7P (the selector's AUTO7P mode).
  bool (*active)() = nullptr;
  // Reads auto7p.cfg anew; 0 when the directory of `path` lies in one of
  // AUTO7P's directories, else 1.
  int (*check)(const std::string& path) = nullptr;
  // AUTO7P's directories as read last, in their order.
  std::vector<std::string> (*directories)() = nullptr;
};
extern Auto7pLink auto7p_link;

enum : int { kProgramTypeAuto7p = 2 };  // the ProgramType value of AUTO7P

// The current drive's letter, ":\", its current directory and a trailing
// backslash ("C:\" at a root), in the host's spelling.
std::string get_current_dir();

// The finder. `mask` (edited in place, at most 50 characters) names a file
// or a pattern; `program_type` is the sender's ProgramType. Returns true and
// sets `found` to the accepted path; leaves `found` as it was otherwise.
bool find_file(std::string& mask, int program_type, std::string& found);
// Parts of the finder's walk (directory texts end in a backslash).
void search_tree(const std::string& directory, const std::string& pattern);
void search_directory(const std::string& directory, const std::string& pattern);

// The selector: browsing begins at the drive and directory of `start`; the
// other values go to choose_from_list. Returns the whole path of the chosen
// file (drive, directory with backslash, the name as the host spells it),
// or nothing after Esc.
std::optional<std::string> select_file(const std::string& start, int column, int row, int rows, std::uint8_t colour,
                                       std::uint8_t highlight, std::uint16_t flags);
// The same on a buffer of the caller, which holds "*.*" afterwards (the
// mask the file pass listed), as the sender's last path does.
std::optional<std::string> select_file(std::string& start, int column, int row, int rows, std::uint8_t colour,
                                       std::uint8_t highlight, std::uint16_t flags);

// Room of the selector's list and where the list-full line stands.
constexpr int kSelectorLines = 565;
constexpr int kSelectorFullAt = 551;

}  // namespace ui
