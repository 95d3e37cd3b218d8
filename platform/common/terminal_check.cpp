/*
 * Tests the cheapest conditions first and returns the reason for the first one that fails: both
 * descriptors, then TERM, then the terminal's description.
 */
#include "platform/common/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string FullScreenTerminalProblem() {
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* type = std::getenv("TERM");
    if (!type || !*type) return "TERM is not set";
    std::string name = type;
    int status = 0;
    // The description is looked at and let go again; curses loads its own afterwards.
    if (setupterm(type, STDOUT_FILENO, &status) != OK)
        return status == -1 ? "no terminal descriptions are installed" : "unknown terminal type '" + name + "'";
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is no string
    // capability.
    const char* place = tigetstr("cup");
    bool canPlace = place != nullptr && place != reinterpret_cast<const char*>(-1);
    // Comes after canPlace is worked out, since place points into the description freed here.
    del_curterm(cur_term);
    if (!canPlace) return "the terminal type '" + name + "' cannot place the cursor";
    return {};
}

}  // namespace platform
