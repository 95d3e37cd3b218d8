// The kestrin executable end to end: batch and script runs over diskette images, exit status
// and the lines a user would have seen.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

const std::string Kestrin = std::string(BUILD_DIR) + "/maker/kestrin";

CommandResult RunKestrinCommand(const std::string& arguments, const std::string& directory = ".") {
    return RunCommand("cd " + Quoted(directory) + " && " + Quoted(Kestrin) + " " + arguments + " </dev/null");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KestrinCommand, BatchMakeSucceedsThenRefusesTheFinishedDisk) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);

    CommandResult first = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
    EXPECT_EQ(first.exitCode, 0) << first.output;
    size_t at = 0;
    for (const char* line : {"Loading Data", "Checking Disk", "Initializing Disk", "Verifying Disk",
                             "Verification Complete", "Instructions: The BIOS Test Disk is now ready for use."}) {
        size_t found = first.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in\n" << first.output;
        at = found;
    }

    CommandResult second = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(Contains(second.output, "Disk contains one or more active or")) << second.output;
    EXPECT_FALSE(Contains(second.output, "Instructions")) << second.output;
}

TEST(KestrinCommand, BatchMakeOfDriveB) {
    ScratchDir scratch;
    std::string a = scratch.File("a.img"), b = scratch.File("b.img");
    FormatImage(a, 1440);
    FormatImage(b, 720);
    Bytes untouched = ReadBytes(a);
    CommandResult run = RunKestrinCommand("--batch B --drive-a " + Quoted(a) + " --drive-b " + Quoted(b));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadBytes(a), untouched);
    Bytes label = RootEntry(ReadBytes(b), 0);
    EXPECT_EQ(std::string(label.begin(), label.begin() + 11), "BIOSTESTA  ");
}

TEST(KestrinCommand, WindowsNtCannotLabelABlankDisk) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    CommandResult run = RunKestrinCommand("--batch A --windows-nt --drive-a " + Quoted(image));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.output, "Kestrin does not run under Windows NT.")) << run.output;
}

TEST(KestrinCommand, DefaultDriveAIsANewBlankImageInTheWorkingDirectory) {
    ScratchDir scratch;
    std::string directory = scratch.File("work");
    std::filesystem::create_directory(directory);
    CommandResult run = RunKestrinCommand("--batch A", directory);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string image = directory + "/BIOSTEST.IMG";
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(std::filesystem::file_size(image), 1474560u);
    EXPECT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy"))).exitCode, 0);
    EXPECT_EQ(ReadBytes(scratch.File("copy")), BuiltTestProgram());
}

TEST(KestrinCommand, ScriptedRetryOnAnEmptyDriveThenCancel) {
    ScratchDir scratch;
    std::string script = scratch.File("steps");
    WriteBytes(script, [] {
        std::string text = "press Make A:\nanswer Retry\nanswer Cancel\npress Exit\n";
        return Bytes(text.begin(), text.end());
    }());
    CommandResult run = RunKestrinCommand("--script " + Quoted(script) + " --drive-a " + Quoted(scratch.File("none.img")));
    size_t first = run.output.find("Drive A: appears to be empty.");
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Drive A: appears to be empty.", first + 1), std::string::npos) << run.output;
    EXPECT_FALSE(Contains(run.output, "Instructions")) << run.output;
}

}  // namespace
}  // namespace kestrin_test
