// The one reader of the part header line: the decoder, the automatic
// decoder's scan and walk, and the sender read a header through it, so that
// a part is filed, dispatched and decoded by the same fields.
#include <cstring>

#include "codec/codec.h"
#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec/metafile.h"
#include "codec/names.h"
#include "codec/repair.h"
#include "codec/scanner.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"

namespace codec {

namespace {

// The decoder reads a line of at most this many characters, line end included.
constexpr std::size_t kReadMax = 80;

std::string marker_with_key(std::string_view marker, std::string_view key) {
  std::string m(marker);
  const std::string_view four = key.substr(0, 4);
  m += four;
  m.append(4 - four.size(), ' ');
  return m;
}

// The header's file name reduced to its last component, lower case, so that
// the output always lands in the decoder's directory. "" when unusable.
std::string output_name(const std::string& raw) {
  // The header field is 12 characters wide; a longer name is damage.
  if (raw.size() > 12) return {};
  const std::string name = ascii::lower(dos::last_component(raw));
  if (name.empty() || name == "." || name == "..") return {};
  return name;
}

bool sound_line(char* line) {
  return header_check(line, 0) && std::strlen(line) >= static_cast<std::size_t>(LINE_CHARS) &&
         (reverse_crc67(reinterpret_cast<const std::uint8_t*>(line)) & 0x7FFF) == get_line_crc15(line);
}

// The places of a header line that hold the same text in every header the
// format has, and that text.
constexpr char kTemplate[] = " go_7+. ... of ... ............ ....... .... ... (7PLUS v2.0) \xB0\xB1\xB2";
bool fixed_place(std::size_t at) { return at < sizeof kTemplate - 1 && kTemplate[at] != '.'; }

// One faulty character rebuilt. The search takes the first change that
// passes both checks, and about one damaged header in 500 has another such
// change than the one that happened: a fixed place that differs from the
// format's text is put back first, and a change that would put something
// else into a fixed place is not taken.
void repair_header(char* line) {
  const std::size_t length = std::strlen(line);
  if (length == static_cast<std::size_t>(LINE_CHARS) + 1) {
    for (std::size_t at = 0; at < static_cast<std::size_t>(LINE_CHARS); ++at) {
      if (!fixed_place(at) || line[at] == kTemplate[at]) continue;
      const char was = line[at];
      line[at] = kTemplate[at];
      if (sound_line(line)) return;
      line[at] = was;
    }
  }
  char before[96];
  std::memcpy(before, line, length + 1);
  if (!repair_line(line, LineKind::Header) || std::strlen(line) != length) return;
  for (std::size_t at = 0; at < length; ++at)
    if (line[at] != before[at] && fixed_place(at) && line[at] != kTemplate[at]) {
      std::memcpy(line, before, length + 1);
      return;
    }
}

bool plain_name(const std::string& raw) {
  if (raw.empty() || raw == "." || raw == "..") return false;
  for (unsigned char c : raw)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string private_go_marker(std::string_view key) { return marker_with_key(kGoMarker, key); }
std::string private_stop_marker(std::string_view key) { return marker_with_key(kStopMarker, key); }

std::string unmark_line(std::string_view line, std::string_view key) {
  for (const auto& [standard, marker] :
       {std::pair{kGoMarker, private_go_marker(key)}, std::pair{kStopMarker, private_stop_marker(key)}})
    if (line.substr(0, marker.size()) == marker) return std::string(standard) + std::string(line.substr(marker.size()));
  return std::string(line);
}

std::string mark_line(std::string_view line, std::string_view key) {
  for (const auto& [standard, marker] :
       {std::pair{kGoMarker, private_go_marker(key)}, std::pair{kStopMarker, private_stop_marker(key)}})
    if (line.size() > standard.size() && line.substr(0, standard.size()) == standard && line[standard.size()] == ' ')
      return marker + std::string(line.substr(standard.size()));
  return std::string(line);
}

std::string PartHeader::part_file() const { return part_file_name(base, part, total); }

HeaderVerdict read_part_header(std::string_view line, PartHeader& h, std::string_view key) {
  h = PartHeader{};
  std::string text = key.empty() ? std::string(line) : unmark_line(line, key);
  // The line as the decoder's line reader hands it over: at most 80
  // characters with the line end, read as a zero-terminated text.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kReadMax) text.resize(kReadMax);
  if (text.size() < kReadMax) text += '\n';
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.compare(0, kGoMarker.size(), kGoMarker) != 0) return HeaderVerdict::not_header;

  char buf[kReadMax + 8] = {};
  std::memcpy(buf, text.data(), text.size());
  // The check character alone passes one damaged header in 216: a line that
  // fails its 15-bit CRC is repaired too, or its damaged fields would be read.
  if (!sound_line(buf)) repair_header(buf);
  h.line = buf;
  h.sound = sound_line(buf);

  // The fields follow the marker; the blank after it is skipped like any.
  Scanner s{buf + kGoMarker.size()};
  long long part = 0, total = 0, length = 0;
  std::string word, block;
  int fields = 0;
  bool read = s.number(part, 0x7FFFFFFF) && ++fields && s.word(word) && ++fields && s.number(total, 0x7FFFFFFF) &&
              ++fields && s.word(h.name) && ++fields && s.number(length, 0x7FFFFFFF) && ++fields && s.word(word) &&
              ++fields;  // characters in this part: not used
  if (read && s.word(word)) {
    ++fields;
    h.lines_per_part = hex_value(word);
    for (int i = 0; i < 3 && s.word(block); ++i) ++fields;
  }
  h.part = static_cast<int>(part);
  h.total = static_cast<int>(total);
  h.length = static_cast<std::int32_t>(length);
  h.extended = block.size() >= 4 && block[3] == '*';
  h.output = output_name(h.name);
  h.plain = plain_name(h.name) && !h.output.empty();
  const std::string_view out = h.output;
  const std::size_t dot = out.rfind('.');
  std::string base(out.substr(0, dot));
  clean_name(base);
  base = base.substr(0, 8);
  // A set must have a base name to be filed under.
  h.base = base.empty() ? "_" : base;
  h.ext = dot == std::string_view::npos ? std::string() : std::string(out.substr(dot + 1));

  // The fields are read all the same: what the line says is known.
  if (!std::strstr(buf, "\xB0\xB1")) return HeaderVerdict::eighth_bit;
  bool bad = fields < 10 || total < 1 || total > MAX_PARTS || h.lines_per_part == 0;
  // A part may not be longer than a part may be.
  if (!bad && length / 62 * 71 / total > 37000) bad = true;
  // The decoded length, the name and the missing-line map must hold what the
  // header announces.
  if (!bad && (length <= 0 || h.output.empty() ||
               static_cast<long long>(h.lines_per_part) * total > static_cast<long long>(MAP_LINES)))
    bad = true;
  if (!bad && block.size() == 5 && !header_check(buf, 0)) bad = true;
  return bad ? HeaderVerdict::corrupted : HeaderVerdict::ok;
}

}  // namespace codec
