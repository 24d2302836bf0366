// The road of a set through one damaged header (fuzz/header_road.h) for any
// name, size, block size and one-character change the input spells:
//   byte 0: length of the name (1 to 12), then the name;
//   then size (2 bytes), block (1 byte: 0 = one part, else lines per part),
//   part, change (0 to 3), position, byte, seed (1 byte each).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/codec_scratch.h"
#include "fuzz/header_road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t n = data[0] % 12 + 1;
  if (size < 1 + n + 8) return 0;
  std::string name(reinterpret_cast<const char*>(data + 1), n);
  // Only a name one file of the sender's directory can have.
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos ||
      header_road::named_like_its_set(name))
    return 0;
  const uint8_t* p = data + 1 + n;
  header_road::Case c;
  c.name = name;
  c.size = static_cast<std::size_t>((p[0] | p[1] << 8) % 3000 + 1);
  const int lines = p[2] % 16;
  c.block = lines == 0 ? 0 : lines * 62;
  // At most 48 parts: the road stays quick.
  if (c.block != 0 && (c.size + static_cast<std::size_t>(c.block) - 1) / static_cast<std::size_t>(c.block) > 48)
    return 0;
  c.part = p[3] + 1;
  c.change = static_cast<header_road::Change>(p[4] % 4);
  c.where = p[5] % 70;
  c.byte = p[6];
  c.seed = p[7];
  fuzz_scratch::Run run;
  const std::string why = header_road::run(c);
  if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  FUZZ_CHECK(why.empty());
  return 0;
}
