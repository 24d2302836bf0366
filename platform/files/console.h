// Console channels of the programs. Standard output is standard output; the
// "screen" is the console written directly (in the sender: its current text
// window), a sink that a program can replace. Text shown to a person goes
// through code page 437 to UTF-8 when the locale is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::console {

// True when the locale (LC_ALL, LC_CTYPE, LANG) asks for UTF-8.
bool utf8_locale();
// Writes bytes of code page 437 to standard output (converted when the locale
// is UTF-8). flush() flushes it.
void out(std::string_view text);
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void flush();
// Flushes only when standard output is a terminal (known at the first
// call): progress that nobody watches is written at the next flush.
void flush_if_terminal();
void err(std::string_view text);  // standard error, same conversion
// Whether standard input is a terminal, i.e. someone can answer at it (no
// under cron, systemd or a pipe).
bool input_is_terminal();
// Text that is UTF-8 already (names and reports made for people), written
// as it is whatever the locale and the plain-lines setting.
void out_utf8(std::string_view text);
void err_utf8(std::string_view text);

// Plain lines, for logs and the journal: no bell, and a line that carriage
// returns overwrite is written once, as a terminal would show it at last,
// without the blanks that only padded it. Off by default: the console then
// gets every byte as the program writes it. The line still open when the
// program ends is written then; end_plain_line() writes it at once.
void set_plain_lines(bool on);
bool plain_lines();
void end_plain_line();

using ScreenSink = void (*)(std::string_view text);
// The default sink writes to standard output (and flushes).
void set_screen_sink(ScreenSink sink);  // nullptr restores the default
void screen(std::string_view text);
// Where standard output is the screen itself (the sender under its cell
// screen), the text written to standard output goes to this sink instead of
// the terminal, which the screen owns; nullptr restores standard output.
void set_out_sink(ScreenSink sink);
void screenf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A progress line for the screen: as screenf, but standard output is
// flushed only when it is a terminal (flush_if_terminal).
void progressf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::console
