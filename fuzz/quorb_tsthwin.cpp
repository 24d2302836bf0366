// TstHWin's files of any content: TSTHWIN.DMS records and a message file.
// The reply's header is always one line of single words, the names taken
// from the report keep their bounds, and no file stays open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/codec_scratch.h"
#include "sender/config.h"
#include "sender/correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  quorb::config.callsign = "DL9AAA";
  fuzz_scratch::write_bytes("TSTHWIN.DMS", data, size);
  fuzz_scratch::write_bytes("00000123.MES", data, size);
  // The number of the first record, so that the fields of a record are read.
  const std::uint32_t number = size >= 6 ? static_cast<std::uint32_t>(data[2]) | data[3] << 8 | data[4] << 16 |
                                               static_cast<std::uint32_t>(data[5]) << 24
                                         : 123;
  for (std::uint32_t n : {number, 123u}) {
    quorb::ReplyAddress reply;
    const int r = quorb::find_message("TSTHWIN.DMS", n, reply);
    FUZZ_CHECK(r == 0 || r == 26 || r == 29 || r == 32);
    if (r != 0) continue;
    FUZZ_CHECK(size >= quorb::kDmsRecordSize);
    FUZZ_CHECK(reply.header.compare(0, 3, "SP ") == 0);
    for (unsigned char c : reply.header) FUZZ_CHECK(c >= ' ' && c != 0x7F);
    FUZZ_CHECK(!reply.destination.empty() && reply.destination.size() <= 6);
    FUZZ_CHECK(reply.bbs.size() <= quorb::kDmsRecordSize - 97);
    for (const std::string* w : {&reply.destination, &reply.bbs})
      for (unsigned char c : *w) FUZZ_CHECK(c > ' ' && c != 0x7F);
  }
  quorb::ReportNames names;
  const int r = quorb::read_report_names("00000123.MES", names);
  FUZZ_CHECK(r == 0 || r == 29);
  FUZZ_CHECK(names.file_name.size() <= 12 && names.title.size() <= 40);
  for (const std::string* w : {&names.file_name, &names.title})
    for (unsigned char c : *w) FUZZ_CHECK(c != ' ' && c != '\t' && c != '\r' && c != '\n');
  run.check_no_open_files();
  return 0;
}
