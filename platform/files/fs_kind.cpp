#include "platform/files/fs_kind.h"

#include <string>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"

namespace platform::dos {

namespace {
// Magic numbers of statfs(2).
constexpr unsigned long kNfs = 0x6969, kSmb = 0x517B, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42, kFuse = 0x65735546,
                        kCoda = 0x73757245, kAfs = 0x5346414F, kCeph = 0x00C36400, kTmpfs = 0x01021994,
                        kRamfs = 0x858458F6;
}  // namespace

namespace {
FsKind host_fs_kind(const std::string& host) {
  if (host.empty()) return FsKind::unknown;
  struct statfs st;
  if (sys::calls().statfs(host.c_str(), &st) != 0) return FsKind::unknown;
  switch (static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFUL) {
    case kNfs:
    case kSmb:
    case kSmb2:
    case kCifs:
    case kFuse:
    case kCoda:
    case kAfs:
    case kCeph: return FsKind::network;
    case kTmpfs:
    case kRamfs: return FsKind::ram_disk;
    default: return FsKind::local;
  }
}
}  // namespace

FsKind fs_kind(std::string_view path) { return host_fs_kind(host_path(path)); }

FsKind drive_fs_kind(int drive) {
  // The root is a host directory already: looked up as a DOS path it would
  // be searched for, name by name, in the drive's own directories.
  return host_fs_kind(drive_root(drive));
}

}  // namespace platform::dos
