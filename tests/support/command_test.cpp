// Shell commands of the tests: quoting that keeps any word whole, exit status, joined output.
#include "tests/support/command.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

// Runs small commands through the real shell and compares their exit status and output exactly.
// The quoting test prints with %s, which adds no newline, so the output has to equal the word
// itself, the empty one included.
TEST(Command, QuotedWordsReachTheProgramUnchanged) {
    for (const char* word : {"plain", "with space", "it's", "\"double\"", "$HOME `id` \\ ; &", "'", ""}) {
        testsupport::CommandResult printed = RunCommand("printf %s " + Quoted(word));
        EXPECT_EQ(printed.exitCode, 0) << word;
        EXPECT_EQ(printed.output, word);
    }
}

TEST(Command, GivesTheExitStatusAndBothStreamsOfTheWholeCommand) {
    EXPECT_EQ(RunCommand("exit 3").exitCode, 3);
    // Redirecting only the last command of the list would lose "one".
    testsupport::CommandResult run = RunCommand("echo one >&2; echo two");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "one\ntwo\n");
}

TEST(Command, FindsToolsOnThePath) {
    EXPECT_TRUE(testsupport::HaveTool("sh"));
    EXPECT_FALSE(testsupport::HaveTool("no-such-tool-here"));
}

}  // namespace
