// What the walk read of the first parts that wait for the rest of their set,
// kept between runs in MORVI.HDR of the program directory, so that a walk
// beside thousands of waiting parts opens none of them again.
//
// The file, LF lines:
//   MORVI.HDR 1                            (the format's version)
//   NAME INODE SIZE SEC NSEC PART TOTAL BASE FILE CALL MAILBOX AUTO7P SUBJECT
//   ...
//   end COUNT HASH                         (entries, FNV-1a 64 of all before)
// Text fields escape every byte outside '!'..'~' and '%' as %XX. An entry
// stands only for the file of that name with that inode, size and
// modification time; a file that is missing, of another version or damaged
// anywhere is no cache at all, and the walk reads every part itself.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "autodecoder/morvi.h"
#include "platform/files/dosfs.h"

namespace morvi {
namespace {

constexpr std::string_view kVersionLine = "MORVI.HDR 1\n";
constexpr std::size_t kFields = 13;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

void put_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > ' ' && c < 0x7F && c != '%') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

bool get_text(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= field.size()) return false;
    const auto r = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
    if (r.ec != std::errc() || r.ptr != field.data() + i + 3) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

template <class Int>
bool get_number(std::string_view field, Int& value) {
  const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
  return r.ec == std::errc() && r.ptr == field.data() + field.size() && !field.empty();
}

// The fields of one entry line (without its LF); false when there are not
// exactly kFields.
bool split(std::string_view line, std::string_view (&fields)[kFields]) {
  std::size_t n = 0;
  while (n < kFields) {
    const std::size_t blank = line.find(' ');
    fields[n++] = line.substr(0, blank);
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return n == kFields && fields[kFields - 1].find(' ') == std::string_view::npos &&
         line.data() + line.size() == fields[kFields - 1].data() + fields[kFields - 1].size();
}

std::string entry_line(std::string_view name, const FileId& id, const FileState& st) {
  std::string line;
  put_text(line, name);
  line += ' ' + std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' + std::to_string(id.mtime_sec) + ' ' +
          std::to_string(id.mtime_nsec) + ' ' + std::to_string(st.part) + ' ' + std::to_string(st.total) + ' ';
  for (const std::string* text : {&st.name, &st.file_name, &st.callsign, &st.mailbox}) {
    put_text(line, *text);
    line += ' ';
  }
  line += st.auto7p ? "1 " : "0 ";
  put_text(line, st.subject);
  line += '\n';
  return line;
}

}  // namespace

void HeaderCache::load(const std::string& path) {
  text_.clear();
  index_.clear();
  std::string text;
  if (!read_text_file(path, text) || text.compare(0, kVersionLine.size(), kVersionLine) != 0) return;
  // The last line ends the file: "end COUNT HASH".
  if (text.size() < kVersionLine.size() + 1 || text.back() != '\n') return;
  const std::size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string::npos || last + 1 < kVersionLine.size()) return;
  std::string_view tail = std::string_view(text).substr(last + 1, text.size() - last - 2);
  if (tail.substr(0, 4) != "end ") return;
  tail.remove_prefix(4);
  const std::size_t blank = tail.find(' ');
  std::size_t count = 0;
  std::uint64_t hash = 0;
  if (blank == std::string_view::npos || !get_number(tail.substr(0, blank), count)) return;
  const std::string_view hex = tail.substr(blank + 1);
  const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), hash, 16);
  if (r.ec != std::errc() || r.ptr != hex.data() + hex.size() || hex.empty() ||
      fnv1a(std::string_view(text).substr(0, last + 1)) != hash)
    return;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
  std::size_t at = kVersionLine.size();
  while (at <= last) {
    const std::size_t end = text.find('\n', at);
    std::string_view fields[kFields];
    if (!split(std::string_view(text).substr(at, end - at), fields)) return;
    index.emplace_back(fnv1a(fields[0]), static_cast<std::uint32_t>(at));
    at = end + 1;
  }
  if (index.size() != count) return;
  std::sort(index.begin(), index.end());
  text.resize(last + 1);
  text_ = std::move(text);
  index_ = std::move(index);
}

bool HeaderCache::find(std::string_view name, const FileId& id, FileState& st) const {
  std::string escaped;
  put_text(escaped, name);
  const std::uint64_t key = fnv1a(escaped);
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(key, std::uint32_t{0}));
  for (; it != index_.end() && it->first == key; ++it) {
    const std::size_t end = text_.find('\n', it->second);
    std::string_view f[kFields];
    if (!split(std::string_view(text_).substr(it->second, end - it->second), f) || f[0] != escaped) continue;
    FileId kept;
    FileState s;
    int auto7p = 0;
    if (!get_number(f[1], kept.inode) || !get_number(f[2], kept.size) || !get_number(f[3], kept.mtime_sec) ||
        !get_number(f[4], kept.mtime_nsec) || !(kept == id) || !get_number(f[5], s.part) ||
        !get_number(f[6], s.total) || !get_text(f[7], s.name) || !get_text(f[8], s.file_name) ||
        !get_text(f[9], s.callsign) || !get_text(f[10], s.mailbox) || !get_number(f[11], auto7p) ||
        !get_text(f[12], s.subject))
      return false;
    s.auto7p = auto7p != 0;
    s.is_part = true;
    s.short_name = s.name + ".7MF";
    st = std::move(s);
    return true;
  }
  return false;
}

void HeaderCache::keep(std::string_view name, const FileId& id, const FileState& st) {
  const std::string line = entry_line(name, id, st);
  // While the entries come as the old file has them, nothing is written:
  // a walk beside unchanged parts leaves the file as it is.
  if (!out_ && !failed_) {
    const std::size_t at = kVersionLine.size() + same_;
    if (!text_.empty() && text_.compare(at, line.size(), line) == 0) {
      same_ += line.size();
      ++count_;
      return;
    }
    start_writing();
  }
  write(line);
  ++count_;
}

void HeaderCache::start_writing() {
  out_.reset(dos::fopen(temp_, "wb"));
  if (!out_) {
    failed_ = true;
    return;
  }
  dos::setvbuf(out_, 16384);
  hash_ = fnv1a("");
  write(kVersionLine);
  // What matched the old file so far, as it stands there.
  if (same_ > 0) write(std::string_view(text_).substr(kVersionLine.size(), same_));
}

void HeaderCache::write(std::string_view bytes) {
  if (!out_ || failed_) return;
  if (dos::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) failed_ = true;
  hash_ = fnv1a(bytes, hash_);
}

void HeaderCache::begin(const std::string& path, const std::string& temp) {
  path_ = path;
  temp_ = temp;
  out_.reset();
  failed_ = false;
  same_ = 0;
  count_ = 0;
  load(path);
  // A temporary file a stopped run left goes.
  if (dos::file_exists(temp_) || dos::is_symlink(temp_)) dos::remove(temp_);
}

void HeaderCache::finish() {
  if (path_.empty()) return;
  if (!out_ && !failed_) {
    // Nothing waits: no file at all.
    if (count_ == 0) {
      if (dos::file_exists(path_) || dos::is_symlink(path_)) dos::remove(path_);
      done();
      return;
    }
    // Every entry as the old file had them, and no more or fewer of them.
    if (!text_.empty() && kVersionLine.size() + same_ == text_.size()) {
      done();
      return;
    }
    start_writing();
  }
  if (out_ && !failed_) {
    char end[64];
    std::snprintf(end, sizeof end, "end %zu %llx\n", count_, static_cast<unsigned long long>(hash_));
    if (dos::fputs(end, out_) == dos::END_OF_FILE) failed_ = true;
  }
  const bool closed = out_ && out_.close() == 0;
  // What cannot be kept costs only the time to read the parts next time.
  if (!closed || failed_ || dos::replace(temp_, path_) != 0) {
    out_.reset();
    dos::remove(temp_);
    if (dos::file_exists(path_)) dos::remove(path_);
  }
  done();
}

void HeaderCache::done() {
  // The old entries are of no more use once the walk is through: beside
  // tens of thousands of waiting parts they are megabytes.
  path_.clear();
  std::string().swap(text_);
  std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(index_);
}

}  // namespace morvi
