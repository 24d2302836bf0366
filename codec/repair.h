// Rebuilding a received line that lost, gained or garbled one character.
// Internal to the codec.
#pragma once

namespace codec {

enum class LineKind { Data, Header, Footer };

// `line` is the zero-terminated text as read (with its LF), in a buffer of at
// least 80 bytes. Searches the one-character change that makes every check
// of the line pass; on success the buffer holds the 69 characters of the
// rebuilt line, an LF and a zero byte, and the result is true. Otherwise the
// line is left as it was.
bool repair_line(char* line, LineKind kind);

}  // namespace codec
