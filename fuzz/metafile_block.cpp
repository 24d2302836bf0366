// The metafile's index block over arbitrary bytes: a block that reads back
// is written again and must read back the same, and its error report must
// be written; a damaged one must be refused without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/metafile.h"
#include "fuzz/scratch_dir.h"
#include "platform/textfile.h"

namespace {

const fuzz_support::ScratchDir& scratch() {
  static const fuzz_support::ScratchDir dir("metafile_block");
  return dir;
}

void init() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scratch().enter();
  static const bool ready = (init(), true);
  (void)ready;

  fuzz_support::write_bytes("m.7mf", data, size);
  auto info = std::make_unique<codec::IndexInfo>();
  dos::Stream* f = dos::fopen("m.7mf", "r+b");
  if (!f) std::abort();
  if (codec::read_index_info(f, *info) == 0) {
    codec::write_index_info(f, *info, codec::IndexForm::Block);
    dos::fseek(f, 0, SEEK_SET);
    auto again = std::make_unique<codec::IndexInfo>();
    if (codec::read_index_info(f, *again) != 0) std::abort();
    if (std::memcmp(info->missing_map, again->missing_map, sizeof info->missing_map) != 0 ||
        info->missing_count != again->missing_count || info->length != again->length ||
        std::strcmp(info->file_name, again->file_name) != 0)
      std::abort();
    codec::write_error_report(*info, 1);
  }
  dos::fclose(f);
  fuzz_support::empty_scratch_dir();
  scratch().leave();
  return 0;
}
