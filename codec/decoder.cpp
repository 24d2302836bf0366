// Joining and decoding parts: headers checked, code lines checked and
// repaired, the decoded bytes written into the metafile strictly in order.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/line_decode.h"
#include "codec/line_format.h"
#include "codec/metafile.h"
#include "codec/names.h"
#include "codec/repair.h"
#include "codec/scanner.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace codec {

namespace {

constexpr int READ_MAX = 80;

// " stop_7+. %s [%lX]": true with the timestamp when both fields are read.
bool parse_footer(const char* line, std::uint32_t& stamp) {
  Scanner s{line};
  s.skip();
  if (std::strncmp(s.p, "stop_7+.", 8) != 0) return false;
  s.p += 8;
  std::string word;
  if (!s.word(word)) return false;
  s.skip();
  if (*s.p != '[') return false;
  ++s.p;
  s.skip();
  if ((s.p[0] == '0') && (s.p[1] == 'x' || s.p[1] == 'X') && ascii::hex_digit(static_cast<unsigned char>(s.p[2])) >= 0)
    s.p += 2;
  return ascii::read_hex(s.p, stamp);
}

// Both checks of a code line: the 14-bit line check alone lets one damaged
// line in 16384 through. A line shorter than its checks cannot pass.
bool code_check_ok(const char* line, std::size_t length) {
  if (length < static_cast<std::size_t>(LINE_CHARS)) return false;
  return code_line_ok(reinterpret_cast<const std::uint8_t*>(line));
}

// A part file whole in one read, as a rule: larger than the largest part
// the encoder writes (512 code lines).
constexpr std::size_t PART_READ = 64 * 1024;

// Part files read through one buffer, line by line exactly as read_line
// reads them: at most `max` characters up to and with the LF, CR and CR LF
// taken as LF, an empty text once at the end and then null.
class LineReader {
 public:
  explicit LineReader(dos::Stream* s) : stream_(s), size_(PART_READ), buf_(new unsigned char[size_]) {}

  // The next line in place when read() would give it as a code line's
  // characters and a line end: 69 bytes without CR or LF (the decoder
  // takes only code characters, which are neither), then CR, LF or CR LF,
  // all in the buffer. Null when it is not so or not known yet: read()
  // then reads it.
  const std::uint8_t* peek_code_line() const {
    if (end_ - pos_ < static_cast<std::size_t>(LINE_CHARS) + 2) return nullptr;
    const unsigned char* p = buf_.get() + pos_;
    return p[LINE_CHARS] == '\n' || p[LINE_CHARS] == '\r' ? p : nullptr;
  }
  // Takes the line that peek_code_line gave, as read() would.
  void skip_code_line() {
    const unsigned char* p = buf_.get() + pos_;
    pos_ += static_cast<std::size_t>(LINE_CHARS) + (p[LINE_CHARS] == '\r' && p[LINE_CHARS + 1] == '\n' ? 2 : 1);
    length_ = static_cast<std::size_t>(LINE_CHARS) + 1;
  }

  char* read(char* out, int max) {
    if (eof_) return nullptr;
    const std::size_t avail = end_ - pos_;
    if (avail > static_cast<std::size_t>(max)) {
      // Fast path: the whole line and the byte after it are in the buffer.
      const unsigned char* from = buf_.get() + pos_;
      const std::size_t lim = static_cast<std::size_t>(max);
      const auto* lf = static_cast<const unsigned char*>(std::memchr(from, '\n', lim));
      const std::size_t upto = lf ? static_cast<std::size_t>(lf - from) : lim;
      const auto* cr = static_cast<const unsigned char*>(std::memchr(from, '\r', upto));
      if (cr) {
        const std::size_t k = static_cast<std::size_t>(cr - from);
        std::memcpy(out, from, k);
        out[k] = '\n';
        out[k + 1] = 0;
        length_ = k + 1;
        pos_ += k + 1;
        if (buf_[pos_] == '\n') ++pos_;
        return out;
      }
      const std::size_t k = lf ? upto + 1 : lim;
      std::memcpy(out, from, k);
      out[k] = 0;
      length_ = k;
      pos_ += k;
      return out;
    }
    int n = 0;
    while (n < max) {
      int c = get();
      if (c < 0) break;
      if (c == '\r') {
        const int next = get();
        if (next >= 0 && next != '\n') --pos_;
        c = '\n';
      }
      out[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    out[n] = 0;
    length_ = static_cast<std::size_t>(n);
    return out;
  }
  // Bytes stored by the last read (a zero byte among them included).
  std::size_t length() const { return length_; }
  bool failed() const { return failed_; }

 private:
  int get() {
    if (pos_ == end_) {
      // Keep the last byte in front, so that one byte can always go back.
      if (end_ > 0) {
        buf_[0] = buf_[end_ - 1];
        pos_ = end_ = 1;
      }
      const std::size_t got = dos::fread(buf_.get() + end_, 1, size_ - end_, stream_);
      if (got == 0) {
        eof_ = true;
        // A failed read is not the end of the part: its lines are not missing.
        if (dos::ferror(stream_)) failed_ = true;
        return -1;
      }
      end_ += got;
    }
    return buf_[pos_++];
  }

  dos::Stream* stream_;
  std::size_t size_;
  std::unique_ptr<unsigned char[]> buf_;  // not cleared: only bytes read are used
  std::size_t pos_ = 0, end_ = 0, length_ = 0;
  bool eof_ = false, failed_ = false;
};

void put_bytes(dos::Stream* f, const void* bytes, std::size_t n) {
  if (n && dos::fwrite(bytes, 1, n, f) != n) write_error();
}

// The decoded bytes go to the metafile in blocks of this size.
constexpr std::size_t OUT_BLOCK = 256 * 1024;

class BlockWriter {
 public:
  BlockWriter() : buf_(new std::uint8_t[OUT_BLOCK]) {}
  void put(dos::Stream* f, const std::uint8_t* bytes, std::size_t n) {
    if (OUT_BLOCK - used_ < n) flush(f);
    std::memcpy(buf_.get() + used_, bytes, n);
    used_ += n;
  }
  void flush(dos::Stream* f) {
    put_bytes(f, buf_.get(), used_);
    used_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t used_ = 0;
};

void print_rule(Call& c, int n, unsigned char ch) {
  c.out(std::string(static_cast<std::size_t>(n), static_cast<char>(ch)));
}

class Decoder {
 public:
  Decoder(Call& c, std::string_view path, bool pending, DecodeOutcome& outcome)
      : c_(c), pending_(pending), outcome_(outcome) {
    dir_ = std::string(path.substr(0, path.size() - dos::last_component(path).size()));
    const NameParts names = make_part_names(path);
    name_ = names.base;
    one_part_only_ = names.ext == "7pl";
    meta_name_ = name_ + ".7mf";
    work_name_ = meta_name_ + kWorkSuffix;
    info_ = std::make_unique<IndexInfo>();
  }
  // A decoding that a failed write ended leaves no metafile in the making.
  ~Decoder() {
    if (meta_created_ && !meta_written_) close_and_remove(c_, part_, meta_, work_name_);
  }

  CodecResult run();

 private:
  CodecResult fail(CodecResult r) {
    close_and_remove(c_, part_, meta_, meta_created_ ? work_name_ : std::string());
    meta_created_ = false;
    return r;
  }
  void status(const char* state) {
    show_decode_status(c_, part_file_, part_index_, part_count_, missing_, rebuilt_, state);
  }
  CodecResult read_header();
  void decode_lines();
  void take_line(int number, const std::uint8_t* bytes, bool last_part);
  void fill_missing(int line);
  void write_zeros(int n);
  CodecResult finish();

  Call& c_;
  bool pending_;
  DecodeOutcome& outcome_;
  std::string dir_, name_, meta_name_, work_name_, part_file_;
  bool one_part_only_ = false;  // the path names name.7pl: name.p01.. is another set
  std::unique_ptr<IndexInfo> info_;
  dos::StreamHandle part_;
  std::unique_ptr<LineReader> reader_;
  dos::StreamHandle meta_;
  BlockWriter out_;
  bool meta_created_ = false;
  bool meta_written_ = false;  // closed whole: from then on the steps of finish() own it
  int part_index_ = 1, part_count_ = 2;
  int last_line_index_ = 0, last_line_bytes_ = LINE_BYTES, previous_line_ = -1;
  std::int32_t missing_ = 0, rebuilt_ = 0;
  bool gap_seen_ = false, expected_set_ = false;
  long long expected_total_ = 0, expected_length_ = 0;
  std::string expected_name_;
  std::uint16_t expected_lines_ = 0;
  char line_[READ_MAX + 8] = {};
};

CodecResult Decoder::run() {
  if (!file_missing(c_, meta_name_)) {
    if (metafile_valid(c_.path(meta_name_))) {
      c_.outf("Metafile '%s' already' existing.\n", meta_name_.c_str());
      return CR_METAFILE_EXISTS;
    }
    // Without its block it describes nothing: the parts are decoded afresh.
    dos::remove(c_.path(meta_name_));
  }
  // The directory of the parts is read once for all of them.
  const dos::DirNames parts_dir(c_.path(dir_));
  if (!one_part_only_) part_.reset(dos::fopen_in(parts_dir, name_ + ".p01", "rb"));
  if (!part_) {
    part_.reset(dos::fopen_in(parts_dir, name_ + ".7pl", "rb"));
    part_count_ = 1;
  }
  if (!part_) {
    c_.outf("\n'%s.7pl/p01': Unable to open. Break.\n", name_.c_str());
    return CR_CANT_OPEN;
  }
  reader_ = std::make_unique<LineReader>(part_);
  c_.out("\n");
  print_rule(c_, 18, 0xC4);
  c_.out("\nDecoding files ...\n");
  print_rule(c_, 18, 0xC4);
  c_.out("\n");

  for (part_index_ = 1; part_index_ <= part_count_; ++part_index_) {
    part_file_ = part_file_name(name_, part_index_, part_count_);
    if (part_index_ > 1) {
      const std::string full = dir_ + part_file_;
      part_.reset(dos::fopen_in(parts_dir, part_file_, "rb"));
      if (!part_) {
        c_.outf("'%s': Break not foud.\n", full.c_str());
        c_.out("\n not we be enough part for recompose file!\n");
        c_.out("              ===\n");
        c_.out("find the file lacking and retry\n");
        return fail(CR_CANT_OPEN);
      }
      reader_ = std::make_unique<LineReader>(part_);
    }
    if (const CodecResult r = read_header(); r != CR_OK) return r;
    decode_lines();
    if (reader_->failed()) {
      c_.outf("\n'%s': Read error. Break.\n", (dir_ + part_file_).c_str());
      return fail(CR_CANT_OPEN);
    }
    status("decoding...");
    c_.flush();
    part_.reset();
  }
  return finish();
}

CodecResult Decoder::read_header() {
  for (;;) {
    if (!reader_->read(line_, READ_MAX)) {
      if (reader_->failed()) {
        c_.outf("\n'%s': Read error. Break.\n", (dir_ + part_file_).c_str());
        return fail(CR_CANT_OPEN);
      }
      c_.outf("'%s': 7PLUS-startline ", part_file_.c_str());
      c_.out("Not found. Break.\n");
      return fail(CR_NO_HEADER);
    }
    if (std::strncmp(line_, " go_7+.", 7) == 0) break;
  }
  PartHeader h;
  const HeaderVerdict verdict = read_part_header(line_, h);
  if (verdict == HeaderVerdict::eighth_bit) {
    c_.outf("'%s':\nEighth bit stripped, decoding impossible", part_file_.c_str());
    return fail(CR_EIGHTH_BIT);
  }
  const std::string& name = h.output;
  bool bad = verdict != HeaderVerdict::ok;
  if (!bad && h.part == 1) {
    expected_set_ = true;
    expected_total_ = h.total;
    expected_name_ = name;
    expected_length_ = h.length;
    expected_lines_ = h.lines_per_part;
    set_info_name(info_->file_name, sizeof info_->file_name, name);
    set_info_name(info_->output_name, sizeof info_->output_name, name);
    info_->length = static_cast<std::int32_t>(h.length);
    info_->lines_per_part = h.lines_per_part;
  }
  if (!bad && (!expected_set_ || h.total != expected_total_ || name != expected_name_ || h.length != expected_length_ ||
               h.lines_per_part != expected_lines_))
    bad = true;
  if (bad) {
    c_.outf("'%s': Header corrupted\n", part_file_.c_str());
    return fail(CR_BAD_HEADER);
  }

  const int lines = h.lines_per_part;
  if (part_index_ == h.total) {
    const int in_last = static_cast<int>(((h.length + 61) / 62) % lines);
    last_line_index_ = (in_last == 0 ? lines : in_last) - 1;
  } else {
    last_line_index_ = lines - 1;
  }

  if (h.part == 1) {
    if (h.extended) {
      char ext[READ_MAX + 8];
      if (!reader_->read(ext, READ_MAX) || !header_check(ext, 0))
        c_.out("\nExtended Filename corrupted. Using filename from header.\n");
      // The long name is not used: the output keeps the header's 8.3 name.
    }
    last_line_bytes_ = static_cast<int>(h.length % 62);
    if (last_line_bytes_ == 0) last_line_bytes_ = LINE_BYTES;
    part_count_ = static_cast<int>(h.total);
  }

  if (h.part != part_index_) {
    c_.outf("'%s': not contain she part %03d. Break.\n", part_file_.c_str(), part_index_);
    return fail(CR_WRONG_PART);
  }

  if (part_index_ == 1) {
    // Written under its working name; it becomes the metafile (or the
    // output) only when it is whole, so the metafile on disk is always a
    // valid one.
    meta_.reset(dos::fopen(c_.path(work_name_), "wb"));
    if (!meta_) {
      c_.outf("\n'%s': Unable to open. Break.\n", meta_name_.c_str());
      return fail(CR_CANT_OPEN);
    }
    meta_created_ = true;
    dos::setvbuf(meta_, c_.buffer_size());
    c_.out("\xC9");
    print_rule(c_, 44, 0xCD);
    c_.out("\xBB\n File         Pt# of# Error  Rebuilt   Status \n");
    status("decoding...");
  }
  return CR_OK;
}

void Decoder::write_zeros(int n) {
  static const std::uint8_t zeros[LINE_BYTES] = {};
  out_.put(meta_, zeros, static_cast<std::size_t>(n));
}

int bytes_of(int line, int last_index, bool last_part, int last_bytes) {
  return last_part && line == last_index ? last_bytes : LINE_BYTES;
}

void Decoder::fill_missing(int line) {
  status("decoding...");
  ++missing_;
  mark_missing(
      *info_, static_cast<std::uint32_t>(info_->lines_per_part) * (part_index_ - 1) + static_cast<std::uint32_t>(line));
  write_zeros(bytes_of(line, last_line_index_, part_index_ == part_count_, last_line_bytes_));
  gap_seen_ = true;
}

// A line that passed its checks: its bytes in order, after the zeros of the
// lines missing before it.
void Decoder::take_line(int number, const std::uint8_t* bytes, bool last_part) {
  // A line number past the end of the part cannot belong to it.
  if (number > last_line_index_ || number <= previous_line_) return;
  for (int k = previous_line_ + 1; k < number; ++k) fill_missing(k);
  out_.put(meta_, bytes, static_cast<std::size_t>(bytes_of(number, last_line_index_, last_part, last_line_bytes_)));
  previous_line_ = number;
}

void Decoder::decode_lines() {
  previous_line_ = -1;
  const bool last_part = part_index_ == part_count_;
  std::uint8_t bytes[LINE_BYTES];
  for (;;) {
    // Lines that arrive whole and undamaged, straight from the buffer.
    if (const std::uint8_t* code = reader_->peek_code_line()) {
      std::uint16_t number;
      if (decode_code_line(code, bytes, number)) {
        reader_->skip_code_line();
        take_line(number, bytes, last_part);
        continue;
      }
    }
    if (!reader_->read(line_, READ_MAX)) break;
    if (line_[0] == ' ' && std::memcmp(line_, " stop_7+", 8) == 0) {
      if (info_->timestamp == 0 && std::strchr(line_, '[')) {
        if (!header_check(line_, 0)) {
          status("### rebuilding a line ###");
          repair_line(line_, LineKind::Footer);
          status("decoding...");
        }
        std::uint32_t stamp = 0;
        if (header_check(line_, 0) && parse_footer(line_, stamp)) info_->timestamp = stamp;
      }
      break;
    }
    if (!code_check_ok(line_, reader_->length())) {
      status("### rebuilding a line ###");
      if (!repair_line(line_, LineKind::Data)) continue;
      ++rebuilt_;
      status("decoding...");
    }
    std::uint16_t crc14, number;
    get_line_crc14(line_, crc14, number);
    unpack_line(reinterpret_cast<const std::uint8_t*>(line_), bytes);
    take_line(number, bytes, last_part);
  }
  for (int k = previous_line_ + 1; k <= last_line_index_; ++k) fill_missing(k);
}

CodecResult Decoder::finish() {
  part_index_ = part_count_;
  status("done...");
  info_->missing_count = static_cast<std::uint32_t>(missing_);
  out_.flush(meta_);
  const long size = dos::ftell(meta_);
  close_checked(meta_);
  meta_written_ = true;
  const std::int32_t length = info_->length;
  const char* out_name = info_->file_name;

  if (gap_seen_) {
    // The block goes into the file that holds the data, whatever name the
    // header gives the report.
    dos::StreamHandle m(dos::fopen(c_.path(work_name_), "r+b"));
    bool written = m && write_index_info(m, *info_, IndexForm::Block) == 0;
    if (m && m.close() != 0) written = false;
    if (!written || dos::replace(c_.path(work_name_), c_.path(meta_name_)) != 0) {
      dos::remove(c_.path(work_name_));
      c_.out("\a\nWrite error! Can't continue.\n");
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    if (write_error_report(c_, *info_, 1) != CR_OK) {
      // Without its report nobody would ask for the lines: the parts stay
      // and are decoded again.
      dos::remove(c_.path(meta_name_));
      c_.out("\a\nWrite error! Can't continue.\n");
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    outcome_.metafile = meta_name_;
    outcome_.report = info_base_name(*info_) + ".err";
  } else if (size == length) {
    ask_overwrite(c_, out_name);
    if (move_file(c_, out_name, work_name_, info_->timestamp) != 0) {
      // The decoded bytes stay, in the metafile, for the operator; without a
      // block it holds back no later decoding.
      dos::replace(c_.path(work_name_), c_.path(meta_name_));
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    c_.out("\n");
    if (c_.options().delete_inputs)
      delete_files(c_, name_, dir_, part_count_ == 1 ? "7pl" : "p", "cor", "c", "err", "e");
    c_.outf("\nDecoding successful '%s', %ld bytes.\n", out_name, static_cast<long>(length));
    outcome_.file = out_name;
    return CR_OK;
  } else {
    // Bytes of the wrong length, kept for a look; no block, so nothing waits on them.
    dos::replace(c_.path(work_name_), c_.path(meta_name_));
  }

  c_.out("\n");
  if (!pending_) {
    c_.outf("\nDecoding of '%s' not successful.\n", out_name);
    if (static_cast<std::uint32_t>(length) / 620u < static_cast<std::uint32_t>(missing_)) {
      c_.out("\nWARNING:\n========\n");
      c_.out("Most of 10% of file corrupted\n");
    }
  }
  if (size == length) {
    if (c_.options().delete_inputs) delete_files(c_, name_, dir_, part_count_ == 1 ? "7pl" : "p");
    return CR_LINES_MISSING;
  }
  c_.out("\nDecoded file has wrong length! Disk full?\n");
  c_.out("This error should never have occured.....I hoped...\n");
  return CR_WRONG_LENGTH_OR_WRITE;
}

}  // namespace

void write_decoded_line(dos::Stream* f, const char* line, int n) {
  std::uint8_t bytes[LINE_BYTES];
  unpack_line(reinterpret_cast<const std::uint8_t*>(line), bytes);
  if (n < 0) n = 0;
  if (n > LINE_BYTES) n = LINE_BYTES;
  put_bytes(f, bytes, static_cast<std::size_t>(n));
}

namespace {
// Both write into a buffer that has room for what they are given.
char* put_padded(char* out, std::string_view text, std::size_t width) {
  out = std::copy(text.begin(), text.end(), out);
  return text.size() < width ? std::fill_n(out, width - text.size(), ' ') : out;
}
char* put_number(char* out, long value, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (n < width) out = std::fill_n(out, width - n, ' ');
  return std::copy(digits, end, out);
}
}  // namespace

void show_decode_status(Call& c, std::string_view part_file, int part, int parts, std::int32_t missing,
                        std::int32_t rebuilt, std::string_view state) {
  // "%-12s %3d %3d %6ld  %6ld   %-30s\r", built by hand: a damaged line
  // costs two of these, and a format parser would cost more than the repair.
  std::string& buffer = c.status_line;
  buffer.resize(part_file.size() + state.size() + 160);  // room for the numbers and the padding
  char* const line = buffer.data();
  char* p = put_padded(line, part_file, 12);
  struct Field {
    const char* before;
    long value;
    std::size_t width;
  };
  for (const Field& f : {Field{" ", part, 3}, Field{" ", parts, 3}, Field{" ", missing, 6}, Field{"  ", rebuilt, 6}}) {
    p = put_padded(p, f.before, 0);
    p = put_number(p, f.value, f.width);
  }
  p = put_padded(p, "   ", 0);
  p = put_padded(p, state, 30);
  *p++ = '\r';
  c.out(std::string_view(line, static_cast<std::size_t>(p - line)));
  // Two status lines for every damaged line: a file or pipe gets them at the
  // end of the part.
  c.flush_if_terminal();
}

DecodeResult decode(const Place& at, std::string_view path, bool correction_pending, const Options& options,
                    Sink& sink) {
  Call c(at, options, sink);
  return run_call<DecodeResult>(c, [&](DecodeResult& result) {
    Decoder d(c, path, correction_pending, result.made);
    return d.run();
  });
}

}  // namespace codec
