// pcemu --live: the PC's screen drawn on the terminal with a status row beneath it, and the
// terminal's keys typed on the PC's keyboard, in real time.
#pragma once

#include <optional>
#include <string>

#include "platform/pc/emulated_pc.h"

namespace pc {

struct LiveLimits {
    int maxBoots = 0;                 // 0: no limit
    std::optional<double> maxSeconds; // machine time; none: until the user quits
    double hangSeconds = 0;           // machine time without a firmware call taken as a hang; 0: never
};

struct LiveEnd {
    std::optional<StopReason> reason;  // empty: the user quit, or a signal came
    int signal = 0;                    // SIGINT, SIGTERM or SIGHUP that ended the view, or 0
};

// Runs the machine in the view until the user quits (Ctrl-C or Ctrl-]), a signal comes or
// the machine stops. Neither quit key reaches the PC. The terminal is given back as it was,
// so the caller prints the last screen if it is to stay. The terminal must be one that
// platform::FullScreenTerminalProblem accepts; an empty reason and no signal otherwise.
LiveEnd RunLive(EmulatedPc& machine, const LiveLimits& limits);

// The status row for a terminal of that many rows and columns: the quit keys and, when the
// terminal is smaller than the PC's 80 x 25 screen and this row, which part of it is shown.
std::string LiveStatusText(int rows, int columns);

}  // namespace pc
