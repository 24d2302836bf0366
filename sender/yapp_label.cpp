/*
 * Reads two outside files through DOS-style streams and takes one string from each: a directory
 * from the fifth counted line of a text file, and a label from a table of fixed-size records. Both
 * functions return 0 or ui::kErrReadInitSrv and leave the output string alone when they find
 * nothing. The label search compares paths as text first and resolves host paths only when the
 * last components agree.
 */
#include "sender/yapp_label.h"

#include <cstring>
#include <string_view>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "sender/ui/warning_box.h"

namespace quorb {

namespace {

constexpr std::size_t kPathBytes = 80;

// One line of a text stream, its first `keep` bytes kept; false at the end.
bool read_line(dos::Stream* f, std::string& line, std::size_t keep) {
  line.clear();
  int c = dos::fgetc(f);
  // Only an end met before the first byte gives false; an empty line, or a last line without a
  // line end, still gives true.
  if (c == dos::END_OF_FILE) return false;
  for (; c != dos::END_OF_FILE && c != '\n' && c != '\r'; c = dos::fgetc(f))
    if (line.size() < keep) line += static_cast<char>(c);
  // CR LF ends one line, and so does a lone CR: the byte after it goes back to the stream as the
  // start of the next line.
  if (c == '\r') {
    const int next = dos::fgetc(f);
    if (next != '\n' && next != dos::END_OF_FILE) dos::ungetc(next, f);
  }
  return true;
}

char folded(char c) { return c == '/' ? '\\' : ascii::to_upper(c); }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

// Only records of the chosen file's name are resolved to host paths, so a
// long list costs no directory walks.
class ChosenFile {
 public:
  explicit ChosenFile(const std::string& path) : text_(path), name_(dos::last_component(text_)) {}
  bool named_by(std::string_view record) {
    if (same_text(record, text_)) return true;
    if (!same_text(dos::last_component(record), name_)) return false;
    if (host_.empty()) host_ = dos::host_path(text_);
    return !host_.empty() && dos::host_path(record) == host_;
  }

 private:
  std::string text_;
  // A view into text_, which must therefore be declared, and so built, before it.
  std::string_view name_;
  std::string host_;
};

}  // namespace

int read_init_srv(const std::string& path, std::string& directory) {
  dos::StreamHandle f(dos::fopen(path, "r"));
  if (!f) return ui::kErrReadInitSrv;
  std::string line;
  int counted = 0;
  while (counted < 5 && read_line(f, line, kInitLineKept)) {
    if (line.empty() || line[0] == '#' || line[0] == '\0') continue;
    if (++counted == 5) directory = line.substr(0, line.find_first_of(" \t"));
  }
  const bool failed = dos::ferror(f) != 0;
  return failed || counted < 5 ? ui::kErrReadInitSrv : 0;
}

int search_label_list(const std::string& list, const std::string& chosen_file, std::string& label,
                      const std::function<bool(long, long)>& after_record) {
  dos::StreamHandle f(dos::fopen(list, "rb"));
  if (!f) return ui::kErrReadInitSrv;
  const long length = dos::filelength(f);
  // A partial record at the end is left out: 300 bytes give 2 records.
  const long records = length > 0 ? length / static_cast<long>(kLabelRecord) : 0;
  ChosenFile chosen(chosen_file);
  char record[kLabelRecord];
  int result = 0;
  for (long i = 0; i < records; ++i) {
    if (dos::fread(record, 1, kLabelRecord, f) != kLabelRecord) {
      result = ui::kErrReadInitSrv;
      break;
    }
    // The bound keeps a path that fills all 80 bytes, with no NUL, from running on into the label.
    if (chosen.named_by(std::string_view(record, strnlen(record, kPathBytes)))) {
      const char* text = record + kPathBytes;
      label.assign(text, strnlen(text, kLabelKept));
      break;
    }
    if (!after_record(i + 1, records)) break;
  }
  return result;
}

}  // namespace quorb
