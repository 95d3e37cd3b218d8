// A program run on a terminal of chosen size, through tmux on a private server: what the
// screen shows, keys typed at it, and its exit status. The pane stays after the program ends,
// so a test can read what it left on the terminal.
#pragma once

#include <string>

namespace testsupport {

class TmuxSession {
public:
    // Runs the shell command in a terminal of that size; TERM as tmux sets it unless the
    // command sets its own. The server's socket and the status file live in directory.
    TmuxSession(const std::string& directory, const std::string& command, int columns, int rows);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool Started() const { return started_; }
    std::string Screen() const;
    // Key names for tmux send-keys, as shell words: "Enter", "C-c", "-l 'text'".
    void Keys(const std::string& keys) const;
    // Waits (generously, for slow machines) until the screen shows the regular expression.
    bool WaitFor(const std::string& pattern) const;
    // The program's exit status once it has ended; -1 when it does not end in time.
    int WaitForExit() const;

private:
    std::string Tmux() const;

    std::string socket_, statusFile_;
    bool started_ = false;
};

}  // namespace testsupport
