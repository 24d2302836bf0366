/*
 * Reads one line character by character, holding at most `keep` characters plus one 512-byte piece
 * however long the line is.
 */
#include "sender/lines.h"

#include "platform/files/textfile.h"

namespace quorb {

bool read_bounded_line(dos::Stream* in, std::string& line, std::size_t keep,
                       const std::function<void(std::string_view)>& excess) {
  line.clear();
  int c = dos::fgetc(in);
  // Only a call that starts at the end stops here; an empty line still returns true.
  if (c == dos::END_OF_FILE) return false;
  char piece[512];
  std::size_t n = 0;
  for (; c != dos::END_OF_FILE && c != '\n'; c = dos::fgetc(in)) {
    if (c == '\r') {
      const int next = dos::fgetc(in);
      // After a lone CR this character already belongs to the next line.
      if (next != '\n' && next != dos::END_OF_FILE) dos::ungetc(next, in);
      break;
    }
    if (line.size() < keep) {
      line += static_cast<char>(c);
    } else if (excess) {
      piece[n++] = static_cast<char>(c);
      if (n == sizeof piece) {
        excess(std::string_view(piece, n));
        n = 0;
      }
    }
  }
  // n stays 0 without a callback, so an empty `excess` is never called.
  if (n) excess(std::string_view(piece, n));
  return true;
}

}  // namespace quorb
