// Child processes on pipes, and private X servers for the programs that need a window.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/command.h"

namespace testsupport {

// Starts a program with fork and exec, its descriptors arranged in between, and ends it together
// with its process group. Running notices an exit: it reaps the program, keeps the status and sets
// pid_ to -1, and WaitForExit and StopGently build on that. Text goes in through WriteInput;
// replies gather in unread_, which ReadOutputUntil cuts at a marker. XvfbDisplay runs an X server
// through the same class and learns its display number from a pipe passed as descriptor 3.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // The pipe's own descriptors close at exec, while the copies dup2 makes stay open. Otherwise
    // the program would hold the write end of its own stdin and never see its input end.
    if (options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    if (options.pipeOutput && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork for " + arguments.front());
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
        int log = ::open(options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // After the log's dup2 calls, so that the pipe replaces stdout alone and stderr stays with
        // the log.
        if (options.pipeOutput) ::dup2(out[1], 1);
        if (options.passOn >= 0) ::dup2(options.passOn, 3);
        int none = ::open("/dev/null", O_RDONLY);
        ::dup2(options.pipeInput ? in[0] : none, 0);
        for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> args = arguments;
        std::vector<char*> argv;
        // execvp takes writable strings, so the pointers go into the copy args.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    if (options.pipeInput) {
        ::close(in[0]);
        input_ = in[1];
    }
    // With the write end still open here, reads would never report the end of the output.
    if (options.pipeOutput) {
        ::close(out[1]);
        output_ = out[0];
    }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // What it started goes with it, while its group's number cannot yet be anyone else's.
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return pid_ > 0;
}

int ChildProcess::WaitForExit(int milliseconds) {
    // Each turn polls, then sleeps 10 ms: 25 allows three sleeps, 0 only checks.
    for (int waited = 0; Running() && waited < milliseconds; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Running() ? -1 : status_;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::Stop() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    // Stop runs again in the destructor, after StopGently for instance, and must not close numbers
    // that may since belong to other files.
    input_ = output_ = -1;
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::kill(-pid_, SIGKILL);  // what it started is left behind in its group
    }
    pid_ = -1;
}

void ChildProcess::StopGently(int milliseconds) {
    Signal(SIGTERM);
    WaitForExit(milliseconds);
    Stop();
}

void ChildProcess::WriteInput(const std::string& text) {
    if (input_ < 0 || ::write(input_, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write to the program");
}

std::string ChildProcess::ReadOutputUntil(const std::string& marker, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    size_t searched = 0, at;  // the marker does not start before searched
    while ((at = unread_.find(marker, searched)) == std::string::npos) {
        // A marker may arrive in two pieces, so the last marker.size() - 1 characters are searched
        // again: with "> " and "thr" unread, the search resumes at 3 - 2 + 1 = 2.
        searched = unread_.size() >= marker.size() ? unread_.size() - marker.size() + 1 : 0;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no answer from the program: " + unread_);
        pollfd p{output_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[8192];
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) throw OutputEnded("the program ended: " + unread_);
        unread_.append(buffer, size_t(n));
    }
    // From "one> two> thr" with marker "> ", at is 3: "one> " is returned and "two> thr" stays.
    std::string received = unread_.substr(0, at + marker.size());
    unread_.erase(0, at + marker.size());
    return received;
}

bool XvfbDisplay::Available() { return HaveTool("Xvfb"); }

namespace {

// The server picks the first display number free and writes it to descriptor 3 once it
// listens; "" when it ends or says nothing in time.
std::string DisplayNumberOnceListening(ChildProcess& server, int readyPipe) {
    std::string said;
    char c;
    // Silence lasts at most 400 polls of 25 ms, about 10 s; an exit of the server ends the wait
    // sooner.
    for (int i = 0; i < 400 && server.Running(); ++i) {
        pollfd ready{readyPipe, POLLIN, 0};
        if (::poll(&ready, 1, 25) <= 0) continue;
        // A read of 0 bytes means that no write end is left; it can show because the constructor
        // closes its own copy before calling this.
        if (::read(readyPipe, &c, 1) != 1) return "";
        if (c == '\n') return said;
        said += c;
    }
    return "";
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& geometry) {
    // A server that gave no number is stopped as its pointer leaves scope, before the next
    // attempt.
    for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) break;
        ChildOptions options;
        options.passOn = ready[1];
        auto server = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp"}, options);
        ::close(ready[1]);
        std::string number = DisplayNumberOnceListening(*server, ready[0]);
        ::close(ready[0]);
        if (!number.empty()) {
            name_ = ":" + number;
            server_ = std::move(server);
        }
    }
    if (!server_) throw std::runtime_error("no X display could be started");
}

// Killed outright, the server would leave its lock file and socket behind.
XvfbDisplay::~XvfbDisplay() { server_->StopGently(2000); }

std::unique_ptr<XvfbDisplay> XvfbDisplay::TryStart(const std::string& geometry) {
    if (!Available()) return nullptr;
    try {
        return std::make_unique<XvfbDisplay>(geometry);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

}  // namespace testsupport
