// Copying a finished file into the decoded directory.
#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace morvi {

int copy_to_decoded(const std::string& source, const std::string& destination) {
  console::outf("\nCopy %s => %s", source.c_str(), destination.c_str());
  dos::StreamHandle in(dos::fopen(source, "rb"));
  if (!in) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(LOG_READ_ERROR, source);
    return 1;
  }
  dos::setvbuf(in, 16384);
  dos::StreamHandle out(dos::is_symlink(destination) ? nullptr : dos::fopen(destination, "wb"));
  if (!out) {
    in.reset();
    console::outf(" Error: writing %s", destination.c_str());
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, destination);
    return 1;
  }
  dos::setvbuf(out, 16384);
  const dos::CopyResult copied = dos::copy_stream(in, out);
  in.reset();
  const bool read_failed = copied == dos::CopyResult::read_failed;
  bool write_failed = copied == dos::CopyResult::write_failed;
  if (out.close() != 0) write_failed = true;
  if (read_failed) {
    console::outf(" Error: reading %s", source.c_str());
    log_result(LOG_READ_ERROR, source);
    dos::remove(destination);
    return 1;
  }
  if (write_failed) {
    console::outf(" Error: writing %s", destination.c_str());
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, destination);
    dos::remove(destination);
    return 1;
  }
  console::out(" [ ok ]\n");
  return 0;
}

}  // namespace morvi
