// Whether a full-screen terminal view can run here, asked before curses takes the terminal.
#pragma once

#include <string>

namespace platform {

// Empty when standard input and output are a terminal whose type (TERM) is known and can
// place the cursor; otherwise why not, for example "standard output is not a terminal" or
// "the terminal type 'dumb' cannot place the cursor".
std::string FullScreenTerminalProblem();

}  // namespace platform
