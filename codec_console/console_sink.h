// What the codec says, on the console: the sink that 7pcodec, morvi and
// quorb pass to the codec. It writes the bytes the console channels get
// (standard output, the screen sink, progress flushed only on a terminal;
// the plain lines of --plain as the console makes them).
#pragma once

#include <string_view>

#include "codec/codec.h"

namespace codec_console {

class ConsoleSink final : public codec::Sink {
 public:
  void say(codec::Say channel, std::string_view text) override;
};

// The console sink every program shares.
codec::Sink& console_sink();

// A program ends with code 1 after a write of the codec failed, as it always
// has: nothing after it can be trusted to reach the disk.
void end_on_write_error(bool write_failed);

}  // namespace codec_console
