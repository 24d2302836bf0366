// Reading text files of outside programs and of the operator line by line
// with bounded memory: a line is one line however long.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::dos {
struct Stream;
}

namespace quorb {

// One line of a text stream, line ends CR, LF or CR LF: its first `keep`
// characters go to `line`, the rest of a long line is handed to `excess` in
// pieces (or read past). False at the end of the file.
bool read_bounded_line(dos::Stream* in, std::string& line, std::size_t keep,
                       const std::function<void(std::string_view)>& excess = {});

}  // namespace quorb
