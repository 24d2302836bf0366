// AUTO7P's init.srv and the label list YAPPLBL.SYS with any content: the
// input is init.srv up to its first 0xFF byte and the list after it. A line
// counts once however long, the directory and the label keep their bounds,
// only whole records are read, and nothing stays open.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/codec_scratch.h"
#include "sender/yapp_label.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  const auto* bytes = reinterpret_cast<const char*>(data);
  const char* split = static_cast<const char*>(std::memchr(bytes, 0xFF, size));
  const std::size_t init_size = split ? static_cast<std::size_t>(split - bytes) : size;
  fuzz_scratch::write_bytes("INIT.SRV", bytes, init_size);
  const std::size_t list_size = split ? size - init_size - 1 : 0;
  fuzz_scratch::write_bytes("YAPPLBL.SYS", split ? split + 1 : bytes, list_size);

  std::string dir;
  const int r = quorb::read_init_srv("INIT.SRV", dir);
  FUZZ_CHECK(r == 0 || r == 36);
  FUZZ_CHECK(dir.size() <= quorb::kInitLineKept);
  FUZZ_CHECK(dir.find_first_of(" \t\r\n") == std::string::npos);
  run.check_no_open_files();

  long seen = 0, total = -1;
  std::string label = "unchanged";
  const int s = quorb::search_label_list("YAPPLBL.SYS", "C:\\SEND\\PROG.ZIP", label, [&](long done, long records) {
    FUZZ_CHECK(done == seen + 1 && done <= records);
    seen = done;
    total = records;
    return true;
  });
  FUZZ_CHECK(s == 0);
  FUZZ_CHECK(label == "unchanged" || label.size() <= quorb::kLabelKept);
  FUZZ_CHECK(total < 0 || total == static_cast<long>(list_size / quorb::kLabelRecord));
  run.check_no_open_files();
  return 0;
}
