// DOS streams in text and binary mode, buffered, over the dos::sys seam.
//
// Text mode writes '\n' as CR LF; on reading, CR LF arrives as '\n' and a
// Ctrl-Z byte ends the file; a lone CR or LF passes unchanged (line readers
// take CR, LF and CR LF as line ends). Binary mode passes bytes unchanged.
// tell/seek are byte offsets in the file in both modes.
//
// Modes are those of fopen: "r", "w", "a", "r+", "w+", "a+", each with an
// optional "b" (binary) or "t" (text, the default).
//
// Links: "w" always makes a new file (O_EXCL): an existing entry of the name,
// a symbolic link included, is removed first, never followed. "a" and "r+"
// refuse a symbolic link (O_NOFOLLOW) unless the mode holds 'l' (for files
// the operator configured, such as an import file, which may be a link on
// purpose). "r" follows links.
//
// In place: "w" with 'o' (not with '+') writes over an old file of the name
// where it lies, when that is a regular file of the user's own with one
// link, opened without following links; it is cut to what was written when
// it is closed (and shown so before). Anything else at the name is replaced
// by a new file as for "w". For files that the program itself writes and
// rewrites whole, such as the parts of a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::dos {

class DirNames;

// Owned by whoever opened it until fclose. Only the buffer cursors of the
// inline fgetc/fputc are visible; the rest lives in textfile.cpp.
struct Stream {
  unsigned char* rcur = nullptr;  // next byte to read
  unsigned char* rlim = nullptr;  // fgetc may take bytes up to here unchecked
  unsigned char* wcur = nullptr;  // next free byte of the write buffer
  unsigned char* wlim = nullptr;  // fputc may store up to here unchecked
  int wspecial = 256;             // the byte fputc must not store unchecked ('\n' in text mode)

 protected:
  Stream() = default;
  ~Stream() = default;
};

constexpr int END_OF_FILE = -1;  // EOF of the stdio functions
constexpr std::size_t DEFAULT_BUFFER = 512;

Stream* fopen(std::string_view path, const char* mode);
// Opens `name` in a directory whose names were read once (dosfs.h), so that
// the many files of a set are found without regard to case without reading
// the directory again for each of them.
Stream* fopen_in(const DirNames& dir, std::string_view name, const char* mode);
// Closes and frees; returns 0, or -1 when flushing the last data failed (or
// an earlier write of this stream failed: its data is lost too).
int fclose(Stream* s);

// Owns an open stream and closes it when it goes out of scope: that is for
// the paths that are failing already, where a second failure changes
// nothing. Where the data matters, call close() and check it: a failed
// close is a failed write. Converts to Stream* for the stream functions.
class StreamHandle {
 public:
  StreamHandle() = default;
  explicit StreamHandle(Stream* s) : s_(s) {}
  StreamHandle(StreamHandle&& o) noexcept : s_(o.release()) {}
  StreamHandle& operator=(StreamHandle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;
  ~StreamHandle() { reset(); }

  Stream* get() const { return s_; }
  operator Stream*() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  // Closes now: fclose's result, -1 when there is no stream. Empty afterwards.
  int close() { return fclose(release()); }
  // Gives the stream up without closing it.
  Stream* release() {
    Stream* s = s_;
    s_ = nullptr;
    return s;
  }
  // Closes the stream held (its result is not wanted) and takes `s`.
  void reset(Stream* s = nullptr) {
    if (s_) fclose(s_);
    s_ = s;
  }

 private:
  Stream* s_ = nullptr;
};
// A handle closes itself (or through close()); closing it by hand as well
// would close its stream twice.
int fclose(StreamHandle&) = delete;
int fclose(const StreamHandle&) = delete;

namespace detail {
int fgetc_slow(Stream* s);
int fputc_slow(int c, Stream* s);
}  // namespace detail

// Next byte (0..255) or END_OF_FILE.
inline int fgetc(Stream* s) {
  if (s->rcur < s->rlim) return *s->rcur++;
  return detail::fgetc_slow(s);
}
int ungetc(int c, Stream* s);  // one byte of push-back
// The bytes that fgetc would give next straight from the buffer, without
// translation (may be empty: then fgetc goes on), and taking `n` of them.
inline std::string_view fpeek(Stream* s) {
  return {reinterpret_cast<const char*>(s->rcur), static_cast<std::size_t>(s->rlim - s->rcur)};
}
inline void fskip(Stream* s, std::size_t n) { s->rcur += n; }
// The byte, or END_OF_FILE on a failed write (at the latest when the buffer
// that holds it is written).
inline int fputc(int c, Stream* s) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (s->wcur < s->wlim && b != s->wspecial) {
    *s->wcur++ = b;
    return b;
  }
  return detail::fputc_slow(c, s);
}
int fputs(const char* text, Stream* s);  // >= 0, or END_OF_FILE
int fputs(std::string_view text, Stream* s);
int fprintf(Stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::size_t fread(void* buf, std::size_t size, std::size_t n, Stream* s);
std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, Stream* s);
// One record: `n` bytes that hold no '\n', then the line end of the mode
// (CR LF in text mode). False when the write failed.
bool fwrite_line(const void* text, std::size_t n, Stream* s);
int fflush(Stream* s);

long ftell(Stream* s);
int fseek(Stream* s, long offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
void rewind(Stream* s);
int feof(Stream* s);    // non-zero once a read has met the end
int ferror(Stream* s);  // non-zero once a read or write has failed
void clearerr(Stream* s);

// Copies what is left of `in` into `out`, up to the end of `in` or the first
// failed write. The callers decide what a failure means.
enum class CopyResult { ok, read_failed, write_failed };
CopyResult copy_stream(Stream* in, Stream* out);

// The whole file in `text`, read in `mode` ("r" or "rb"). False (errno set)
// when it cannot be opened or read to its end; `text` then holds what was
// read.
bool read_file(std::string_view path, const char* mode, std::string& text);

// Gives the stream a buffer of `size` bytes (setvbuf with _IOFBF).
int setvbuf(Stream* s, std::size_t size);

// Timestamp (DOS date high, time low) of the open file; 0 on failure.
int get_ftime(Stream* s, std::uint32_t& stamp);
int set_ftime(Stream* s, std::uint32_t stamp);
long filelength(Stream* s);

// What tells one version of a file from another: its identity, size and
// modification time (to the nanosecond).
struct FileState {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  bool same_content_as(const FileState& o) const {
    return size == o.size && mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec;
  }
  bool operator==(const FileState&) const = default;
};
// Of the open file, and of whatever file `path` names now; false on failure.
bool file_state(Stream* s, FileState& state);
bool file_state(std::string_view path, FileState& state);
// Cuts or extends the file to `size` bytes (chsize); flushes first, and cuts
// even when that flush fails (ferror then stays set).
int chsize(Stream* s, long size);

const std::string& stream_path(Stream* s);  // the host path it was opened with

}  // namespace platform::dos
