#include "sender/send_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "codec/codec.h"
#include "platform/atomic_file.h"
#include "platform/conio.h"
#include "platform/dosfs.h"
#include "platform/held_lock.h"
#include "platform/pc.h"
#include "platform/sys.h"
#include "platform/textfile.h"
#include "sender/config.h"
#include "sender/log.h"
#include "sender/messages.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

namespace quorb {

const char* const work_dir_name = "$$$--$$$.$$$";

namespace {

namespace sys = dos::sys;

std::string host_cwd() {
  char buf[PATH_MAX];
  return sys::calls().getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// A left-over work directory of plain files is emptied and removed; a link,
// a file of that name, or anything but plain files inside is left alone.
bool clear_left_over(const std::string& dir) {
  struct stat st;
  if (sys::calls().lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* d = sys::calls().opendir(dir.c_str());
  if (!d) return false;
  bool ok = true;
  while (struct dirent* e = sys::calls().readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = dir + "/" + e->d_name;
    if (sys::calls().lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        sys::calls().unlink(path.c_str()) != 0)
      ok = false;
  }
  sys::calls().closedir(d);
  return ok && sys::calls().rmdir(dir.c_str()) == 0;
}

// A counted window of the job: flat frame, title at its left.
void counted_window(int l, int t, int r, int b, const char* title, std::uint8_t colour) {
  ui::open_window(l, t, r, b, title, colour, 0);
  ++ui::open_window_count;
}

// The job's way out on a failure: back to the directory it came from first.
std::string g_return_to;
[[noreturn]] void fail(int code) {
  if (!g_return_to.empty()) sys::calls().chdir(g_return_to.c_str());
  ui::warn_and_exit(static_cast<std::uint16_t>(code));
}

// A failure of a call on `path`: the box names the file and errno's reason.
[[noreturn]] void fail_on(int code, const std::string& path, int err) {
  ui::note_file_fault(path, err);
  fail(code);
}

void write_label_file(const SendRequest& job, const std::string& name) {
  dos::Stream* f = dos::fopen(name, "w");
  if (!f) fail_on(21, name, errno);
  dos::fprintf(f, "%s\n%s\n%s\n%s\n", job.display_name.c_str(), config.label_text.c_str(),
               config.label_category.c_str(), config.label_computer.c_str());
  if (dos::fclose(f) != 0) {
    const int err = errno;
    dos::remove(name);
    fail_on(21, name, err);
  }
}

}  // namespace

void send_job(const SendRequest& job) {
  std::string home_host = dos::host_path(program_home());
  if (!home_host.empty() && home_host.back() != '/') home_host += '/';
  const std::string work = home_host + work_dir_name;
  const std::string before = host_cwd();
  // The chosen file's path must survive the change of directory.
  std::string source = dos::host_path(job.chosen_file);
  if (!source.empty() && source[0] != '/') source = before + "/" + source;

  // 1. The work directory, ours alone for the job.
  dos::mail::HeldLock lock(work, true);
  switch (lock.acquire()) {
    case dos::mail::LOCK_TAKEN: break;
    case dos::mail::LOCK_BUSY: ui::note_file_fault(work, "in use by another job"); ui::warn_and_exit(14);
    default: fail_on(14, work, errno);
  }
  if (!clear_left_over(work)) {
    ui::note_file_fault(work, "left over, not only plain files");
    ui::warn_and_exit(14);
  }
  if (sys::calls().mkdir(work.c_str(), 0755) != 0) fail_on(14, work, errno);
  if (sys::calls().chdir(work.c_str()) != 0) fail_on(14, work, errno);
  g_return_to = before;

  // 2. The codec's progress lands in this window.
  counted_window(12, 18, 60, 20, "[ 7plus coding ]", 0x4E);
  conio::textcolor(15);
  conio::capture_console_screen();

  // 3.
  {
    char* probe = new (std::nothrow) char[32768];
    if (!probe) fail(34);
    delete[] probe;
  }
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();

  // 4. The label file becomes the label part.
  if (config.label_text.size() > 2 && !job.single_part) {
    const std::string info = info_file_name(job.display_name);
    write_label_file(job, info);
    const codec::CodecResult r = codec::encode_7plus(info, part_size, 0);
    if (r != 0) fail(r);
    if (dos::remove(info) != 0) fail_on(20, info, errno);
  }

  // 5. Every failed part ends the job, not only the last one.
  if (!job.label_only) {
    if (job.selected_count > 0) {
      for (int k = 0; k < 255; ++k) {
        if (job.selected[static_cast<std::size_t>(k)] == 0) continue;
        const codec::CodecResult r = codec::encode_7plus(source, part_size, static_cast<std::int16_t>(k + 1));
        if (r != 0) fail(r);
      }
    } else {
      const codec::CodecResult r = codec::encode_7plus(source, part_size, 0);
      if (r != 0) fail(r);
    }
  }

  // 6.
  counted_window(7, 14, 50, 17, "[ 7plus send ]", 0x31);
  conio::textcolor(10);
  if (const int r = write_messages(job, work); r != 0) fail(r);

  // 7. Back where the job started, and the work directory goes.
  if (sys::calls().chdir(before.c_str()) != 0) fail_on(25, before, errno);
  g_return_to.clear();
  if (sys::calls().rmdir(work.c_str()) != 0) fail_on(25, work, errno);
  lock.release();

  // 8.
  counted_window(14, 15, 62, 17, "", 0x2F);
  conio::cputs("\r           All done           ");
  pc::delay(2000);

  // 9.
  if (!job.label_only) {
    if (const int r = add_to_log(job.chosen_file, job.display_name); r != 0) ui::warn_and_exit(static_cast<std::uint16_t>(r));
  }
}

}  // namespace quorb
