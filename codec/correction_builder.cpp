// Correction files from an error report: the station that holds the file
// answers a report with the code lines that the receiver lacks, spread over
// base.cor, base.c01, ... of bounded size.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_internal.h"
#include "codec/corrections.h"
#include "codec/line_format.h"
#include "codec/names.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace codec {

std::string correction_file_name(const std::string& base, int index) {
  if (index == 0) return base + ".cor";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".c%02x", index & 0xFF);
  return base + ext;
}

namespace {

constexpr std::uint16_t kPartEnd = 0xFFF;
// A report line is read whole (a long name can push it past 80 characters);
// anything past this many characters of one line is dropped.
constexpr std::size_t kReportLineMax = 512;
// Words of the list are numbers of a few digits; longer words are cut.
constexpr std::size_t kWordMax = 80;

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next whitespace-separated word of the stream; false at its end.
bool read_word(dos::Stream* in, std::string& word) {
  word.clear();
  int c;
  do c = dos::fgetc(in);
  while (c != dos::END_OF_FILE && is_space(c));
  if (c == dos::END_OF_FILE) return false;
  while (c != dos::END_OF_FILE && !is_space(c)) {
    if (word.size() < kWordMax) word += static_cast<char>(c);
    c = dos::fgetc(in);
  }
  return true;
}

// "[1A2B3C4D]": the timestamp word that ends the list; false for any other word.
bool timestamp_word(const std::string& word, std::uint32_t& stamp) {
  if (word.size() < 3 || word.size() > 10 || word.front() != '[' || word.back() != ']') return false;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    const int c = static_cast<unsigned char>(word[i]);
    if (!std::isxdigit(c)) return false;
    v = (v << 4) | static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  stamp = v;
  return true;
}

// The fields of "7PLUS error report: NAME.ZIP 050 [/long name/] 10000".
struct ReportLine {
  std::string name;  // last component, lower case, at most 12 characters
  std::uint16_t lines_per_part = 0;
  long long length = 0;  // 0 when absent: not compared
};

// Finds the report line and reads it whole; false when the report has none.
bool find_report_line(dos::Stream* in, std::string& line) {
  char buf[81];
  for (;;) {
    if (!read_line(buf, 80, in)) return false;
    if (std::strncmp(buf, "7PLUS ", 6) == 0) break;
  }
  line = buf;
  // The rest of an overlong line belongs to it, not to the list.
  while (!line.empty() && line.back() != '\n' && read_line(buf, 80, in)) {
    if (line.size() < kReportLineMax) line += buf;
    if (!*buf) break;
  }
  return true;
}

ReportLine parse_report_line(const std::string& line) {
  ReportLine r;
  std::size_t i = std::min<std::size_t>(20, line.size());
  auto skip_space = [&] {
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
  };
  auto word = [&] {
    skip_space();
    const std::size_t from = i;
    while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) ++i;
    return line.substr(from, i - from);
  };
  std::string name = word();
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The report comes by mail: only a file of the current directory is answered.
  const std::size_t sep = name.find_last_of("\\/:");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  r.name = name.substr(0, 12);
  r.lines_per_part = hex_value(word());
  skip_space();
  if (i < line.size() && line[i] == '/') {
    // The long name between two slashes is not used.
    const std::size_t close = line.find('/', i + 1);
    i = close == std::string::npos ? line.size() : close + 1;
  }
  const std::string len = word();
  std::size_t k = 0;
  bool negative = false;
  if (k < len.size() && (len[k] == '-' || len[k] == '+')) negative = len[k++] == '-';
  long long v = 0;
  for (; k < len.size() && std::isdigit(static_cast<unsigned char>(len[k])); ++k)
    if (v < 0x7FFFFFFFLL) v = v * 10 + (len[k] - '0');
  r.length = negative ? -v : v;
  return r;
}

// One correction file being written, with the size count of the format.
struct Writer {
  dos::Stream* out = nullptr;
  std::string path;
  long long count = 0;
  bool ok = true;

  void put(const std::string& text) {
    if (dos::fputs(text, out) == dos::END_OF_FILE) ok = false;
    // Each line end takes a CR on disk as well.
    for (char c : text) count += c == '\n' ? 2 : 1;
  }
};

void print_start_banner() {
  const std::string rule(27, static_cast<char>(0xC4));
  console::out("\n\r" + rule + "\n\rCorrection en progress....\n\r" + rule + "\n\n\r");
  console::flush();
}

}  // namespace

CodecResult encode_corrections(std::string_view report, std::int32_t block_size, std::int16_t part) {
  {
    const CodecResult r = text_crc(report, "7PLUS error", "00\n", true);
    if (r != CR_OK && r != CR_NO_CRC) return r;
  }
  dos::Stream* rep = dos::fopen(report, "r");
  if (!rep) return CR_CANT_OPEN;
  std::string line;
  if (!find_report_line(rep, line)) {
    dos::fclose(rep);
    return CR_NOT_VALID;
  }
  const ReportLine rl = parse_report_line(line);
  // Lines of a part are numbered in 9 bits; a report that claims 0 or more
  // lines per part cannot come from an encoding, and 0 would put every
  // line of every part at the front of the file.
  if (rl.name.empty() || rl.name == "." || rl.name == ".." || rl.lines_per_part == 0 ||
      rl.lines_per_part > MAX_LINES) {
    dos::fclose(rep);
    return CR_NOT_VALID;
  }

  dos::Stream* in = dos::is_directory(rl.name) ? nullptr : dos::fopen(rl.name, "rb");
  if (!in) {
    dos::fclose(rep);
    return CR_CANT_OPEN;
  }
  auto close_inputs = [&] {
    dos::fclose(in);
    dos::fclose(rep);
  };
  const std::uint32_t timestamp = get_timestamp(in);
  dos::fseek(in, 0, SEEK_END);
  const long long length = dos::ftell(in);
  dos::fseek(in, 0, SEEK_SET);
  dos::setvbuf(in, stream_buffer_size);
  if (rl.length != 0 && rl.length != length) {
    close_inputs();
    return CR_LENGTH_DIFFERS;
  }

  // As many bytes as a part of that block size takes on disk. A block size
  // below one line (0 asks for one part) stands for the largest part.
  const std::int32_t block = block_size > 50000 ? 50000 : block_size;
  const long long limit = static_cast<long long>(block / LINE_BYTES > 0 ? block / LINE_BYTES : MAX_LINES) *
                          (LINE_CHARS + 2);
  const NameParts names = make_part_names(rl.name);
  const bool morvi = build() == Build::Morvi;
  if (morvi) print_start_banner();
  if (part != 0 && part != 1) {
    if (morvi) {
      console::outf("\aCan't encode part %d of %d...\n\r You're pulling my leg!\n\r", part, 1);
      console::flush();
    }
    close_inputs();
    return CR_WRONG_LENGTH_OR_WRITE;
  }

  // Every line asked for must lie in the file: a report that does not fit
  // it ends the run with every file written so far sealed.
  std::string word;
  auto line_offset = [&](unsigned current_part, unsigned v) -> long long {
    if (current_part < 1 || current_part > MAX_PARTS || v >= rl.lines_per_part) return -1;
    const long long off = ((static_cast<long long>(current_part) - 1) * rl.lines_per_part + v) * LINE_BYTES;
    return off < length ? off : -1;
  };
  unsigned current_part = read_word(rep, word) ? hex_value(word) : 0;
  if (current_part == 0 || current_part > MAX_PARTS) {
    // A list without a single line, or one that does not start with a part.
    close_inputs();
    return CR_NOT_VALID;
  }

  char text[128];
  std::snprintf(text, sizeof text, "%s%s\n", kCorrectionFirstLine,
                upper(correction_file_name(names.base, 0)).c_str());
  std::string header = text;
  std::snprintf(text, sizeof text, "%s%s %lld %03X", kCorrectionHeader, upper(rl.name).c_str(), length,
                static_cast<unsigned>(rl.lines_per_part));
  header += text;
  if (timestamp) {
    std::snprintf(text, sizeof text, " [%lX]", static_cast<unsigned long>(timestamp));
    header += text;
  }
  header += "\n";

  Writer w;
  int index = 0;
  auto begin_file = [&] {
    w.path = correction_file_name(names.base, index);
    ask_overwrite(nullptr, w.path, 0, 0);
    w.out = dos::fopen(w.path, "w");
    if (!w.out) return false;
    dos::setvbuf(w.out, stream_buffer_size);
    w.count = 0;
    w.put(header);
    // The two header lines count one byte less than they take on disk.
    w.count -= 1;
    return true;
  };
  // Ends the current file and writes its CRC; false when a write failed.
  auto seal = [&] {
    w.put(std::string(kCorrectionEnd) + "\n________\n" + kCorrectionLast + "\n");
    if (dos::ferror(w.out)) w.ok = false;
    if (dos::fclose(w.out) != 0) w.ok = false;
    w.out = nullptr;
    if (!w.ok) return false;
    return text_crc(w.path, "7P", std::string(kCorrectionEnd) + "\n", false) == CR_OK;
  };
  auto part_line = [&] {
    std::snprintf(text, sizeof text, " P%02x:\n", current_part);
    w.put(text);
  };

  if (!begin_file()) {
    close_inputs();
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  part_line();
  if (morvi)
    console::outf("Creation : %s\r", w.path.c_str());
  else
    console::outf("Encoding: %s\r", w.path.c_str());
  console::flush();

  std::uint32_t report_stamp = 0;
  bool fits = true;
  std::uint8_t bytes[LINE_BYTES];
  std::uint8_t code[LINE_CHARS + 1];
  for (;;) {
    // The report's end without its closing words ends the list as well.
    if (!read_word(rep, word)) break;
    unsigned v = hex_value(word);
    bool part_due = false;
    bool list_end = false;
    while (v == kPartEnd) {
      current_part = read_word(rep, word) ? hex_value(word) : 0;
      if (current_part == 0) {
        timestamp_word(word, report_stamp);
        list_end = true;
        break;
      }
      if (!read_word(rep, word)) {
        list_end = true;
        break;
      }
      v = hex_value(word);
      part_due = true;
    }
    if (list_end) break;
    const long long offset = line_offset(current_part, v);
    if (offset < 0) {
      fits = false;
      break;
    }
    if (w.count > limit && index < MAX_FOLLOW_UPS) {
      if (!seal()) {
        close_inputs();
        return CR_WRONG_LENGTH_OR_WRITE;
      }
      ++index;
      if (!begin_file()) {
        close_inputs();
        return CR_WRONG_LENGTH_OR_WRITE;
      }
      console::screenf(morvi ? "Coding : %s\r" : "Encoding: %s\r", w.path.c_str());
      console::flush();
      part_due = true;
    }
    if (part_due) part_line();

    dos::fseek(in, static_cast<long>(offset), SEEK_SET);
    const std::size_t got = dos::fread(bytes, 1, LINE_BYTES, in);
    if (got < static_cast<std::size_t>(LINE_BYTES)) std::memset(bytes + got, 0, LINE_BYTES - got);
    build_code_line(bytes, static_cast<int>(v), code);
    std::snprintf(text, sizeof text, " L%03X:\n", v);
    w.put(text + std::string(reinterpret_cast<const char*>(code), LINE_CHARS) + "\n");
  }
  console::screen("\n");
  if (!seal()) {
    close_inputs();
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  close_inputs();
  if (!fits) return CR_NOT_VALID;
  if (report_stamp != 0 && report_stamp != timestamp)
    console::screen("\aWarning: Timestamp in error report\n\r differs from the original file!\n\r");
  return CR_OK;
}

}  // namespace codec
