// The PC on a real terminal: the cell screen drawn with ncursesw (code page
// 437 glyphs, the 16 PC colours as the terminal can show them, only changed
// cells sent), keys as BIOS codes, the xterm mouse as the mouse driver, the
// bell as the speaker. The terminal is given back on every way out: a
// normal end, platform::terminate, SIGINT, SIGTERM, SIGHUP.
#pragma once

#include "platform/files/namespaces.h"

namespace platform::terminal {

// Takes over the terminal and becomes the backend. A terminal smaller than
// 80 x 25 (or no terminal at all) gets a message and exit code 1 instead.
// `program` names the program in that message.
void start(const char* program);
// Gives the terminal back (safe to call more than once).
void stop();
bool active();

}  // namespace platform::terminal
