// The decoder over arbitrary bytes: as the part file of a set of one part,
// and as the first or the second part of a set of two whose other part is
// sound. Any result code is fine; a crash, a leak, a sanitizer report, a
// stream left open or a file outside the run directory is not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "fuzz/codec_scratch.h"

namespace {

// The sound set: 1000 bytes in two parts of 10 and 7 lines.
struct SoundSet {
  std::string part1, part2;
  SoundSet() {
    fuzz_scratch::base_dir();
    fuzz_scratch::Run run;
    const std::string data = fuzz_scratch::original_file(1000);
    fuzz_scratch::write_bytes("t.bin", data.data(), data.size());
    FUZZ_CHECK(codec::encode({}, "t.bin", 620, 0, {}, codec::quiet_sink()).code == codec::CR_OK);
    part1 = fuzz_scratch::read_bytes("t.p01");
    part2 = fuzz_scratch::read_bytes("t.p02");
    FUZZ_CHECK(!part1.empty() && !part2.empty());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SoundSet sound;
  for (int form = 0; form < 3; ++form) {
    fuzz_scratch::Run run;
    const char* start = "t.p01";
    if (form == 0) {
      fuzz_scratch::write_bytes("o.7pl", data, size);
      start = "o.7pl";
    } else {
      fuzz_scratch::write_bytes("t.p01", form == 1 ? static_cast<const void*>(data) : sound.part1.data(),
                                form == 1 ? size : sound.part1.size());
      fuzz_scratch::write_bytes("t.p02", form == 2 ? static_cast<const void*>(data) : sound.part2.data(),
                                form == 2 ? size : sound.part2.size());
    }
    const codec::CodecResult r = codec::decode({}, start, form == 2, {}, codec::quiet_sink()).code;
    FUZZ_CHECK(r <= codec::CR_METAFILE_EXISTS && *codec::result_meaning(r));
    run.check_no_open_files();
    run.files();
  }
  return 0;
}
