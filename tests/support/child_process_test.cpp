// Programs the tests start are always stopped: the program, and whatever it started in turn,
// also when the program itself has ended first (DOSBox at a restart).
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace {

using testsupport::ChildProcess;

// Running, not a zombie that no one has reaped yet.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    return stat >> pidField >> name >> state && state != "Z";
}

// The pid a shell wrote to the file, waited for a little.
pid_t PidFrom(const std::string& file) {
    for (int wait = 0; wait < 100; ++wait) {
        pid_t pid = 0;
        if (std::ifstream(file) >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

TEST(ChildProcess, StopsWhatTheProgramStartedEvenWhenTheProgramHasEnded) {
    struct Case {
        const char* what;
        const char* script;  // writes the pid of a long sleep it started to $1
        bool programEnds;
    } cases[] = {
        {"a program waiting for its own child", "sleep 60 & echo $! > \"$1\"; wait", false},
        {"a program that ended, its child left running", "sleep 60 & echo $! > \"$1\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir dir;
        std::string pidFile = dir.File("pid");
        pid_t started;
        {
            ChildProcess program({"sh", "-c", c.script, "sh", pidFile});
            started = PidFrom(pidFile);
            ASSERT_GT(started, 0) << "the script did not start its sleep";
            if (c.programEnds) {
                for (int wait = 0; wait < 100 && program.Running(); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_FALSE(program.Running());
            } else {
                EXPECT_TRUE(Alive(started));
            }
        }
        // The kill is sent; the process goes a moment later.
        bool gone = false;
        for (int wait = 0; wait < 100 && !gone; ++wait) {
            gone = !Alive(started);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << "pid " << started << " still runs";
        if (!gone) ::kill(started, SIGKILL);
    }
}

// A conversation with a program on pipes: nothing it said is lost between reads, neither what
// came after a read's marker nor what came before a read that timed out.
TEST(ChildProcess, ReadsKeepWhatCameAfterTheMarkerAndBeforeATimeout) {
    testsupport::ChildOptions options;
    options.pipeInput = options.pipeOutput = true;
    ChildProcess echo({"cat"}, options);
    echo.WriteInput("one> two> thr");
    EXPECT_EQ(echo.ReadOutputUntil("> ", 10), "one> ");
    EXPECT_EQ(echo.ReadOutputUntil("> ", 10), "two> ");
    EXPECT_THROW(echo.ReadOutputUntil("> ", 0.1), std::runtime_error);
    echo.WriteInput("ee> ");
    EXPECT_EQ(echo.ReadOutputUntil("> ", 10), "three> ");

    ChildProcess ending({"printf", "last words"}, options);
    try {
        ending.ReadOutputUntil("> ", 10);
        ADD_FAILURE() << "no end reported";
    } catch (const testsupport::OutputEnded& e) {
        EXPECT_NE(std::string(e.what()).find("last words"), std::string::npos) << e.what();
    }
}

}  // namespace
