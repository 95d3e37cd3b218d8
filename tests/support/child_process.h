// A program the tests start and always stop: its own process group, killed with the object,
// and killed by the kernel should the test itself die.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct ChildOptions {
    std::map<std::string, std::string> environment;  // added to the test's own
    std::string outputFile;                          // stdout and stderr; empty: /dev/null
    bool pipeInput = false;                          // a pipe to stdin (WriteInput)
    bool pipeOutput = false;                         // stdout to a pipe (ReadOutput); stderr to outputFile
    int passOn = -1;                                 // when given, becomes the program's descriptor 3
};

struct OutputEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();  // false once it has ended; what it started is stopped then
    // Its exit status once it has ended, waiting up to the time; -1 while it runs or when it
    // ended by a signal.
    int WaitForExit(int milliseconds);
    void Signal(int signal);
    void Stop();     // kills it (and its group) and waits for it
    // Asks it to end (SIGTERM), so that it can tidy up, and kills it after the time.
    void StopGently(int milliseconds);

    void WriteInput(const std::string& text);
    // Output up to and including the first marker, waiting at most timeoutSeconds; what came after
    // the marker is kept for the next read, and so is what came before a timeout. Throws on a
    // timeout, and OutputEnded at the end of the output, naming what came.
    std::string ReadOutputUntil(const std::string& marker, double timeoutSeconds);

private:
    int pid_ = -1;  // until it has ended and been waited for; also its process group
    int status_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string unread_;  // output read from the pipe that no read has returned yet
};

// A free X display of our own: Xvfb on the first display number free (other tests may run their
// own), stopped with the object.
class XvfbDisplay {
public:
    explicit XvfbDisplay(const std::string& geometry = "1024x768x24");  // throws when Xvfb does not start
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    const std::string& Name() const { return name_; }  // ":123"
    static bool Available();
    // The same, or none when Xvfb is missing or would not start.
    static std::unique_ptr<XvfbDisplay> TryStart(const std::string& geometry = "1024x768x24");

private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace testsupport
