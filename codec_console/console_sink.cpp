/*
 * Routes the codec's text to the console by channel, and ends the process when a codec call
 * reports a failed write.
 */
#include "codec_console/console_sink.h"

#include <string>

#include "platform/files/console.h"
#include "platform/files/exit.h"

namespace codec_console {

void ConsoleSink::say(codec::Say channel, std::string_view text) {
  switch (channel) {
    case codec::Say::out: console::out(text); return;
    case codec::Say::screen: console::screen(text); return;
    // The copy supplies the terminating zero that a string_view need not have, and the fixed "%s"
    // keeps percent signs in the text from acting as formats.
    case codec::Say::progress: console::progressf("%s", std::string(text).c_str()); return;
    case codec::Say::flush: console::flush(); return;
    case codec::Say::flush_if_terminal: console::flush_if_terminal(); return;
  }
}

codec::Sink& console_sink() {
  static ConsoleSink sink;
  return sink;
}

void end_on_write_error(bool write_failed) {
  if (write_failed) platform::terminate(1);
}

}  // namespace codec_console
