// Copying a finished file into the decoded directory.
#include "autodecoder/morvi.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace morvi {

int copy_to_decoded(const std::string& source, const std::string& destination) {
  console::outf("\nCopy %s => %s", source.c_str(), destination.c_str());
  dos::Stream* in = dos::fopen(source, "rb");
  if (!in) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(LOG_READ_ERROR, source);
    return 1;
  }
  dos::setvbuf(in, 16384);
  dos::Stream* out = dos::is_symlink(destination) ? nullptr : dos::fopen(destination, "wb");
  if (!out) {
    dos::fclose(in);
    console::outf(" Error: writing %s", destination.c_str());
    log_result(1, destination);
    return 1;
  }
  dos::setvbuf(out, 16384);
  char block[8192];
  std::size_t n;
  bool write_failed = false;
  while ((n = dos::fread(block, 1, sizeof block, in)) > 0) {
    if (dos::fwrite(block, 1, n, out) != n) {
      write_failed = true;
      break;
    }
  }
  const bool read_failed = !write_failed && dos::ferror(in);
  dos::fclose(in);
  if (dos::fclose(out) != 0) write_failed = true;
  if (read_failed) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(LOG_READ_ERROR, source);
    dos::remove(destination);
    return 1;
  }
  if (write_failed) {
    console::outf(" Error: writing %s", destination.c_str());
    log_result(1, destination);
    dos::remove(destination);
    return 1;
  }
  console::out(" [ ok ]\n");
  return 0;
}

}  // namespace morvi
