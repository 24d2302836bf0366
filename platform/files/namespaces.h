#pragma once

// Every namespace of the platform lives under the one root `platform`.
// The programs call them by their short names through these aliases, which
// every header of the platform brings in.

namespace platform::ascii {}
namespace platform::console {}
namespace platform::cp437 {}
namespace platform::dos {}
namespace platform::send_log {}
namespace platform::conio {}
namespace platform::headless {}
namespace platform::pc {}
namespace platform::screen {}
namespace platform::terminal {}

namespace ascii = platform::ascii;
namespace console = platform::console;
namespace cp437 = platform::cp437;
namespace dos = platform::dos;
namespace send_log = platform::send_log;
namespace conio = platform::conio;
namespace headless = platform::headless;
namespace pc = platform::pc;
namespace screen = platform::screen;
namespace terminal = platform::terminal;
