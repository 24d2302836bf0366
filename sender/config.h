// The sender's settings: the 534-byte record QUORB.CFG, the values derived
// from it, and what AUTO7P's own auto7p.cfg replaces.
// apply_bytes_per_hour() is the rule of the "Bytes every hour" line;
// sender/lines.h reads a bounded line (read_bounded_line).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorb {

enum ProgramType : std::uint16_t { TSTHWIN = 0, TPK = 1, AUTO7P = 2, GENERIC = 3 };

// Names as the mode box and the type chooser show them.
extern const char* const program_type_names[4];

// "Quorb v5.1" and the byte 0xE4: marks a valid file, ends every trailer.
extern const char version_text[12];

constexpr std::size_t kConfigSize = 534;
constexpr int kHistorySize = 10;

// Field widths of the record, NUL included; a text is cut to width - 1.
namespace field {
constexpr std::size_t signature = 20, callsign = 7, program_dir = 80, split_length = 10, bytes_per_hour = 10,
                      priv_keyword = 5, personal_dest = 7, home_bbs = 21, bulletin_route = 7, label_computer = 18,
                      label_category = 9, label_text = 42, last_path = 80, history_entry = 7;
}

struct SenderConfig {
  std::string signature;
  std::string callsign;
  std::string program_dir;
  std::string split_length;
  std::string bytes_per_hour;
  std::uint16_t program_type = TSTHWIN;
  std::uint16_t ack_enabled = 0;
  std::uint16_t priv_enabled = 0;
  std::uint16_t autosave = 0;
  std::string priv_keyword;
  std::string personal_dest;
  std::string home_bbs;
  std::string bulletin_route;
  std::string label_computer;
  std::string label_category;
  std::string label_text;
  std::string last_path;
  // The run-time lists the dialogs show and edit; the record's entries are
  // copied in when loading and back when saving.
  std::array<std::string, kHistorySize> bulletin_dests;
  std::array<std::string, kHistorySize> personal_history;
  std::array<std::string, kHistorySize> home_bbs_history;
};

extern SenderConfig config;  // the record in use

// Derived, not stored.
extern std::int32_t part_size;
extern std::int32_t hourly_budget;
struct Auto7pSettings {
  std::array<std::string, 8> directories;  // upper case, each ending in '\' (or '/')
  std::uint16_t directory_count = 0;
  std::string output_file;    // upper case
  std::string sub_directory;  // set by the membership test
};
extern Auto7pSettings auto7p;

// QUORB_HOME, else the executable's directory; ends in a separator.
std::string program_home();
std::string config_path();  // QUORB.CFG there (found in any case)
std::string log_path();     // QUORB.LOG
std::string auto7p_cfg_path();
std::string init_srv_path();

// The record as the file holds it, field by field, little-endian.
std::array<std::uint8_t, kConfigSize> encode_config(const SenderConfig& c);
// Fills `c` from the bytes (texts up to their NUL within the field, history
// entries into the run-time lists only where not empty). Returns whether the
// record is valid: signature, callsign of at least 4 characters and not " ???? ".
bool decode_config(const std::array<std::uint8_t, kConfigSize>& bytes, SenderConfig& c);

// 0 valid, 1 missing or invalid (an invalid file is deleted; if that fails,
// or the file cannot be read, the program ends with 22). Sets `config` and
// the derived values.
int load_config();
// History update and writing through a temporary file and an atomic
// replace. 0, or 22 with the old file unchanged (the caller ends with it).
int save_config();
// The record of a first start (ack and priv off, type TSTHWIN, default lists).
void set_first_start_defaults();
// part_size and hourly_budget from the record (with the corrections
// load_config makes: split length "5000", "No split", TPK and AUTO7P rules).
void derive_values();
// hourly_budget from bytes_per_hour: below 4000 (or no number) it becomes
// "No split" and 0.
void apply_bytes_per_hour();
// Part size from a split-length text: (n / 71) * 62 - 124, saturating.
std::int32_t part_size_of(const std::string& split_length);
// A decimal number from the start of a text, saturating at INT32_MAX; 0 for none.
std::int32_t parse_number(const std::string& text);

// Reads auto7p.cfg: 0, or 35 when it is missing, unreadable or has fewer
// than seven counted lines (what it read so far is kept).
int load_auto7p_config();
// load_auto7p_config (ending the program with 35 when that fails),
// then the membership test: 0 when the directory part of `path` lies in one
// of the AUTO7P directories (auto7p.sub_directory then holds the rest), else 1.
int read_auto7p_config(const std::string& path);
// Only the membership test against the directories already read.
int auto7p_membership(const std::string& path);

}  // namespace quorb
