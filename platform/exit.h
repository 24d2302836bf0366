// Ending the program from deep inside (a fatal write error, a warning box
// that ends the run). One function, so that every way out restores what the
// program changed (the terminal) and tests can check these paths.
#pragma once

namespace platform {

using ExitHook = void (*)();
// Hooks run in reverse order of registration before the process ends.
void add_exit_hook(ExitHook hook);
[[noreturn]] void terminate(int code);

}  // namespace platform
