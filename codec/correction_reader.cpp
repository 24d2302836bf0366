// Applying a correction set (name.cor and its follow-ups name.c01 ..) to the
// metafile that a decoding with missing lines left behind.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_internal.h"
#include "codec/corrections.h"
#include "codec/line_format.h"
#include "codec/metafile.h"
#include "codec/repair.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/textfile.h"

namespace codec {

namespace {

constexpr int READ_MAX = 80;
constexpr int MAX_GAP = 4;  // missing follow-up numbers passed over in a row

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The fields of "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]".
struct CorrectionHeader {
  std::string name;                  // last component, at most 12 characters
  long long length = 0;              // 0 when absent
  std::uint16_t lines_per_part = 0;  // 0 when absent
  bool has_stamp = false;
  std::uint32_t stamp = 0;
};

CorrectionHeader parse_header(const char* line) {
  CorrectionHeader h;
  const char* p = line + 17;
  auto skip = [&] {
    while (*p && is_space(static_cast<unsigned char>(*p))) ++p;
  };
  auto word = [&] {
    skip();
    std::string w;
    while (*p && !is_space(static_cast<unsigned char>(*p))) w += *p++;
    return w;
  };
  // The name comes by mail: only its last component names anything here.
  const std::string name = word();
  h.name = std::string(dos::last_component(name).substr(0, 12));
  skip();
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!ascii::is_digit(static_cast<unsigned char>(*q))) return h;
  long long v = 0;
  for (; ascii::is_digit(static_cast<unsigned char>(*q)); ++q)
    if (v < 0x7FFFFFFFLL) v = v * 10 + (*q - '0');
  h.length = negative ? -v : v;
  p = q;
  const std::string lpp = word();
  if (lpp.empty()) return h;
  h.lines_per_part = hex_value(lpp);
  skip();
  if (*p != '[') return h;
  ++p;
  std::uint32_t stamp = 0;
  if (ascii::read_hex(p, stamp)) {
    h.has_stamp = true;
    h.stamp = stamp;
  }
  return h;
}

// Both checks of a code line as read (the 14-bit line check alone lets one
// damaged line in 16384 through); a line too short to hold them fails.
bool line_check_ok(const char* line) {
  if (std::strlen(line) < static_cast<std::size_t>(LINE_CHARS)) return false;
  return code_line_ok(reinterpret_cast<const std::uint8_t*>(line));
}

// The number of a " P" or " L" line, read from its third character.
std::uint16_t hex_after_two(const char* line) { return std::strlen(line) < 2 ? 0 : hex_value(line + 2); }

// The metafile name of a correction header: the name part of its file name,
// lower case, in the call's place.
std::string metafile_name(const std::string& header_name) {
  std::string name = ascii::lower(header_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + ".7mf";
}

class Corrector {
 public:
  Corrector(Call& c, std::string_view path, DecodeOutcome& made) : c_(c), made_(made), path_(path) {
    const dos::PathParts parts = dos::split_path(path);
    prefix_ = parts.drive + parts.dir;
    name_ = parts.name;
    clean_name(name_);
    name_ = name_.substr(0, 8);
    ext_ = parts.ext.empty() ? std::string() : parts.ext.substr(1);
    clean_name(ext_);
    ext_ = ext_.substr(0, 3);
  }

  ~Corrector() {
    // A correction that ends early leaves the metafile as it was.
    if (meta_) {
      meta_.reset();
      dos::remove(c_.path(work_name_));
    }
  }

  CodecResult run();

 private:
  enum class Step { Next, Stop };
  CodecResult open_metafile();
  // Applies one file of the set; a result other than OK ends the call.
  CodecResult apply(const std::string& file, Step& step);
  // False when the correction file could not be read or the metafile not written.
  bool apply_groups(const std::string& file, std::uint16_t lines_per_part);
  bool write_line(std::uint32_t line, const char* code);
  void show_progress(const std::string& file) {
    c_.outf("Creation '%s'. Not present line: %ld      \r", file.c_str(), static_cast<long>(info_.missing_count));
    c_.flush_if_terminal();
  }

  Call& c_;
  DecodeOutcome& made_;
  std::string path_, prefix_, name_, ext_;
  IndexInfo info_;
  std::string meta_name_, work_name_;
  dos::StreamHandle meta_;  // the working copy of the metafile
  dos::StreamHandle cor_;
  long long last_offset_ = -LINE_BYTES;
  std::uint32_t stamp_ = 0;  // of the last correction header that carried one
};

CodecResult Corrector::apply(const std::string& file, Step& step) {
  step = Step::Next;
  {
    const CodecResult r = text_crc(c_, file, "7PLUS corr", std::string(kCorrectionEnd) + "\n", true);
    // A correction must carry its CRC: without it no line of it is trusted.
    if (r == CR_NO_CRC) return CR_NOT_VALID;
    if (r != CR_OK) return r;
  }
  cor_.reset(dos::fopen(c_.path(file), "rb"));
  if (!cor_) {
    c_.outf("\n'%s': Unable to open. Break.\n", file.c_str());
    return CR_CANT_OPEN;
  }
  dos::setvbuf(cor_, c_.buffer_size());
  char line[READ_MAX + 1];
  for (;;) {
    if (!read_line(line, READ_MAX, cor_)) {
      c_.outf("\n'%s': not a valid cor file.\n", file.c_str());
      cor_.reset();
      return CR_OK;
    }
    if (std::strncmp(line, kCorrectionHeader, 17) == 0) break;
  }
  const CorrectionHeader h = parse_header(line);
  if (h.has_stamp) stamp_ = h.stamp;

  if (!meta_) {
    meta_name_ = metafile_name(h.name);
    if (const CodecResult r = open_metafile(); r != CR_OK) return r;
  }

  if (ascii::lower(h.name) != ascii::lower(info_.file_name) || (h.length != 0 && h.length != info_.length)) {
    c_.outf("\nCorrection file '%s.%s' and metafile '%s' not correspondent\n", name_.c_str(), ext_.c_str(),
            meta_name_.c_str());
    c_.out(" to the same original file!\n");
    cor_.reset();
    return CR_OK;
  }
  if (stamp_ != 0 && info_.timestamp != 0 && stamp_ != info_.timestamp) {
    c_.out("Attention: date metafile and cor file\n");
    c_.outf("'%s.%s' different!\n", name_.c_str(), ext_.c_str());
    return CR_TIMESTAMPS_DIFFER;
  }
  show_progress(file);
  const bool applied = apply_groups(file, h.lines_per_part ? h.lines_per_part : info_.lines_per_part);
  c_.flush();
  cor_.reset();
  if (!applied) {
    c_.outf("\n'%s': Read or write error. Break.\n", file.c_str());
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  if (info_.missing_count == 0) step = Step::Stop;
  return CR_OK;
}

// The metafile is worked on as a copy under its working name, which
// replaces it only when it is whole again: a crash or a failed write in the
// middle leaves the old metafile, block and all.
CodecResult Corrector::open_metafile() {
  work_name_ = meta_name_ + kWorkSuffix;
  dos::StreamHandle old(dos::fopen(c_.path(meta_name_), "rb"));
  if (!old) {
    c_.outf("\n'%s': Unable to open. Break.\n", meta_name_.c_str());
    return CR_CANT_OPEN;
  }
  if (read_index_info(c_, old, info_) != 0) {
    c_.out("Not a valid Index info.\n");
    return CR_NOT_VALID;
  }
  meta_.reset(dos::fopen(c_.path(work_name_), "w+b"));
  if (!meta_) {
    c_.outf("\n'%s': Unable to open. Break.\n", work_name_.c_str());
    return CR_CANT_OPEN;
  }
  dos::setvbuf(meta_, c_.buffer_size());
  const bool ok = dos::fseek(old, 0, SEEK_SET) == 0 && dos::copy_stream(old, meta_) == dos::CopyResult::ok &&
                  dos::fflush(meta_) == 0;
  if (!ok) {
    c_.outf("\n'%s': Read or write error. Break.\n", meta_name_.c_str());
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  return CR_OK;
}

bool Corrector::apply_groups(const std::string& file, std::uint16_t lines_per_part) {
  char line[READ_MAX + 1];
  // Lines of the file; a line past its end cannot be written into the metafile.
  const std::uint32_t file_lines = static_cast<std::uint32_t>((static_cast<long long>(info_.length) + 61) / 62);
  std::uint32_t part = 0;  // none named yet
  // A failed read is not the end of the file: the lines after it are not absent.
  auto read = [&] { return read_line(line, READ_MAX, cor_) != nullptr && !dos::ferror(cor_); };
  while (read()) {
    if (line[0] == ' ' && line[1] == 'P') {
      part = hex_after_two(line);
      if (part == 0) return true;
      if (!read()) break;
    }
    const std::uint16_t number = hex_after_two(line);
    if (!read()) break;
    if (part == 0) continue;
    const unsigned long long l64 = static_cast<unsigned long long>(lines_per_part) * (part - 1) + number;
    if (l64 >= file_lines || !line_missing(info_, static_cast<std::uint32_t>(l64))) continue;
    if (!line_check_ok(line) && !repair_line(line, LineKind::Data)) continue;
    std::uint16_t crc14, in_line;
    get_line_crc14(line, crc14, in_line);
    if (in_line != number) continue;
    if (!write_line(static_cast<std::uint32_t>(l64), line)) return false;
    show_progress(file);
  }
  return !dos::ferror(cor_);
}

bool Corrector::write_line(std::uint32_t l, const char* code) {
  const long long offset = static_cast<long long>(l) * LINE_BYTES;
  // A line at the wrong offset would spoil two lines and mark one as present.
  if (!(offset == last_offset_ + LINE_BYTES && offset != 0) &&
      dos::fseek(meta_, static_cast<long>(offset), SEEK_SET) != 0)
    return false;
  int bytes = LINE_BYTES;
  if (l == static_cast<std::uint32_t>((static_cast<long long>(info_.length) + 61) / 62 - 1)) {
    bytes = static_cast<int>(info_.length % LINE_BYTES);
    if (bytes == 0) bytes = LINE_BYTES;
  }
  write_decoded_line(meta_, code, bytes);
  last_offset_ = offset;
  clear_missing(info_, l);
  --info_.missing_count;
  return true;
}

CodecResult Corrector::run() {
  const std::string rule(13, static_cast<char>(0xC4));
  c_.out("\n" + rule + "\nCorrection...\n" + rule + "\n\n");
  const bool follow_ups = ascii::lower(ext_) == "cor";
  int index = 0, gap = 0;
  for (;;) {
    std::string file;
    if (index == 0) {
      file = path_;
    } else {
      // Only a set that starts with name.cor has follow-ups.
      if (!follow_ups) break;
      if (index > MAX_FOLLOW_UPS || gap > MAX_GAP) break;
      file = prefix_ + correction_file_name(name_, index);
      if (file_missing(c_, file)) {
        ++gap;
        ++index;
        continue;
      }
      gap = 0;
    }
    ++index;
    Step step;
    const CodecResult r = apply(file, step);
    if (r != CR_OK) return r;
    if (step == Step::Stop) break;
  }
  c_.out("\n");

  if (!meta_) {
    // Not one file of the set could be used: there is nothing to report.
    c_.outf("\nCorrection of %s.%s not result.\n", name_.c_str(), ext_.c_str());
    return CR_STILL_MISSING;
  }
  if (info_.missing_count != 0) {
    // The block goes back with the smaller map, into the copy just worked on,
    // which then takes the metafile's place.
    const bool written = write_index_info(meta_, info_, IndexForm::Block) == 0;
    close_checked(meta_);
    if (!written || dos::replace(c_.path(work_name_), c_.path(meta_name_)) != 0) {
      dos::remove(c_.path(work_name_));
      c_.out("\a\nWrite error! Can't continue.\n");
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    if (write_error_report(c_, info_, 1) != CR_OK) {
      // The corrections stay, so the next run tries again.
      c_.out("\a\nWrite error! Can't continue.\n");
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    made_.metafile = meta_name_;
    made_.report = info_base_name(info_) + ".err";
    if (c_.options().delete_inputs) delete_files(c_, name_, prefix_, "cor", "c");
    c_.outf("\nCorrection of %s not result.\n", info_.file_name);
    return CR_STILL_MISSING;
  }
  // Cut back to the data: a file that kept its index block is not the file.
  const bool cut = dos::chsize(meta_, info_.length) == 0;
  close_checked(meta_);
  if (!cut) {
    dos::remove(c_.path(work_name_));
    c_.out("\a\nWrite error! Can't continue.\n");
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  ask_overwrite(c_, info_.file_name);
  if (move_file(c_, info_.file_name, work_name_, info_.timestamp) != 0) {
    // The whole file stays, in the metafile's place, for the operator.
    dos::replace(c_.path(work_name_), c_.path(meta_name_));
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  // The file is whole: its metafile has done its work (unless the file
  // took the metafile's own name). One that cannot go fails the call with
  // the corrections kept: applied again they complete the same bytes and
  // the metafile goes then.
  if (dos::host_path(c_.path(meta_name_)) != dos::host_path(c_.path(info_.file_name)) &&
      dos::remove(c_.path(meta_name_)) != 0) {
    c_.out("\a\nWrite error! Can't continue.\n");
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  if (c_.options().delete_inputs) delete_files(c_, name_, prefix_, "err", "e", "cor", "c");
  c_.outf("\nCorrection successful! '%s', %ld bytes.\n", info_.file_name, static_cast<long>(info_.length));
  made_.file = info_.file_name;
  return CR_OK;
}

}  // namespace

CorrectResult correct(const Place& at, std::string_view path, const Options& options, Sink& sink) {
  Call c(at, options, sink);
  return run_call<CorrectResult>(c, [&](CorrectResult& result) {
    Corrector corrector(c, path, result.made);
    return corrector.run();
  });
}

}  // namespace codec
