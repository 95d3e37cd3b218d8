/*
 * Runs a program in a detached tmux server of its own, so that a test can send it keys and read
 * its screen as text. The constructor starts the server on a socket in the given directory, the
 * other methods reach it through that socket, and the destructor kills it. The exit status comes
 * back through a file that WaitForExit polls.
 */
#include "tests/support/tmux_session.h"

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/command.h"

namespace testsupport {
namespace {

constexpr int Polls = 300;
// 300 pauses of 50 ms make about 15 seconds before a wait gives up.
constexpr auto PollPause = std::chrono::milliseconds(50);

}  // namespace

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, int columns, int rows)
    : socket_(directory + "/tmux.sock"), statusFile_(directory + "/status") {
    // The shell stays after the program, so that the pane keeps what the program left on it.
    std::string wrapped = "sh -c " + Quoted(command + "; echo $? > " + Quoted(statusFile_) + "; exec sleep 600");
    CommandResult result = RunCommand(Tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
                                      std::to_string(rows) + " " + Quoted(wrapped));
    started_ = result.exitCode == 0;
}

TmuxSession::~TmuxSession() { RunCommand(Tmux() + " kill-server 2>/dev/null"); }

std::string TmuxSession::Tmux() const { return "tmux -S " + Quoted(socket_); }

std::string TmuxSession::Screen() const { return RunCommand(Tmux() + " capture-pane -p 2>/dev/null").output; }

void TmuxSession::Keys(const std::string& keys) const { RunCommand(Tmux() + " send-keys " + keys); }

bool TmuxSession::WaitFor(const std::string& pattern) const {
    std::regex re(pattern);
    for (int i = 0; i < Polls; ++i) {
        if (std::regex_search(Screen(), re)) return true;
        std::this_thread::sleep_for(PollPause);
    }
    return false;
}

int TmuxSession::WaitForExit() const {
    for (int i = 0; i < Polls; ++i) {
        std::ifstream in(statusFile_);
        int status;
        // Extraction fails while the file is missing or still empty, so the loop tries again.
        if (in >> status) return status;
        std::this_thread::sleep_for(PollPause);
    }
    return -1;
}

}  // namespace testsupport
