// The file a failure is about: a box that reports the failure adds one
// line with the file's host path and the system's reason, so that the
// operator sees which file and why ("/TPK/MAIL.IN: No such file or
// directory"), not only the code's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// Noted where a call on `path` (a DOS or host path) failed, just before
// its code goes back to the box; `err` is that call's errno (0: the path
// alone), or `reason` says it in words.
void note_file_fault(std::string_view path, int err);
void note_file_fault(std::string_view path, std::string_view reason);
// The noted line for a box `width` characters wide, and forgets it; ""
// when none is noted.
std::string take_file_fault(std::size_t width);

// "path: reason" in at most `width` characters: the reason whole and the
// path shortened from the left ("..." in front) when the two do not fit;
// characters that would act on the screen are shown as "?".
std::string file_fault_line(std::string_view host_path, std::string_view reason, std::size_t width);

}  // namespace ui
