// Writing files that other programs read: a new file is built beside the old
// one under a temporary name and then put in its place by one rename, so a
// reader sees the old file or the new one, never a part of either.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::dos {

// Replaces `to` (if it exists) by `from` in one step. 0, or -1 with errno.
int rename_replace(std::string_view from, std::string_view to);
// Renames only when `to` does not exist; never replaces it, even against a
// program creating `to` at the same moment. -1 with EEXIST when it exists.
int rename_noreplace(std::string_view from, std::string_view to);

// A file created anew and exclusively: a left-over entry of that name is
// removed first (a symbolic link itself, never what it points to), and the
// file is never opened through a link. Writes are buffered; every failure is
// remembered, and finish() reports it.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();  // discards an unfinished file
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // `text`: each '\n' is written as CR LF. 0, or -1 with errno.
  int create(std::string_view path, bool text);
  int create_host(const std::string& host, bool text);  // a host path as it stands
  void write(std::string_view bytes);
  bool failed() const { return failed_; }
  // Flushes, syncs and closes; 0 only when every write and the close
  // worked, else the file is removed.
  int finish();
  // Closes and removes the file.
  void discard();
  const std::string& host_path() const { return host_; }

 private:
  bool flush();
  int fd_ = -1;
  bool text_ = false;
  bool failed_ = false;
  std::string host_;
  std::string buf_;
};

// Writes `bytes` as the whole new content of `path`: into `temp_name` in the
// same directory, checked, then renamed over `path`. 0, or -1 with `path`
// unchanged and the temporary file gone.
int replace_file(std::string_view path, std::string_view temp_name, const void* bytes, std::size_t n);

// The temporary file's path beside `path`.
std::string sibling_path(std::string_view path, std::string_view name);

}  // namespace platform::dos
