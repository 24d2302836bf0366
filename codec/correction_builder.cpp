// Correction files from an error report: the station that holds the file
// answers a report with the code lines that the receiver lacks, spread over
// base.cor, base.c01, ... of bounded size.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "codec/codec_internal.h"
#include "codec/corrections.h"
#include "codec/line_format.h"
#include "codec/names.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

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
    const int d = ascii::hex_digit(static_cast<unsigned char>(word[i]));
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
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
  // The report comes by mail: only a file of the call's place is answered.
  const std::string name = ascii::lower(word());
  r.name = std::string(dos::last_component(name).substr(0, 12));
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
  for (; k < len.size() && ascii::is_digit(static_cast<unsigned char>(len[k])); ++k)
    if (v < 0x7FFFFFFFLL) v = v * 10 + (len[k] - '0');
  r.length = negative ? -v : v;
  return r;
}

// The error report, open and read up to its list.
struct Report {
  dos::StreamHandle in;
  ReportLine line;
};

CodecResult open_report(Call& c, std::string_view path, Report& rep) {
  const CodecResult r = text_crc(c, path, "7PLUS error", "00\n", true);
  if (r != CR_OK && r != CR_NO_CRC) return r;
  rep.in.reset(dos::fopen(c.path(path), "r"));
  if (!rep.in) return CR_CANT_OPEN;
  std::string line;
  if (!find_report_line(rep.in, line)) return CR_NOT_VALID;
  rep.line = parse_report_line(line);
  // Lines of a part are numbered in 9 bits; a report that claims 0 or more
  // lines per part cannot come from an encoding, and 0 would put every
  // line of every part at the front of the file.
  const ReportLine& rl = rep.line;
  if (rl.name.empty() || rl.name == "." || rl.name == ".." || rl.lines_per_part == 0 || rl.lines_per_part > MAX_LINES)
    return CR_NOT_VALID;
  return CR_OK;
}

// The file the report asks about.
struct Original {
  dos::StreamHandle in;
  std::uint32_t timestamp = 0;
  long long length = 0;
};

CodecResult open_original(Call& c, const ReportLine& rl, Original& o) {
  const std::string original = c.path(rl.name);
  o.in.reset(dos::is_directory(original) ? nullptr : dos::fopen(original, "rb"));
  if (!o.in) return CR_CANT_OPEN;
  o.timestamp = get_timestamp(c, o.in);
  const bool sized = dos::fseek(o.in, 0, SEEK_END) == 0;
  o.length = sized ? dos::ftell(o.in) : -1;
  if (o.length < 0 || dos::fseek(o.in, 0, SEEK_SET) != 0) return CR_CANT_OPEN;
  dos::setvbuf(o.in, c.buffer_size());
  if (rl.length != 0 && rl.length != o.length) return CR_LENGTH_DIFFERS;
  return CR_OK;
}

// The two header lines of every correction file.
std::string correction_header(const NameParts& names, const ReportLine& rl, const Original& o) {
  char text[128];
  std::snprintf(text, sizeof text, "%s%s\n", kCorrectionFirstLine,
                ascii::upper(correction_file_name(names.base, 0)).c_str());
  std::string header = text;
  std::snprintf(text, sizeof text, "%s%s %lld %03X", kCorrectionHeader, ascii::upper(rl.name).c_str(), o.length,
                static_cast<unsigned>(rl.lines_per_part));
  header += text;
  if (o.timestamp) {
    std::snprintf(text, sizeof text, " [%lX]", static_cast<unsigned long>(o.timestamp));
    header += text;
  }
  header += "\n";
  return header;
}

// The correction files being written, base.cor, base.c01, ..., with the
// size count of the format.
class CorrectionFiles {
 public:
  CorrectionFiles(Call& c, std::string base, std::string header, EncodeResult& result)
      : c_(c), base_(std::move(base)), header_(std::move(header)), result_(result) {}

  // Opens file number `index` and writes the header lines into it.
  bool begin(int index) {
    index_ = index;
    path_ = correction_file_name(base_, index);
    ask_overwrite(c_, path_);
    out_.reset(dos::fopen(c_.path(path_), "wo"));  // an old file of ours written over in place
    if (!out_) return false;
    result_.parts.push_back(EncodedPart{path_, 0, 0});
    dos::setvbuf(out_, c_.buffer_size());
    count_ = 0;
    put(header_);
    // The two header lines count one byte less than they take on disk.
    count_ -= 1;
    return true;
  }
  // Ends the current file and writes its CRC; false when a write failed.
  bool seal() {
    put(std::string(kCorrectionEnd) + "\n________\n" + kCorrectionLast + "\n");
    if (dos::ferror(out_)) ok_ = false;
    if (out_.close() != 0) ok_ = false;
    if (!ok_) return false;
    if (text_crc(c_, path_, "7P", std::string(kCorrectionEnd) + "\n", false) != CR_OK) return false;
    result_.parts.back().bytes = dos::file_size(c_.path(path_));
    return true;
  }
  void put(const std::string& text) {
    if (dos::fputs(text, out_) == dos::END_OF_FILE) ok_ = false;
    // Each line end takes a CR on disk as well.
    for (char c : text) count_ += c == '\n' ? 2 : 1;
  }
  void part_line(unsigned part) {
    char text[16];
    std::snprintf(text, sizeof text, " P%02x:\n", part);
    put(text);
  }
  // Closes and removes the file being written.
  void discard() {
    out_.reset();
    dos::remove(c_.path(path_));
    if (!result_.parts.empty()) result_.parts.pop_back();
  }
  long long count() const { return count_; }
  int index() const { return index_; }
  const std::string& path() const { return path_; }

 private:
  Call& c_;
  std::string base_, header_;
  EncodeResult& result_;
  dos::StreamHandle out_;
  std::string path_;
  long long count_ = 0;
  bool ok_ = true;
  int index_ = 0;
};

void print_start_banner(Call& c) {
  const std::string rule(27, static_cast<char>(0xC4));
  c.out("\n\r" + rule + "\n\rCorrection en progress....\n\r" + rule + "\n\n\r");
  c.flush();
}

// As many bytes as a part of that block size takes on disk. A block size
// below one line (0 asks for one part) stands for the largest part.
long long size_limit(std::int32_t block_size) {
  const std::int32_t block = block_size > 50000 ? 50000 : block_size;
  return static_cast<long long>(block / LINE_BYTES > 0 ? block / LINE_BYTES : MAX_LINES) * (LINE_CHARS + 2);
}

// How the list of missing lines ended.
struct ListEnd {
  bool write_failed = false;
  bool read_failed = false;        // of the original file
  bool fits = true;                // every line asked for lies in the file
  std::uint32_t report_stamp = 0;  // the report's timestamp word, 0 when none
};

// Writes a code line for every line the list asks for, from the first
// missing line of `current_part` on, starting a further file whenever the
// current one has grown past `limit`.
ListEnd write_list(Call& c, Report& rep, Original& orig, CorrectionFiles& files, unsigned current_part,
                   long long limit) {
  const bool morvi = c.morvi_texts();
  ListEnd end;
  const ReportLine& rl = rep.line;
  auto line_offset = [&](unsigned v) -> long long {
    if (current_part < 1 || current_part > MAX_PARTS || v >= rl.lines_per_part) return -1;
    const long long off = ((static_cast<long long>(current_part) - 1) * rl.lines_per_part + v) * LINE_BYTES;
    return off < orig.length ? off : -1;
  };
  std::string word;
  char text[16];
  std::uint8_t bytes[LINE_BYTES];
  std::uint8_t code[LINE_CHARS + 1];
  for (;;) {
    // The report's end without its closing words ends the list as well.
    if (!read_word(rep.in, word)) break;
    unsigned v = hex_value(word);
    bool part_due = false;
    bool list_end = false;
    while (v == kPartEnd) {
      current_part = read_word(rep.in, word) ? hex_value(word) : 0;
      if (current_part == 0) {
        timestamp_word(word, end.report_stamp);
        list_end = true;
        break;
      }
      if (!read_word(rep.in, word)) {
        list_end = true;
        break;
      }
      v = hex_value(word);
      part_due = true;
    }
    if (list_end) break;
    // A report that does not fit the file ends the run with every file
    // written so far sealed.
    const long long offset = line_offset(v);
    if (offset < 0) {
      end.fits = false;
      break;
    }
    if (files.count() > limit && files.index() < MAX_FOLLOW_UPS) {
      if (!files.seal() || !files.begin(files.index() + 1)) {
        end.write_failed = true;
        return end;
      }
      c.screenf(morvi ? "Coding : %s\r" : "Encoding: %s\r", files.path().c_str());
      c.flush();
      part_due = true;
    }
    if (part_due) files.part_line(current_part);

    // A line from the wrong place, or one a failed read cut short, would be
    // taken as the right one by the receiver.
    const bool placed = dos::fseek(orig.in, static_cast<long>(offset), SEEK_SET) == 0;
    const std::size_t got = placed ? dos::fread(bytes, 1, LINE_BYTES, orig.in) : 0;
    if (!placed || dos::ferror(orig.in)) {
      end.read_failed = true;
      return end;
    }
    if (got < static_cast<std::size_t>(LINE_BYTES)) std::memset(bytes + got, 0, LINE_BYTES - got);
    build_code_line(bytes, static_cast<int>(v), code);
    std::snprintf(text, sizeof text, " L%03X:\n", v);
    files.put(text + std::string(reinterpret_cast<const char*>(code), LINE_CHARS) + "\n");
  }
  return end;
}

}  // namespace

CodecResult encode_corrections(Call& c, std::string_view report, std::int32_t block_size, std::int16_t part,
                               EncodeResult& result) {
  Report rep;
  if (const CodecResult r = open_report(c, report, rep); r != CR_OK) return r;
  Original orig;
  if (const CodecResult r = open_original(c, rep.line, orig); r != CR_OK) return r;

  const long long limit = size_limit(block_size);
  const NameParts names = make_part_names(rep.line.name);
  const bool morvi = c.morvi_texts();
  if (morvi) print_start_banner(c);
  if (part != 0 && part != 1) {
    if (morvi) {
      c.outf("\aCan't encode part %d of %d...\n\r You're pulling my leg!\n\r", part, 1);
      c.flush();
    }
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  std::string word;
  const unsigned current_part = read_word(rep.in, word) ? hex_value(word) : 0;
  if (current_part == 0 || current_part > MAX_PARTS) {
    // A list without a single line, or one that does not start with a part.
    return CR_NOT_VALID;
  }

  CorrectionFiles files(c, names.base, correction_header(names, rep.line, orig), result);
  if (!files.begin(0)) return CR_WRONG_LENGTH_OR_WRITE;
  files.part_line(current_part);
  if (morvi)
    c.outf("Creation : %s\r", files.path().c_str());
  else
    c.outf("Encoding: %s\r", files.path().c_str());
  c.flush();

  const ListEnd end = write_list(c, rep, orig, files, current_part, limit);
  if (end.write_failed) return CR_WRONG_LENGTH_OR_WRITE;
  if (end.read_failed) {
    // Unsealed, the file is no correction.
    files.discard();
    return CR_CANT_OPEN;
  }
  c.screen("\n");
  if (!files.seal()) return CR_WRONG_LENGTH_OR_WRITE;
  if (!end.fits) return CR_NOT_VALID;
  if (end.report_stamp != 0 && end.report_stamp != orig.timestamp)
    c.screen("\aWarning: Timestamp in error report\n\r differs from the original file!\n\r");
  return CR_OK;
}

}  // namespace codec
