// The metafile's index block over arbitrary bytes: a block that reads back
// is written again and must read back the same, and its error report is
// written; a damaged one is refused without a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/metafile.h"
#include "fuzz/codec_scratch.h"
#include "platform/files/textfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::base_dir();
  fuzz_scratch::Run run;
  fuzz_scratch::write_bytes("m.7mf", data, size);
  auto info = std::make_unique<codec::IndexInfo>();
  dos::Stream* f = dos::fopen("m.7mf", "r+b");
  FUZZ_CHECK(f != nullptr);
  if (codec::read_index_info(testsupport::quiet_call(), f, *info) == 0) {
    codec::write_index_info(f, *info, codec::IndexForm::Block);
    dos::fseek(f, 0, SEEK_SET);
    auto again = std::make_unique<codec::IndexInfo>();
    FUZZ_CHECK(codec::read_index_info(testsupport::quiet_call(), f, *again) == 0);
    FUZZ_CHECK(std::memcmp(info->missing_map, again->missing_map, sizeof info->missing_map) == 0);
    FUZZ_CHECK(info->missing_count == again->missing_count && info->length == again->length);
    FUZZ_CHECK(std::strcmp(info->file_name, again->file_name) == 0);
    codec::write_error_report(testsupport::quiet_call(), *info, 1);
  }
  dos::fclose(f);
  run.check_no_open_files();
  run.files();
  return 0;
}
