// firmware_matrix's command line: what it refuses and why, its help within 80 columns.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

const std::string Tool = BUILD_DIR "/tools/firmware_matrix/firmware_matrix";

// Each case runs the real tool through a shell and checks its exit status, the cause it names and,
// for a usage error, the hint that follows.
TEST(FirmwareMatrixCommand, RefusesWhatItCannotRunNamingTheCause) {
    testsupport::ScratchDir dir;
    struct Case {
        std::string command;  // as typed: the program, or the script that starts it under its name
        std::string arguments;
        // 2 for a command line that is refused, 1 when the options are accepted but the maker then
        // fails.
        int status;
        const char* says;
    } cases[] = {
        {"firmware_matrix", "--maker k --only qemu", 2,
         "no firmware \"qemu\"; known: qemu-seabios, qemu-bochsbios, bochs, dosbox"},
        {"firmware_matrix", "--only bochs", 2, "--maker KESTRIN is needed"},
        {"firmware_matrix", "--maker k --rows 3", 2, "unknown or incomplete option \"--rows\""},
        {"firmware_matrix", "--maker k --out", 2, "unknown or incomplete option \"--out\""},
        {"firmware_matrix", "--maker " + Quoted(dir.File("no-such-kestrin")) + " --out " + Quoted(dir.File("out")), 1,
         "the maker did not make the test disk"},
        {"tools/firmware-matrix", "--maker k --only bogus", 2, "tools/firmware-matrix: no firmware \"bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.arguments);
        // Bash takes the command as $0 and the tool with its arguments as "$@", so exec -a starts
        // the tool with the typed name as its argv[0]. The arguments go in unquoted to be split
        // into words, which is why paths in them are quoted above. The order of the redirections
        // matters: stderr takes over the captured stdout before stdout is discarded, so only error
        // text is searched.
        testsupport::CommandResult run =
            RunCommand("bash -c 'exec -a \"$0\" \"$@\"' " + Quoted(c.command) + " " + Quoted(Tool) + " " + c.arguments +
                       " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // The hint must repeat the name as typed, for example "Try 'tools/firmware-matrix
        // --help'." when started under the script's name.
        if (c.status == 2) EXPECT_NE(run.output.find("Try '" + c.command + " --help'."), std::string::npos) << run.output;
    }
}

TEST(FirmwareMatrixCommand, HelpAndVersionFitTheTerminal) {
    testsupport::CommandResult help = RunCommand(Quoted(Tool) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    std::istringstream lines(help.output);
    // getline drops the newline, so a line of exactly 80 characters passes.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(help.output.find("--no-leap-test"), std::string::npos);
    EXPECT_EQ(RunCommand(Quoted(Tool) + " --version").output, "firmware_matrix 1.0.0\n");
}

}  // namespace
