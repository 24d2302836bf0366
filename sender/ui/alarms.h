// The speaker's alarms and the stop for lack of memory.
#pragma once

namespace ui {

// Five short beeps.
void beep_alarm();
// What a failing disk access sounds: one beep; the failing call then
// returns its error to the caller (errors are ignored, never prompted).
void critical_error_beep();
// "Memoria insufficiente" at the cursor, exit code 1; the screen is left
// as it is.
[[noreturn]] void fatal_out_of_memory();

}  // namespace ui
