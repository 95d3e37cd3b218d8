// The kestrin executable end to end: batch and script runs over diskette images, exit status
// and the lines a user would have seen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testdisk/layout.h"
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

// A batch make lasts milliseconds: kestrin itself must not load the window's libraries, which
// took longer at every start than a whole make (the window is the program kestrin-window).
TEST(KestrinCommand, LoadsNoWindowLibraries) {
    CommandResult needed = RunCommand("readelf -d " + Quoted(Kestrin) + " 2>&1");
    ASSERT_EQ(needed.exitCode, 0) << needed.output;
    for (const char* library : {"libgtk", "libgdk", "libglib", "libX11", "libwayland"})
        EXPECT_FALSE(Contains(needed.output, library)) << library << "\n" << needed.output;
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

// A made disk, a blank one and a directory, read back by the report: the made disk read-only
// and left as it was, one JSON object per path on standard output.
TEST(KestrinCommand, ReportReadsDisksWithoutWritingThem) {
    ScratchDir scratch;
    std::string made = scratch.File("made.img"), blank = scratch.File("blank.img");
    FormatImage(made, 1440);
    FormatImage(blank, 720);
    ASSERT_EQ(RunKestrinCommand("--batch A --drive-a " + Quoted(made)).exitCode, 0);
    chmod(made.c_str(), 0444);
    Bytes before = ReadBytes(made);

    CommandResult one = RunKestrinCommand("--report " + Quoted(made));
    EXPECT_EQ(one.exitCode, 0) << one.output;
    EXPECT_TRUE(Contains(one.output, made + "\n  State: made, not yet run")) << one.output;

    CommandResult text = RunKestrinCommand("--report " + Quoted(made) + " " + Quoted(blank) + " " + Quoted(scratch.Path()));
    EXPECT_EQ(text.exitCode, 1) << text.output;
    EXPECT_TRUE(Contains(text.output, "kestrin: " + scratch.Path() + ": not a diskette: a directory\n")) << text.output;
    EXPECT_TRUE(Contains(text.output, "Summary of 3 disks:\n    1  made, not yet run\n    1  not a test disk\n"
                                      "    1  not a diskette\n")) << text.output;

    CommandResult json = RunKestrinCommand("--report --json " + Quoted(made) + " " + Quoted(blank) + " " +
                                           Quoted(scratch.Path()) + " 2>/dev/null");
    EXPECT_EQ(json.exitCode, 1);
    std::istringstream lines(json.output);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 3u) << json.output;
    EXPECT_EQ(objects[0]["state"], "not-run");
    EXPECT_EQ(objects[0]["label"], "BIOSTESTA  ");
    EXPECT_EQ(objects[1]["state"], "not-a-test-disk");
    EXPECT_EQ(objects[1]["blank"], true);
    EXPECT_EQ(objects[2]["state"], "not-a-diskette");
    EXPECT_EQ(ReadBytes(made), before);
}

TEST(KestrinCommand, ReportUsage) {
    const struct {
        const char* arguments;
        int exitCode;
        const char* output;
    } cases[] = {
        {"--report", 2, "--report needs at least one PATH"},
        {"--report --batch A x.img", 2, "not --batch"},
        {"--report --help", 0, "one JSON object per path"},
        {"--help", 0, "--report PATH..."},
    };
    for (const auto& c : cases) {
        CommandResult run = RunKestrinCommand(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, c.output)) << c.arguments << "\n" << run.output;
    }
}

}  // namespace
}  // namespace kestrin_test

namespace kestrin_test {
namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Our own lines wrap within 80 columns; the text as one line.
std::string Unwrapped(std::string text) {
    for (size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
    return text;
}

// Starts that make nothing leave nothing behind: no image for drive A:, no file named after a
// word that was no option.
TEST(KestrinCommand, AStartThatMakesNothingCreatesNothing) {
    struct Case {
        const char* arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"help", 2, "not on a terminal"},
        {"", 2, "not on a terminal"},
        {"--front-end terminal", 2, "not on a terminal"},
        {"--front-end window", 2, "cannot open a window"},
        {"--script .", 2, "a directory"},
        {"--version extra", 2, "--version takes no other arguments: extra"},
        {"--dos-version 9", 2, "--dos-version"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::string folder = scratch.File("work");
        std::filesystem::create_directory(folder);
        CommandResult run = RunCommand("cd " + Quoted(folder) + " && env -u DISPLAY -u WAYLAND_DISPLAY TERM=dumb " +
                                       Quoted(Kestrin) + " " + c.arguments + " </dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << c.arguments << "\n" << run.output;
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{}) << c.arguments;
    }
}

// The image is made when the make begins, and the make says so.
TEST(KestrinCommand, AMakeOnAMissingImageSaysItMadeTheBlank) {
    ScratchDir scratch;
    CommandResult run = RunKestrinCommand("--batch A new.img", scratch.File(""));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(Unwrapped(run.output), "kestrin: A: (new.img): made a blank 1.44 MB diskette image for the make"))
        << run.output;
    CommandResult again = RunKestrinCommand("--batch A new.img", scratch.File(""));
    EXPECT_FALSE(Contains(again.output, "made a blank")) << again.output;
}

// A file size limit below the image's size: a message of its own, no signal, nothing left.
TEST(KestrinCommand, AMissingImageBeyondTheFileSizeLimitLeavesNothing) {
    ScratchDir scratch;
    std::string folder = scratch.File("work");
    std::filesystem::create_directory(folder);
    CommandResult run = RunCommand("cd " + Quoted(folder) + " && ulimit -f 512 && " + Quoted(Kestrin) +
                                   " --batch A new.img </dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(Unwrapped(run.output), "cannot make a blank diskette image: File too large")) << run.output;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

// A small tmpfs of the test's own, unmounted again whatever happens; mounting needs root.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder) {
        std::filesystem::create_directory(folder);
        mounted_ = RunCommand("mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(folder)).exitCode == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) RunCommand("umount " + Quoted(folder_));
    }
    bool Mounted() const { return mounted_; }
    // Fills what is left with one file.
    void Fill() const { RunCommand("cat /dev/zero > " + Quoted(folder_ + "/filler") + " 2>/dev/null"); }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(KestrinCommand, AMissingImageOnAFullFileSystemLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    ScratchDir scratch;
    std::string folder = scratch.File("small");
    SmallFileSystem fs(folder, "1m");
    if (!fs.Mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    CommandResult run = RunKestrinCommand("--batch A new.img", folder);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(Unwrapped(run.output), "cannot make a blank diskette image: No space left on device"))
        << run.output;
    EXPECT_FALSE(Contains(Unwrapped(run.output), "made when a make begins")) << run.output;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
    CommandResult again = RunKestrinCommand("--batch A new.img", folder);
    EXPECT_FALSE(Contains(again.output, "an empty file")) << again.output;
}

// A sparse blank on a full file system: the first write fails, and the put-back, which has
// nothing to change, must not call the untouched diskette lost.
TEST(KestrinCommand, ASparseBlankOnAFullFileSystemIsPutBackAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    ScratchDir scratch;
    std::string folder = scratch.File("small");
    SmallFileSystem fs(folder, "4m");
    if (!fs.Mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    std::string image = folder + "/sparse.img";
    FormatImage(scratch.File("blank.img"), 1440);
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quoted(scratch.File("blank.img")) + " " + Quoted(image)).exitCode, 0);
    fs.Fill();
    const Bytes before = ReadBytes(image);
    CommandResult run = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(Contains(Unwrapped(run.output), "could not be put back")) << run.output;
    EXPECT_TRUE(Contains(Unwrapped(run.output), "the diskette was put back as it was")) << run.output;
    EXPECT_TRUE(ReadBytes(image) == before);
}

}  // namespace
}  // namespace kestrin_test

namespace kestrin_test {
namespace {

// Media that the report would call no diskette are refused before anything is written, and the
// report agrees; blanks that mkfs.fat makes without a diskette's geometry are told how to
// make a good one.
TEST(KestrinCommand, WhatIsNoDisketteIsRefusedBeforeWritingAsTheReportSays) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* hint;
    };
    auto resized = [](long delta) {
        return [delta](const std::string& p) {
            FormatImage(p, 1440);
            std::filesystem::resize_file(p, uint64_t(1474560 + delta));
        };
    };
    auto mkfs = [](unsigned kb) { return [kb](const std::string& p) { FormatImage(p, kb); }; };
    const Case cases[] = {
        {"one byte longer", resized(1), "a size no diskette has"},
        {"one byte shorter", resized(-1), "a size no diskette has"},
        {"cut to 832 KB", [](const std::string& p) {
             FormatImage(p, 1440);
             std::filesystem::resize_file(p, 851968);
         }, "a size no diskette has"},
        {"media byte 0", [](const std::string& p) {
             FormatImage(p, 1440);
             Bytes disk = ReadBytes(p);
             disk[testdisk::boot::MediaDescriptor] = 0;
             WriteBytes(p, disk);
         }, "media byte 0x00"},
        {"mkfs.fat 160", mkfs(160), "mformat -C -f 160 -i IMAGE ::"},
        {"mkfs.fat 180", mkfs(180), "for 176 KB on a medium of 180 KB; make a good blank with mformat -C -f 180 -i IMAGE ::"},
        {"mkfs.fat 320", mkfs(320), "mformat -C -f 320 -i IMAGE ::"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::string image = scratch.File("x.img");
        c.make(image);
        const Bytes before = ReadBytes(image);
        CommandResult run = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, "Disk is not a diskette of a standard format:")) << c.name << "\n" << run.output;
        EXPECT_TRUE(Contains(Unwrapped(run.output), c.hint)) << c.name << "\n" << run.output;
        EXPECT_FALSE(Contains(run.output, "put back")) << c.name << ": something was written\n" << run.output;
        EXPECT_TRUE(ReadBytes(image) == before) << c.name;
        CommandResult report = RunKestrinCommand("--report " + Quoted(image));
        EXPECT_TRUE(Contains(report.output, "not a diskette")) << c.name << "\n" << report.output;
    }
}

}  // namespace
}  // namespace kestrin_test

namespace kestrin_test {
namespace {

// Where the new file would go is looked at before anything is written: a label that claims a
// cluster, or a file in a later root sector that the FAT lost, is refused; a file that the FAT
// records is passed over by the allocation, and the disk is made.
TEST(KestrinCommand, SpaceThatTheVolumeUsesIsNeverWrittenOver) {
    constexpr size_t Sector = 512, FirstRootSector = 19, SecondRootSector = 20, Fat1 = 1, Fat2 = 10;
    auto entryAt = [](Bytes& disk, size_t sector, int index) { return &disk[sector * Sector + size_t(index) * 32]; };
    auto fileInSecondRootSector = [&](Bytes& disk) {
        uint8_t* entry = entryAt(disk, SecondRootSector, 0);
        std::memcpy(entry, "LOST    TXT", 11);
        entry[11] = testdisk::AttributeArchive;
        testdisk::StoreWord(entry + testdisk::dirent::FirstCluster, 2);
        testdisk::StoreDword(entry + testdisk::dirent::FileSize, 100);
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* refusal;  // null: the disk is made
    };
    const Case cases[] = {
        {"label with a start cluster",
         [&](Bytes& d) { testdisk::StoreWord(entryAt(d, FirstRootSector, 0) + testdisk::dirent::FirstCluster, 2); },
         "The disk's volume label claims disk space"},
        {"label with the directory bit",
         [&](Bytes& d) { entryAt(d, FirstRootSector, 0)[11] |= testdisk::AttributeDirectory; },
         "The disk's volume label claims disk space"},
        {"file the FAT lost in the second root sector", fileInSecondRootSector,
         "Disk space that the new file would take"},
        {"file the FAT records in the second root sector",
         [&](Bytes& d) {
             fileInSecondRootSector(d);
             for (size_t fat : {Fat1, Fat2}) d[fat * Sector + 3] = 0xFF, d[fat * Sector + 4] |= 0x0F;  // cluster 2: end
         },
         nullptr},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::string image = scratch.File("x.img");
        FormatImage(image, 1440, "-n BLANK");
        Bytes disk = ReadBytes(image);
        c.change(disk);
        WriteBytes(image, disk);
        CommandResult run = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
        if (c.refusal) {
            EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
            EXPECT_TRUE(Contains(run.output, c.refusal)) << c.name << "\n" << run.output;
            EXPECT_TRUE(ReadBytes(image) == disk) << c.name;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
            CommandResult fsck = RunCommand("fsck.fat -n " + Quoted(image));
            EXPECT_FALSE(Contains(fsck.output, "share clusters")) << c.name << "\n" << fsck.output;
            EXPECT_TRUE(Contains(fsck.output, "3 files, 34/2847 clusters")) << c.name << "\n" << fsck.output;
        }
    }
}

}  // namespace
}  // namespace kestrin_test

namespace kestrin_test {
namespace {

// A made disk as a PC leaves it after a whole run: the state label's name says how it ended.
std::string FinishedDisk(const ScratchDir& scratch, const char* labelName) {
    std::string image = MakeTestDisk(scratch);
    Bytes disk = ReadBytes(image);
    std::memcpy(&disk[size_t(testdisk::RootDirectoryStart(disk.data())) * testdisk::SectorSize], labelName, 11);
    WriteBytes(image, disk);
    return image;
}

// A used disk is refused with the make's own text, and a line beside it says what the disk holds
// and how to read and reuse it.
TEST(KestrinCommand, ARefusedUsedDiskIsToldWhatItHolds) {
    struct Case {
        const char* name;
        std::function<std::string(const ScratchDir&)> make;
        std::string holds;
    } cases[] = {
        {"a finished test disk", [](const ScratchDir& s) { return FinishedDisk(s, "BIOSTEST11+"); },
         "a finished test disk: RECOMMENDATION: This system fully supports the century change"},
        {"a diskette with a file", [](const ScratchDir& s) {
             std::string image = s.File("files.img");
             FormatImage(image, 1440);
             WriteBytes(s.File("notes.txt"), Bytes(3000, 'n'));
             RunCommand("mcopy -i " + Quoted(image) + " " + Quoted(s.File("notes.txt")) + " ::NOTES.TXT");
             return image;
         }, "a diskette with files of its own"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::string image = c.make(scratch);
        const Bytes before = ReadBytes(image);
        CommandResult run = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
        std::string said = Unwrapped(run.output);
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, "Error: Disk contains one or more active or\n    deleted files.")) << run.output;
        // The line, its wrapping undone and its spaces single.
        std::string prefix = "kestrin: A: (" + image + "): ";
        size_t at = said.find(prefix + c.holds.substr(0, 6));
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << run.output;
        std::string rest;
        for (char ch : said.substr(at, said.find('\n', at) - at))
            if (ch != ' ' || rest.empty() || rest.back() != ' ') rest += ch;
        EXPECT_TRUE(Contains(rest, prefix + c.holds)) << rest;
        EXPECT_TRUE(Contains(rest, "kestrin --report " + image)) << rest;
        EXPECT_TRUE(Contains(rest, "--format reuses the diskette")) << rest;
        EXPECT_TRUE(ReadBytes(image) == before) << c.name;
    }
}

// --format on a finished disk: its report as --report prints it comes first, then the make, and
// the disk is a fresh test disk (a new boot sector, only the new label and program).
TEST(KestrinCommand, FormatReusesAFinishedDiskAfterPrintingItsResult) {
    ScratchDir scratch;
    std::string image = FinishedDisk(scratch, "BIOSTEST12B");
    std::string report = RunCommand(Quoted(Kestrin) + " --report " + Quoted(image)).output;
    ASSERT_TRUE(Contains(report, "RECOMMENDATION")) << report;
    Bytes old = ReadBytes(image);

    CommandResult run = RunKestrinCommand("--batch A --format --drive-a " + Quoted(image) + " 2>" +
                                          Quoted(scratch.File("err")));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    size_t printed = run.output.find(report);
    ASSERT_NE(printed, std::string::npos) << "the old result is not printed whole\n" << run.output;
    EXPECT_LT(printed, run.output.find("Progress: Initializing Disk")) << run.output;
    Bytes err = ReadBytes(scratch.File("err"));
    EXPECT_TRUE(Contains(Unwrapped(std::string(err.begin(), err.end())),
                         "kestrin: A: (" + image + "): formatted for the make: a fresh, empty volume of its size: the "
                         "result it held was printed first"))
        << std::string(err.begin(), err.end());

    EXPECT_TRUE(Contains(RunCommand(Quoted(Kestrin) + " --report " + Quoted(image)).output, "made, not yet run"));
    Bytes disk = ReadBytes(image);
    EXPECT_NE(testdisk::LoadDword(disk.data() + testdisk::boot::SerialNumber),
              testdisk::LoadDword(old.data() + testdisk::boot::SerialNumber));
    CommandResult mdir = RunCommand("mdir -a -i " + Quoted(image) + " ::");
    EXPECT_TRUE(Contains(mdir.output, "BIOSTEST SYS") && Contains(mdir.output, "1 file")) << mdir.output;
    CommandResult copy = RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy")));
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    EXPECT_EQ(ReadBytes(scratch.File("copy")), BuiltTestProgram());
    CommandResult fsck = RunCommand("fsck.fat -n " + Quoted(image));
    EXPECT_TRUE(Contains(fsck.output, "2 files")) << fsck.output;  // the label and the program
}

// What has no diskette size is not formatted: refused by the make as without --format.
TEST(KestrinCommand, FormatRefusesAFileOfNoDisketteSizeUnchanged) {
    for (uint64_t bytes : {uint64_t(10 * 1024 * 1024), uint64_t(1474561)}) {
        ScratchDir scratch;
        std::string image = scratch.File("big.img");
        FormatImage(image, 1440);
        std::filesystem::resize_file(image, bytes);
        const Bytes before = ReadBytes(image);
        CommandResult plain = RunKestrinCommand("--batch A --drive-a " + Quoted(image));
        CommandResult run = RunKestrinCommand("--batch A --format --drive-a " + Quoted(image));
        EXPECT_EQ(run.exitCode, 1) << bytes << "\n" << run.output;
        EXPECT_EQ(run.output, plain.output) << bytes;
        EXPECT_TRUE(Contains(run.output, "Disk is not a diskette of a standard format:")) << run.output;
        EXPECT_TRUE(ReadBytes(image) == before) << bytes;
    }
}

}  // namespace
}  // namespace kestrin_test

namespace kestrin_test {
namespace {

// A format that cannot be written is said, and the make meets the disk as it was.
TEST(KestrinCommand, FormatOfAWriteProtectedDiskSaysSoAndWritesNothing) {
    ScratchDir scratch;
    std::string image = FinishedDisk(scratch, "BIOSTEST11+");
    const Bytes before = ReadBytes(image);
    ::chmod(image.c_str(), 0444);
    CommandResult run = RunKestrinCommand("--batch A --format --drive-a " + Quoted(image));
    ::chmod(image.c_str(), 0644);
    std::string said = Unwrapped(run.output);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(said, "kestrin: A: (" + image + "): cannot format the diskette, which is as it was: it is "
                               "write protected"))
        << run.output;
    EXPECT_TRUE(Contains(said, "The make could not format it.")) << run.output;
    EXPECT_TRUE(ReadBytes(image) == before);
}

}  // namespace
}  // namespace kestrin_test
