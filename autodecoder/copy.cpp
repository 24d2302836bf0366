// Delivering finished files into the decoded directory. A decoded file that
// could not be delivered yet waits in the 7PLUS directory; the waiting list
// there remembers it, so each walk tries again and the stale-file removal
// counts its age from its decoding, not from the sender's date.
#include <cstdio>
#include <vector>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace morvi {
namespace {

std::string in_7plus(const Run& run, const char* name) { return run.config.dir_7plus + name; }

std::uint32_t today_number() {
  const dos::Date d = dos::today();
  return day_number(static_cast<std::uint16_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day));
}

bool same_file_name(const std::string& a, const std::string& b) { return ascii::upper(a) == ascii::upper(b); }

}  // namespace

bool own_work_file(std::string_view name) {
  const std::string n = ascii::upper(name);
  for (const char* own :
       {kWaitingList, kWaitingNew, kCopyTemp, kScanTemp, kHeld, kHeldNew, kHeldLock, kBadHeaders, kBadNew, kBadLock})
    if (n == own) return true;
  return false;
}

std::vector<WaitingFile> read_waiting_list(const Run& run) {
  std::vector<WaitingFile> list;
  std::string text;
  if (!read_text_file(in_7plus(run, kWaitingList), text)) return list;
  for (const std::string_view raw : text_lines(text)) {
    const std::string line(raw);
    unsigned long day = 0;
    char name[64] = "", set[64] = "";
    const int n = std::sscanf(line.c_str(), "%lu %63s %63s", &day, name, set);
    if (n >= 2 && safe_file_name(name)) list.push_back({name, static_cast<std::uint32_t>(day), n == 3 ? set : ""});
  }
  return list;
}

namespace {

// The list is replaced whole, so a crash leaves the old one or the new one.
bool write_waiting_list(Run& run, const std::vector<WaitingFile>& list) {
  if (list.empty()) {
    if (!dos::file_exists(in_7plus(run, kWaitingList))) return true;
    return dos::remove(in_7plus(run, kWaitingList)) == 0;
  }
  dos::StreamHandle out(dos::fopen(in_7plus(run, kWaitingNew), "wb"));
  bool ok = static_cast<bool>(out);
  for (const auto& w : list) {
    if (!ok) break;
    ok = dos::fprintf(out, "%lu %s %s\r\n", static_cast<unsigned long>(w.day), w.name.c_str(), w.set.c_str()) > 0;
  }
  if (out && out.close() != 0) ok = false;
  if (ok && dos::replace(in_7plus(run, kWaitingNew), in_7plus(run, kWaitingList)) == 0) return true;
  dos::remove(in_7plus(run, kWaitingNew));
  return false;
}

}  // namespace

bool note_waiting(Run& run, const std::string& file_name, const std::string& set) {
  auto list = read_waiting_list(run);
  for (const auto& w : list)
    if (same_file_name(w.name, file_name) && w.set == set) return true;
  std::vector<WaitingFile> rest;
  for (const auto& w : list)
    if (!same_file_name(w.name, file_name)) rest.push_back(w);
  list = rest;
  list.push_back({file_name, today_number(), set});
  if (write_waiting_list(run, list)) return true;
  log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, kWaitingList);
  run.keep_for_later();
  return false;
}

void forget_waiting(Run& run, const std::string& file_name) {
  auto list = read_waiting_list(run);
  std::vector<WaitingFile> rest;
  for (const auto& w : list)
    if (!same_file_name(w.name, file_name)) rest.push_back(w);
  if (rest.size() == list.size()) return;
  if (!write_waiting_list(run, rest)) {
    // The file is delivered; the next walk finds it gone and drops it.
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, kWaitingList);
  }
}

int copy_to_decoded(Run& run, const std::string& file_name, const std::string& destination) {
  const std::string& source = file_name;
  console::outf("\nCopy %s => %s", source.c_str(), destination.c_str());
  dos::StreamHandle in(dos::fopen(run.plus_dir + file_name, "rb"));
  if (!in) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(run, LOG_READ_ERROR, source);
    return 1;
  }
  dos::setvbuf(in, 16384);
  // The copy gets its name only once it is whole.
  const dos::PathParts where = dos::split_path(destination);
  const std::string temp = where.drive + where.dir + kCopyTemp;
  dos::StreamHandle out(dos::fopen(temp, "wb"));
  if (!out) {
    in.reset();
    console::outf(" Error: writing %s", destination.c_str());
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, destination);
    return 1;
  }
  dos::setvbuf(out, 16384);
  const dos::CopyResult copied = dos::copy_stream(in, out);
  in.reset();
  const bool read_failed = copied == dos::CopyResult::read_failed;
  bool write_failed = copied == dos::CopyResult::write_failed;
  if (out.close() != 0) write_failed = true;
  // Never over a file that is there: that one is somebody's.
  if (!read_failed && !write_failed && dos::rename(temp, destination) != 0) write_failed = true;
  if (read_failed || write_failed) dos::remove(temp);
  if (read_failed) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(run, LOG_READ_ERROR, source);
    return 1;
  }
  if (write_failed) {
    console::outf(" Error: writing %s", destination.c_str());
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, destination);
    return 1;
  }
  console::out(" [ ok ]\n");
  return 0;
}

namespace {

bool same_bytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return dos::file_size(a) == dos::file_size(b) && read_text_file(a, x) && read_text_file(b, y) && x == y;
}

}  // namespace

namespace {

void delete_announced(const Run& run, const std::string& file) {
  if (dos::remove(run.plus_dir + file) == 0) console::outf("\rDeleting: %-20s", file.c_str());
}

void delete_numbered(const Run& run, const std::string& name, const char* prefix) {
  // Every number: a run stopped in the middle of this may have left gaps.
  std::vector<std::string> files;
  for (int i = 1; i <= 0xFF; ++i) {
    char ext[8];
    std::snprintf(ext, sizeof ext, "%s%02X", prefix, i);
    files.push_back(name + ext);
  }
  const std::vector<bool> present = dos::entries_present(run.plus_dir, files);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (present[i] && dos::file_exists(run.plus_dir + files[i])) delete_announced(run, files[i]);
}

// The inputs of a set that is decoded: only those of that set, since
// another set of the same name (NAME.7PL beside NAME.P01..) is a file of its
// own; corrections only when no metafile of the name still needs them.
void delete_set(const Run& run, const std::string& set) {
  const std::size_t dot = set.find('.');
  if (dot == std::string::npos) return;
  const std::string name = set.substr(0, dot), kind = set.substr(dot);
  if (kind == ".7PL" || kind == ".*") delete_announced(run, name + ".7PL");
  if (kind == ".P" || kind == ".*") delete_numbered(run, name, ".P");
  if (dos::file_exists(run.plus_dir + name + ".7MF")) return;
  delete_announced(run, name + ".COR");
  delete_numbered(run, name, ".C");
}

}  // namespace

bool deliver(Run& run, const WaitingFile& w) {
  const std::string& file_name = w.name;
  const std::string destination = run.config.decoded_dir + file_name;
  const std::string source = run.plus_dir + file_name;
  const std::string here = dos::host_path(source);
  if (here.empty() || here == dos::host_path(destination)) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, destination);
    run.keep_for_later();
    return false;
  }
  const FailureWatch watch;
  // The same bytes there: an earlier run delivered this file and was
  // stopped before it tidied up.
  const bool delivered = !dos::is_symlink(destination) && same_bytes(source, destination);
  if (!delivered) {
    if (dos::file_exists(destination) || dos::is_symlink(destination)) {
      log_result(run, LOG_ALREADY_IN_DESTINATION, file_name);
      // The file stays here and waits; its set has done its work.
      if (watch.clean()) delete_set(run, w.set);
      return false;
    }
    if (copy_to_decoded(run, file_name, destination) != 0) {
      run.keep_for_later();
      return false;
    }
    log_result(run, 0, file_name);
    count_delivered(run, file_name, destination);
  }
  if (!watch.clean()) return false;
  delete_set(run, w.set);
  if (!watch.clean()) return false;
  if (dos::remove(source) != 0) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, file_name);
    return false;
  }
  forget_waiting(run, file_name);
  return true;
}

void remove_left_overs(Run& run) {
  const std::string copy_temp = run.config.decoded_dir + kCopyTemp;
  if (dos::file_exists(copy_temp) || dos::is_symlink(copy_temp)) dos::remove(copy_temp);
  if (dos::file_exists(in_7plus(run, kWaitingNew))) dos::remove(in_7plus(run, kWaitingNew));
}

void retry_waiting(Run& run) {
  const auto list = read_waiting_list(run);
  std::vector<WaitingFile> rest;
  bool changed = false;
  for (const auto& w : list) {
    if (!dos::file_exists(run.plus_dir + w.name) || dos::is_symlink(run.plus_dir + w.name)) {
      changed = true;
      continue;
    }
    rest.push_back(w);
  }
  if (changed && !write_waiting_list(run, rest)) log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, kWaitingList);
  for (const auto& w : rest) deliver(run, w);
}

}  // namespace morvi
