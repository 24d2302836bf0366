// The console sink of the programs: each channel of the codec reaches the
// console channel it was written to before the codec had a sink.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec_console/console_sink.h"
#include "platform/files/console.h"

namespace {

std::string g_screen;
void collect(std::string_view text) { g_screen += text; }

struct Said {
  codec::Say channel;
  const char* text;
  const char* out;     // what standard output gets
  const char* screen;  // what a screen sink gets
};

// With a screen sink (quorb's window) and without (7pcodec and morvi).
TEST(ConsoleSink, EachChannelReachesItsConsoleChannel) {
  codec::Sink& sink = codec_console::console_sink();
  for (bool window : {false, true}) {
    for (const Said& s : {Said{codec::Say::out, "Decoding files ...\n", "Decoding files ...\n", ""},
                          Said{codec::Say::screen, "\n\rAll encoded OK     \r", "\n\rAll encoded OK     \r",
                               "\n\rAll encoded OK     \r"},
                          Said{codec::Say::progress, "Encoding a.p01 Split 001 of 002.\r",
                               "Encoding a.p01 Split 001 of 002.\r", "Encoding a.p01 Split 001 of 002.\r"},
                          Said{codec::Say::progress, "100% of 50%s\r", "100% of 50%s\r", "100% of 50%s\r"},
                          Said{codec::Say::flush, "", "", ""}, Said{codec::Say::flush_if_terminal, "", "", ""}}) {
      SCOPED_TRACE(testing::Message() << (window ? "window " : "console ") << s.text);
      g_screen.clear();
      console::set_screen_sink(window ? collect : nullptr);
      testing::internal::CaptureStdout();
      sink.say(s.channel, s.text);
      std::fflush(stdout);
      const std::string out = testing::internal::GetCapturedStdout();
      console::set_screen_sink(nullptr);
      if (window && s.channel != codec::Say::out) {
        EXPECT_EQ(g_screen, s.screen);
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(out, s.out);
        EXPECT_EQ(g_screen, "");
      }
    }
  }
}

}  // namespace
