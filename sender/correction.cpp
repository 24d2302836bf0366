#include "sender/correction.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec_console/console_sink.h"
#include "platform/files/ascii.h"
#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/held_lock.h"
#include "platform/files/mailfile.h"
#include "platform/files/send_log.h"
#include "platform/files/textfile.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/config.h"
#include "sender/main_menu.h"
#include "sender/send_job.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/file_selector.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

namespace quorb {
namespace {

constexpr const char* kSignatureWord = "<+Quorb";

// Record layout of TSTHWIN.DMS.
constexpr std::size_t kStatusAt = 1, kNumberAt = 2, kCallAt = 28, kCallBytes = 7, kTitleAt = 35, kBbsAt = 97;

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A field of a received record is one word: up to the first NUL, blank or
// control byte within its bytes, so nothing it holds can reach a header line.
std::string field_word(const unsigned char* rec, std::size_t from, std::size_t to, std::size_t max) {
  std::string w;
  for (std::size_t i = from; i < to && w.size() < max; ++i) {
    const unsigned char c = rec[i];
    if (c <= ' ' || c == 0x7F) break;
    w += static_cast<char>(c);
  }
  return w;
}

// The n-th blank-separated word of a text (1-based), cut to `max` characters.
std::string nth_word(std::string_view text, int n, std::size_t max) {
  std::size_t i = 0;
  for (int k = 1;; ++k) {
    while (i < text.size() && is_blank(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t from = i;
    while (i < text.size() && !is_blank(static_cast<unsigned char>(text[i]))) ++i;
    if (from == i) return {};
    if (k == n) return std::string(text.substr(from, std::min(i - from, max)));
  }
}

// One line of a text stream, line ends CR, LF or CR LF; only its first
// `keep` characters are kept, the rest of a long line is read past. False
// at the end of the file.
bool read_line(dos::Stream* in, std::string& line, std::size_t keep) {
  line.clear();
  int c = dos::fgetc(in);
  if (c == dos::END_OF_FILE) return false;
  for (; c != dos::END_OF_FILE && c != '\n'; c = dos::fgetc(in)) {
    if (c == '\r') {
      const int next = dos::fgetc(in);
      if (next != '\n' && next != dos::END_OF_FILE) dos::ungetc(next, in);
      break;
    }
    if (line.size() < keep) line += static_cast<char>(c);
  }
  return true;
}

// The box of `code` will name `path` and the reason; gives back `code`.
int noted(int code, const std::string& path, int err) {
  ui::note_file_fault(path, err);
  return code;
}
int noted(int code, const std::string& path, std::string_view reason) {
  ui::note_file_fault(path, reason);
  return code;
}

// A counted window of the run: flat frame, title at its left.
void counted_window(int left, int top, int right, int bottom, const char* title, std::uint8_t colour) {
  ui::open_window(left, top, right, bottom, title, colour, 0);
  ++ui::open_window_count;
}

int leave_work_dir();

// The copies in the work directory go with a failed run too; the failure's
// code is what the operator sees.
[[noreturn]] void fail(int code) {
  leave_work_dir();
  ui::warn_and_exit(static_cast<std::uint16_t>(code));
}

std::string extension_upper(const std::string& name) { return ascii::upper(dos::split_path(name).ext); }

// Names the work directory needs for itself: the report copy (.ERR) and the
// correction files (.COR, .C01 ..).
bool clashes_with_work_files(const std::string& name) {
  const std::string ext = extension_upper(name);
  if (ext == ".ERR" || ext == ".COR") return true;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return ext.size() == 4 && ext[1] == 'C' && hex(ext[2]) && hex(ext[3]);
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// The original's bytes under the report's file name in the work directory,
// with its timestamp, so the codec reads it there and writes nothing beside
// the original. 0, 2 (original unreadable) or 1 (copy not written).
int copy_original(const std::string& original, const std::string& copy) {
  dos::StreamHandle in(dos::fopen(original, "rb"));
  if (!in) return noted(ui::kErrFileNotFound, original, errno);
  std::uint32_t stamp = 0;
  dos::get_ftime(in, stamp);
  dos::ExclusiveFile out;
  if (out.create(copy, false) != 0) return noted(ui::kErrWriting, copy, errno);
  std::vector<char> buf(16384);
  std::size_t n;
  while ((n = dos::fread(buf.data(), 1, buf.size(), in)) > 0) out.write(std::string_view(buf.data(), n));
  if (dos::ferror(in) != 0) return noted(ui::kErrFileNotFound, original, errno);
  in.reset();
  if (out.finish() != 0) return noted(ui::kErrWriting, copy, errno);
  if (stamp && dos::set_file_timestamp(copy, stamp) != 0) return noted(ui::kErrWriting, copy, errno);
  return 0;
}

// The message file as the report the codec reads, every line end made
// CR LF. 0, 30 (not created), 28 (message unreadable), 23 (not written).
int copy_report(const std::string& message_path, const std::string& report) {
  dos::StreamHandle in(dos::fopen(message_path, "rb"));
  if (!in) return noted(ui::kErrReadMessage, message_path, errno);
  dos::ExclusiveFile out;
  if (out.create(report, true) != 0) return noted(ui::kErrWriteReport, report, errno);
  std::string chunk;
  bool after_cr = false;
  for (int c = dos::fgetc(in); c != dos::END_OF_FILE; c = dos::fgetc(in)) {
    if (c == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    chunk += c == '\r' ? '\n' : static_cast<char>(c);
    if (chunk.size() >= 16384) {
      out.write(chunk);
      chunk.clear();
    }
  }
  out.write(chunk);
  if (dos::ferror(in) != 0) return noted(ui::kErrReadMessage, message_path, errno);
  in.reset();
  return out.finish() == 0 ? 0 : noted(ui::kErrWriteImportFile, report, errno);
}

// The work directory of quorb's jobs, in the program directory, held under
// its lock for the run so no other job shares it.
std::unique_ptr<dos::mail::HeldLock> work_lock;
std::string work_path;

// Removes the plain files of `dir` (a link is removed itself, never
// followed); false when it holds anything else or a file stays.
bool empty_directory(const std::string& dir) {
  std::vector<std::string> files;
  dos::FindData fd;
  for (int r = dos::find_first(dir + "*.*", dos::FA_DIREC, fd); r == 0; r = dos::find_next(fd)) {
    if (fd.name == "." || fd.name == "..") continue;
    if ((fd.attrib & dos::FA_DIREC) && !dos::is_symlink(dir + fd.name)) return false;
    files.push_back(dir + fd.name);
  }
  for (const std::string& f : files)
    if (dos::remove(f) != 0) return false;
  return true;
}

int enter_work_dir(std::string& work) {
  work_path = program_home() + work_dir_name;
  work_lock = std::make_unique<dos::mail::HeldLock>(work_path);
  if (work_lock->acquire() != dos::mail::LOCK_TAKEN) return noted(ui::kErrWorkFiles, work_path, errno);
  if (dos::is_symlink(work_path)) return noted(ui::kErrWorkFiles, work_path, "a link");
  if (dos::file_exists(work_path) &&
      (!dos::is_directory(work_path) || !empty_directory(work_path + "\\") || dos::rmdir(work_path) != 0))
    return noted(ui::kErrWorkFiles, work_path, "left over, not only plain files");
  if (dos::mkdir(work_path) != 0) return noted(ui::kErrWorkFiles, work_path, errno);
  work = work_path + "\\";
  return 0;
}

int leave_work_dir() {
  // Another job's directory is never touched.
  if (!work_lock || !work_lock->held()) {
    work_lock.reset();
    return 0;
  }
  const bool removed = empty_directory(work_path + "\\") && dos::rmdir(work_path) == 0;
  work_lock.reset();
  return removed ? 0 : ui::kErrDeleteWorkFiles;
}

void prepare_codec() {
  {
    std::unique_ptr<char[]> probe(new (std::nothrow) char[32768]);
    if (!probe) fail(ui::kErrMemory);
  }
}

// The original chosen by the operator: the selector until a file whose
// travelling name is the report's file name is chosen; Esc ends the run.
std::string choose_original(const std::string& report_file_name) {
  for (;;) {
    const std::string from = dos::split_path(report_file_name).name + dos::split_path(report_file_name).ext;
    const std::optional<std::string> chosen = ui::select_file(from, 5, 5, 15, 0x2F, 0x17, 1);
    if (!chosen || chosen->empty()) exit_program();
    if (dos::file_exists(*chosen) && !dos::is_directory(*chosen) && travelling_name(*chosen) == report_file_name)
      return *chosen;
    const dos::PathParts parts = dos::split_path(*chosen);
    warn_refused(ascii::upper(parts.name), ascii::upper(parts.ext));
  }
}

}  // namespace

std::string travelling_name(const std::string& path) { return codec::header_name(path); }

int find_message(const std::string& dms_path, std::uint32_t number, ReplyAddress& reply) {
  dos::StreamHandle dms(dos::fopen(dms_path, "rb"));
  if (!dms) return noted(ui::kErrReadMessageStore, dms_path, errno);
  unsigned char rec[kDmsRecordSize];
  int result = ui::kErrNoCorrectionInMessage;
  // A short last record is never taken for a message.
  while (dos::fread(rec, 1, sizeof rec, dms) == sizeof rec) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(rec[kNumberAt]) | static_cast<std::uint32_t>(rec[kNumberAt + 1]) << 8 |
        static_cast<std::uint32_t>(rec[kNumberAt + 2]) << 16 | static_cast<std::uint32_t>(rec[kNumberAt + 3]) << 24;
    if (n != number) continue;
    if (rec[kStatusAt] == 'K') {
      result = ui::kErrMessageKilled;
      break;
    }
    const std::string call = field_word(rec, kCallAt, kCallAt + kCallBytes, 6);
    if (call.empty()) {
      result = ui::kErrReadMessageStore;
      break;
    }
    std::size_t title_end = kTitleAt;
    while (title_end < kBbsAt && rec[title_end] != 0) ++title_end;
    const std::string title(reinterpret_cast<const char*>(rec) + kTitleAt, title_end - kTitleAt);
    reply.destination = nth_word(title, 2, 9) == "<+AUTO7P" ? "AUTO7P" : call;
    reply.bbs = field_word(rec, kBbsAt, kDmsRecordSize, kDmsRecordSize);
    reply.header = "SP " + reply.destination;
    if (reply.bbs.size() > 3) reply.header += " @ " + reply.bbs;
    reply.header += " < " + config.callsign;
    result = 0;
    break;
  }
  if (result == 29 && dos::ferror(dms)) result = 26;
  return result;
}

int read_report_names(const std::string& message_path, ReportNames& names) {
  dos::StreamHandle in(dos::fopen(message_path, "rb"));
  if (!in) return ui::kErrMessageNumber;
  names = {};
  std::string line;
  int result = ui::kErrNoCorrectionInMessage;
  while (read_line(in, line, 99)) {
    if (line.compare(0, 9, " go_text.") == 0) names.title = nth_word(line, 2, 40);
    if (line.compare(0, 20, "7PLUS error report: ") == 0) {
      names.file_name = nth_word(line, 4, 12);
      result = 0;
      break;
    }
  }
  if (result != 0 && dos::ferror(in)) result = 28;
  return result;
}

std::string correction_title(const std::string& report_title) {
  const std::size_t dot = report_title.rfind('.');
  return (dot == std::string::npos ? report_title : report_title.substr(0, dot)) + ".COR";
}

std::string correction_message(const std::string& header, const std::string& title,
                               const std::string& correction_text) {
  return header + "\n" + title + " " + kSignatureWord + "\n" + correction_text + "\n/EX\n";
}

std::optional<std::string> find_original_in_log(const std::string& report_file_name) {
  const std::string path = send_log::find_sent(log_path(), report_file_name);
  if (!path.empty()) {
    counted_window(3, 4, 47, 7, "", 0x51);
    conio::textcolor(0x8F);
    conio::cputs("Automatic mode");
    return path;
  }
  counted_window(3, 13, 47, 20, "", 0x51);
  conio::textcolor(15);
  conio::cputs(
      "\n\r    W A R N I N G      \n\rThe mode of correction automatic\n\ris not available, program not "
      "found\n\rswitch manual mode");
  pc::delay(1000);
  return std::nullopt;
}

void send_correction(std::uint32_t message_number) {
  std::string dir = config.program_dir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  char mes[32];
  std::snprintf(mes, sizeof mes, "MAIL\\%08lu.MES", static_cast<unsigned long>(message_number));
  const std::string message_path = dir + mes;
  const std::string dms_path = dir + "TSTHWIN.DMS";
  conio::setcursortype(conio::NOCURSOR);

  counted_window(50, 10, 78, 15, "[ Sending Correction ]", 0x4E);
  conio::cputs("   W A R N I N G      \n\rIs visible only the file\n\rinherent to error message");

  ReplyAddress reply;
  if (const int r = find_message(dms_path, message_number, reply)) fail(r);

  ReportNames names;
  const int found = read_report_names(message_path, names);
  if (found == ui::kErrMessageNumber || found == ui::kErrReadMessage) fail(found);
  counted_window(50, 5, 78, 8, "", 0x51);
  conio::textcolor(15);
  conio::cprintf("\n\rCorrection of:\n\r  %s", names.file_name.c_str());
  if (found != 0 || !is_plain_name(names.file_name) || clashes_with_work_files(names.file_name))
    fail(ui::kErrNoCorrectionInMessage);

  const std::string title = correction_title(names.title);
  counted_window(47, 17, 78, 22, "", 0x5F);
  conio::textcolor(15);
  conio::cprintf("    to: %s\n\r  @BBS: %s\n\r Title: %s %s", reply.destination.c_str(), reply.bbs.c_str(),
                 title.c_str(), kSignatureWord);
  counted_window(8, 22, 42, 24, "", 0x2F);
  conio::textcolor(5);
  conio::cputs("      ESC per uscire");

  std::optional<std::string> original = find_original_in_log(names.file_name);
  if (!original && !pc::has_display()) {
    // Manual mode is the operator choosing the file: not without a terminal.
    const std::string line = "quorb: " + names.file_name +
                             " is not in QUORB.LOG as an existing file; choosing the original needs a terminal";
    platform::terminate(1, line.c_str());
  }
  if (!original) original = choose_original(names.file_name);

  // The codec reads and writes in the work directory, never in the
  // original's.
  std::string work;
  if (const int r = enter_work_dir(work)) fail(r);
  const std::string base = dos::split_path(names.file_name).name;
  const std::string report_name = base + ".ERR";
  const std::string report = work + report_name;
  if (const int r = copy_original(*original, work + names.file_name)) fail(r);
  if (const int r = copy_report(message_path, report)) fail(r);

  counted_window(10, 17, 65, 24, "[ Sending correction files ]", 0x1F);
  prepare_codec();
  conio::capture_console_screen();
  const codec::EncodeResult encoded = codec::encode(codec::Place{work_path}, report_name, part_size, 0,
                                                    codec::Options{}, codec_console::console_sink());
  codec_console::end_on_write_error(encoded.write_failed);
  if (encoded.code != 0) fail(encoded.code);

  counted_window(12, 6, 50, 9, "[ Conversion ]", 0x40);
  conio::textcolor(15);
  conio::cprintf("%s\n\rPreparation Message ", "");
  if (dos::remove(report) != 0) fail(noted(ui::kErrDeleteWorkFiles, report, errno));

  // The first correction file, which the codec wrote first.
  const std::string cor = encoded.parts.empty() ? std::string() : work + encoded.parts.front().file;
  std::string text;
  if (cor.empty() || !dos::read_file(cor, "r", text))
    fail(cor.empty() ? ui::kErrReadMessage : noted(ui::kErrReadMessage, cor, errno));
  const std::string message = correction_message(reply.header, title, text);
  if (const auto appended = dos::mail::append_message(dir + "TSTHWIN.IN", message); appended != dos::mail::APPEND_OK)
    fail(appended == dos::mail::APPEND_BUSY
             ? noted(ui::kErrWriteImportFile, dir + "TSTHWIN.IN", "locked by another program")
             : noted(ui::kErrWriteImportFile, dir + "TSTHWIN.IN", errno));
  if (dos::remove(cor) != 0) fail(noted(ui::kErrDeleteWorkFiles, cor, errno));
  if (const int r = leave_work_dir()) fail(noted(r, work_path, errno));

  conio::cputs("\n\rOperation complete\n");
  pc::delay(2000);
  exit_program();
}

}  // namespace quorb
