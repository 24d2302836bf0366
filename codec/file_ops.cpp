// Files of a set: tests, copies, moves, deletes and timestamps, in the
// place of the call.
#include <cstdio>
#include <string>

#include "codec/codec_internal.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace codec {

int file_missing(Call& c, std::string_view name) { return dos::StreamHandle(dos::fopen(c.path(name), "rb")) ? 0 : 1; }

int ask_overwrite(Call& c, std::string_view name) {
  if (c.options().overwrite_always) return 0;
  // Without the flag an existing file is kept: nothing in this system asks.
  return file_missing(c, name) ? 0 : 1;
}

namespace {

[[noreturn]] void cannot_write(Call& c, std::string_view target) {
  c.outf("\a\nFatal error. Can't write '%.*s'! Break.\n", static_cast<int>(target.size()), target.data());
  throw WriteFailed{""};
}

}  // namespace

int copy_file(Call& c, std::string_view target, std::string_view source, std::uint32_t timestamp) {
  dos::StreamHandle in(dos::fopen(c.path(source), "rb"));
  dos::StreamHandle out(in ? dos::fopen(c.path(target), "wb") : nullptr);
  bool failed = !in || !out;
  if (!failed) {
    dos::setvbuf(in, c.buffer_size());
    dos::setvbuf(out, c.buffer_size());
    failed = dos::copy_stream(in, out) != dos::CopyResult::ok;
  }
  in.reset();
  if (out) {
    if (!failed && dos::fflush(out) != 0) failed = true;
    if (!failed && timestamp) set_timestamp(c, out, timestamp);
    if (out.close() != 0) failed = true;
  }
  if (failed) cannot_write(c, target);
  return 0;
}

int move_file(Call& c, std::string_view target, std::string_view source, std::uint32_t timestamp) {
  const std::string to = c.path(target), from = c.path(source);
  // A directory of the target's name can neither be replaced nor written:
  // the source stays where it is and the caller reports the failed write.
  if (dos::is_directory(to)) {
    c.outf("\a\nFatal error. Can't write '%.*s'! Break.\n", static_cast<int>(target.size()), target.data());
    return -1;
  }
  // A file moved onto itself (a received name that is the metafile's own)
  // is already in place: deleting the target first would delete it.
  const std::string host = dos::host_path(to);
  if (!host.empty() && host == dos::host_path(from)) {
    if (timestamp) stamp_file(c, target, timestamp);
    return 0;
  }
  dos::remove(to);
  if (dos::rename(from, to) != 0) {
    copy_file(c, target, source, timestamp);
    dos::remove(from);
    return 0;
  }
  if (timestamp) stamp_file(c, target, timestamp);
  return 0;
}

void delete_files(Call& c, std::string_view name, std::string_view directory, std::string_view ext1,
                  std::string_view ext2, std::string_view ext3, std::string_view ext4, std::string_view ext5) {
  c.out("\n");
  const std::string base = std::string(directory) + std::string(name) + ".";
  bool any = false;
  auto remove_one = [&](const std::string& file) {
    if (dos::remove(c.path(file)) != 0) return false;
    c.outf("Deleting: %s\r", file.c_str());
    c.flush();
    any = true;
    return true;
  };
  for (std::string_view ext : {ext1, ext2, ext3, ext4, ext5}) {
    if (ext.empty()) break;
    if (ext.size() == 3) {
      remove_one(base + std::string(ext));
      continue;
    }
    for (int i = 1; i <= 0xFF; ++i) {
      char num[3];
      std::snprintf(num, sizeof num, "%02x", i);
      if (!remove_one(base + std::string(ext) + num)) break;
    }
  }
  if (any) c.out("\n");
}

void close_and_remove(Call& c, dos::StreamHandle& first, dos::StreamHandle& second, std::string_view name) {
  second.reset();
  first.reset();
  if (!name.empty()) dos::remove(c.path(name));
}

std::uint32_t get_timestamp(Call& c, dos::Stream* stream) {
  std::uint32_t stamp = 0;
  if (dos::get_ftime(stream, stamp) != 0) {
    c.out("\a\nCan't get file's timestamp!\n");
    return 0;
  }
  return stamp;
}

void set_timestamp(Call& c, dos::Stream* stream, std::uint32_t timestamp) {
  if (dos::set_ftime(stream, timestamp) != 0) c.out("\a\nCan't set file's timestamp!");
}

void stamp_file(Call& c, std::string_view name, std::uint32_t timestamp) {
  if (dos::StreamHandle f(dos::fopen(c.path(name), "ab")); f) set_timestamp(c, f, timestamp);
}

}  // namespace codec
