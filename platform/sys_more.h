// Further calls of the file-system seam (sys.h): the ones the replacing and
// non-replacing renames and the file-system kind of a drive need. Tests
// make them fail the same way, with FailNthMore.
#pragma once

#include <sys/statfs.h>

#include <string>

namespace dos::sys {

struct MoreCalls {
  // renameat2(AT_FDCWD, from, AT_FDCWD, to, flags)
  int (*rename2)(const char* from, const char* to, unsigned flags);
  int (*link)(const char* from, const char* to);
  int (*statfs)(const char* path, struct statfs* st);
  int (*fsync)(int fd);
};

MoreCalls& more_calls();
const MoreCalls& real_more_calls();

// As FailNth, for the kinds "rename2", "link", "statfs", "fsync".
class FailNthMore {
 public:
  FailNthMore(const std::string& kind, int n, int err = 5 /* EIO */, bool sticky = false);
  ~FailNthMore();
  FailNthMore(const FailNthMore&) = delete;
  FailNthMore& operator=(const FailNthMore&) = delete;
  int calls_seen() const;

 private:
  MoreCalls saved_;
  int kind_;
};

}  // namespace dos::sys
