// Ending the program from deep inside (a fatal write error, a warning box
// that ends the run). One function, so that every way out restores what the
// program changed (the terminal) and tests can check these paths.
#pragma once

namespace platform {

using ExitHook = void (*)();
// Hooks run in reverse order of registration before the process ends.
void add_exit_hook(ExitHook hook);
[[noreturn]] void terminate(int code);
// The same, with a line for the operator on standard error, written after
// the hooks have given the terminal back so that it stays on the screen.
[[noreturn]] void terminate(int code, const char* message);

}  // namespace platform
