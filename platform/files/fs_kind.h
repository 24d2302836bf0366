// What kind of file system holds a drive: the drive pass of the file
// selector shows network and RAM drives apart from local disks.
#pragma once

#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::dos {

enum class FsKind { local, network, ram_disk, unknown };

// NFS, SMB/CIFS, sshfs and other FUSE are network; tmpfs and ramfs are RAM
// disks; unknown when the file system cannot be asked.
FsKind fs_kind(std::string_view path);
FsKind drive_fs_kind(int drive);  // 0 = A:, 2 = C:, ...

}  // namespace platform::dos
