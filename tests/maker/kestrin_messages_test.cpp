// What kestrin says on its command line: the lone IMAGE argument, usage errors, --version and
// --help, and batch mode's streams, drive causes and hints about files that are no diskettes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/maker/kestrin_harness.h"

namespace kestrin_test {
namespace {

using testsupport::HaveTool;

// Starts the built executable through a shell, unlike the harness's in-process RunKestrin, and
// checks its exit code, its two output streams and the files it leaves. RunSplit sends both
// streams to files in the test's ScratchDir and reads them back once the process has ended. The
// tests expect exit code 0 for a made disk or an answered query, 1 for a drive or disk that cannot
// be used and 2 for a usage error. Messages that contain a path are mostly matched after
// Unwrapped, while the tests of line breaks look at the raw text. Cases whose device, tool or
// privilege is lacking are skipped.
const std::string Kestrin = std::string(BUILD_DIR) + "/maker/kestrin";

struct SplitResult {
    int exitCode;
    std::string out, err;
};

// Reads the whole file through its stream buffer, line breaks included. A file that cannot be
// opened gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output and standard error apart, run in the directory.
SplitResult RunSplit(const std::string& arguments, const ScratchDir& scratch, const std::string& directory,
                     const std::string& prefix = {}) {
    // The captures lie in the scratch directory itself. A test that checks for an empty directory
    // must therefore run in another one, which WorkDir provides.
    std::string out = scratch.File("stdout.txt"), err = scratch.File("stderr.txt");
    // The arguments go to the shell unquoted so that it splits them into words; callers quote the
    // paths inside them. The prefix stands before the program and can start it through another
    // tool. The redirections belong to the program's command, not to the cd, and the shell opens
    // the files before either the prefix tool or kestrin runs.
    CommandResult run = RunCommand("cd " + Quoted(directory) + " && " + prefix + Quoted(Kestrin) + " " + arguments +
                                   " </dev/null >" + Quoted(out) + " 2>" + Quoted(err));
    return {run.exitCode, FileText(out), FileText(err)};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of one message joined again: where they wrap depends on the path's length.
std::string Unwrapped(std::string text) {
    // The pattern is five characters, a line break and four spaces, and becomes one space: "no
    // such\n    file" turns into "no such file". Each pass removes one break, so the loop ends. A
    // break without that indent stays, which keeps separate messages apart.
    for (size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
    return text;
}

// A subdirectory of its own, empty at first, so that whatever appears in it was put there by the
// run and not by RunSplit's captures.
std::string WorkDir(const ScratchDir& scratch) {
    std::string directory = scratch.File("work");
    std::filesystem::create_directories(directory);
    return directory;
}

TEST(KestrinCommandLine, LoneImageNameIsDriveAMadeWhenMissing) {
    ScratchDir scratch;
    std::string directory = WorkDir(scratch);
    SplitResult run = RunSplit("--batch A fresh.img", scratch, directory);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string image = directory + "/fresh.img";
    ASSERT_TRUE(std::filesystem::exists(image));
    // 1440 KB of 1024 bytes, or 2880 sectors of 512 bytes.
    EXPECT_EQ(std::filesystem::file_size(image), 1474560u);
    EXPECT_FALSE(std::filesystem::exists(directory + "/BIOSTEST.IMG"));
    // mtools reads the file back out of the image, so the file system is checked by a program
    // other than the maker. The -n option lets mcopy overwrite without asking.
    EXPECT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy"))).exitCode, 0);
    EXPECT_EQ(ReadBytes(scratch.File("copy")), BuiltTestProgram());
    // Success ends with where the disk is and how to boot it.
    EXPECT_TRUE(Contains(run.out, "The test disk is " + std::filesystem::canonical(image).string() + ".")) << run.out;
    EXPECT_TRUE(Contains(run.out, "pcemu --live ")) << run.out;
}

TEST(KestrinCommandLine, LoneImageNameKeepsAnExistingImage) {
    ScratchDir scratch;
    std::string directory = WorkDir(scratch);
    // The size tells the two outcomes apart: a kept image still has 720 * 1024 = 737280 bytes,
    // while a newly made one would have 1474560. The image name also comes before the option here,
    // the reverse of the test above.
    FormatImage(directory + "/old.img", 720);
    SplitResult run = RunSplit("old.img --batch A", scratch, directory);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(std::filesystem::file_size(directory + "/old.img"), 737280u);
    EXPECT_FALSE(std::filesystem::exists(directory + "/BIOSTEST.IMG"));
}

TEST(KestrinCommandLine, LoneImageThatCannotBeMadeSaysWhy) {
    ScratchDir scratch;
    // The folder "gone" is never created, so the image cannot be either.
    std::string image = scratch.File("gone/fresh.img");
    SplitResult run = RunSplit("--batch A " + Quoted(image), scratch, scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(Unwrapped(run.err), "kestrin: A: (" + image + "): cannot make a blank diskette image: no such "
                                             "file or folder: the folder " + scratch.File("gone") + " does not exist"))
        << run.err;
}

TEST(KestrinCommandLine, LoneDeviceNameIsNeverMadeAsAFile) {
    // The test needs a device name that is absent; with a real drive there the run would take
    // another path.
    if (std::filesystem::exists("/dev/fd7")) GTEST_SKIP() << "/dev/fd7 exists here";
    ScratchDir scratch;
    SplitResult run = RunSplit("--batch A /dev/fd7", scratch, scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    // Run as root, a maker that treated the name as an image to create could leave an ordinary
    // file in /dev.
    EXPECT_FALSE(std::filesystem::exists("/dev/fd7"));
    EXPECT_TRUE(Contains(Unwrapped(run.err), "kestrin: A: (/dev/fd7): \"Make A:\" is greyed out: no such file or "
                                             "folder: there is no device /dev/fd7"))
        << run.err;
}

TEST(KestrinCommandLine, UsageErrorsExitTwoWithOneHintAndMakeNothing) {
    // Two lone images, a lone image along with --drive-a in both orders, an unknown option, a
    // drive letter that batch mode does not take, and an option with nothing after it.
    const char* cases[] = {"--batch A a.img b.img", "--batch A --drive-a a.img b.img", "--batch A b.img --drive-a a.img",
                           "--frobnicate", "--batch C", "--dos-version"};
    for (const char* arguments : cases) {
        // A fresh directory for each case, so that a file left by one cannot be blamed on the
        // next.
        ScratchDir scratch;
        std::string directory = WorkDir(scratch);
        SplitResult run = RunSplit(arguments, scratch, directory);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments << ": " << run.out;
        // The leading line break requires the hint to start a line of its own, below the text that
        // names the error.
        EXPECT_TRUE(Contains(run.err, "\nTry 'kestrin --help'.\n")) << arguments << ": " << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(directory)) << arguments;
    }
}

TEST(KestrinCommandLine, VersionAndHelpFitEightyColumns) {
    ScratchDir scratch;
    SplitResult version = RunSplit("--version", scratch, scratch.Path());
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole: nothing else may stand on standard output.
    EXPECT_EQ(version.out, "kestrin 1.0.0\n");
    SplitResult help = RunSplit("--help", scratch, scratch.Path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "Usage: kestrin [options] [IMAGE]\n")) << help.out;
    EXPECT_TRUE(Contains(help.out, "--version")) << help.out;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(KestrinBatch, BoxesKeepTheirLineBreaksAndErrorsGoToStandardError) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    SplitResult made = RunSplit("--batch A --drive-a " + Quoted(image), scratch, scratch.Path());
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(made.err.empty()) << made.err;
    // Looks for a backslash followed by the letter n, as a line break would appear if it were
    // printed escaped. The texts below are compared without Unwrapped because their breaks are
    // what is tested.
    EXPECT_FALSE(Contains(made.out, "\\n")) << made.out;
    EXPECT_TRUE(Contains(made.out, "Instructions: The BIOS Test Disk is now ready for use.  In order\n"
                                   "    to test a system's BIOS, insert the BIOS Test Disk in\n"))
        << made.out;

    // The same image again, now holding the files of the first run, which is what makes the second
    // run refuse it.
    SplitResult again = RunSplit("--batch A --drive-a " + Quoted(image), scratch, scratch.Path());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.err, "kestrin: A: (" + image + "): Error: Disk contains one or more active or\n"
                                    "    deleted files.\n\n    Either reformat disk or use a different\n    disk.\n"))
        << again.err;
    EXPECT_FALSE(Contains(again.out, "Error")) << again.out;
    EXPECT_FALSE(Contains(again.out, "The test disk is")) << again.out;
}

TEST(KestrinBatch, RetryBoxSaysWhatBatchModeAnswered) {
    ScratchDir scratch;
    // Never created, and given with --drive-a rather than as the lone argument. That choice
    // matters: a missing lone image is made, whereas this one counts as an empty drive and must
    // still be missing at the end.
    std::string image = scratch.File("none.img");
    SplitResult run = RunSplit("--batch A --drive-a " + Quoted(image), scratch, scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    std::string prefix = "kestrin: A: (" + image + "): ";
    EXPECT_TRUE(Contains(run.err, prefix + "Error: Drive A: appears to be empty.\n")) << run.err;
    EXPECT_TRUE(Contains(Unwrapped(run.err), prefix + "batch mode answered Cancel")) << run.err;
    EXPECT_TRUE(Contains(Unwrapped(run.err), prefix + "no such file or folder: the drive is empty")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(image));
}

// A drive that cannot be used names its path and the cause on standard error.
TEST(KestrinBatch, DriveProblemsNameThePathAndTheCause) {
    struct Case {
        const char* name;
        std::function<std::string(const ScratchDir&)> drive;  // the path; empty to skip
        const char* batch;
        const char* cause;
    };
    // Creates a block device node in the scratch directory with the given device number. This
    // takes privilege; when mknod fails the empty path makes the loop skip the case. On Linux
    // major number 7 belongs to loop devices and 8 to SCSI-type disks.
    auto node = [](const ScratchDir& s, const char* name, dev_t device) {
        std::string path = s.File(name);
        return ::mknod(path.c_str(), S_IFBLK | 0600, device) == 0 ? path : std::string();
    };
    const Case cases[] = {
        {"missing folder", [](const ScratchDir& s) { return s.File("gone/a.img"); }, "A",
         "no such file or folder: the folder "},
        {"character device", [](const ScratchDir&) { return std::string("/dev/null"); }, "A",
         "\"Make A:\" is greyed out: a character device, not a block device or image file"},
        {"absent device",
         [](const ScratchDir&) { return std::filesystem::exists("/dev/fd7") ? std::string() : std::string("/dev/fd7"); },
         "A", "\"Make A:\" is greyed out: no such file or folder: there is no device /dev/fd7"},
        {"directory", [](const ScratchDir& s) { return s.Path(); }, "A", "is greyed out: a directory"},
        {"no drive B:", [](const ScratchDir& s) { return s.File("a.img"); }, "B",
         "kestrin: B: (none): \"Make B:\" is greyed out: no drive B:; give one with --drive-b PATH"},
        {"loop device", [&](const ScratchDir& s) { return node(s, "loop", makedev(7, 0)); }, "A", "a loop device"},
        {"fixed disk", [&](const ScratchDir& s) { return node(s, "sd", makedev(8, 0)); }, "A",
         "a fixed disk: the kernel does not report it removable"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        // Only the "no drive B:" case uses this image: its drive A: is in order, so the complaint
        // can only concern B:.
        FormatImage(scratch.File("a.img"), 1440);
        std::string path = c.drive(scratch);
        if (path.empty()) {
            std::cout << "skipped (cannot set up here): " << c.name << std::endl;
            continue;
        }
        SplitResult run = RunSplit(std::string("--batch ") + c.batch + " --drive-a " + Quoted(path), scratch,
                                   scratch.Path());
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // The B: case is left out since its message names "(none)" instead of a path; its expected
        // cause already includes the full prefix.
        if (std::string(c.batch) == "A") EXPECT_TRUE(Contains(run.err, "kestrin: A: (" + path + "): ")) << c.name << run.err;
        EXPECT_TRUE(Contains(Unwrapped(run.err), c.cause)) << c.name << ":\n" << run.err;
        EXPECT_FALSE(Contains(run.err, "problem: press")) << c.name << ":\n" << run.err;
    }
}

TEST(KestrinBatch, NoPermissionIsSaidForAnotherUser) {
    ScratchDir scratch;
    // The modes set below open the way to the image for everyone but leave the image itself to its
    // owner. The refusal thus comes from the file and not from a folder above it.
    std::string folder = scratch.File("shared");
    std::filesystem::create_directory(folder);
    std::string image = folder + "/a.img";
    FormatImage(image, 1440);
    ::chmod(scratch.Path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(image.c_str(), 0600);
    // Only root can switch to another user ID, and root itself would not be stopped by mode 0600.
    if (::geteuid() != 0 || !HaveTool("setpriv")) GTEST_SKIP() << "needs root and setpriv to run as another user";
    // The shell, still root, enters "/" and opens the capture files before setpriv drops to user
    // 65534, so that user needs no write access to the scratch directory.
    SplitResult run = RunSplit("--batch A --drive-a " + Quoted(image), scratch, "/",
                               "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "kestrin: A: (" + image + "): no permission to read it")) << run.err;
}

// A file that is no diskette image: the dialog's own message, then what the file is.
TEST(KestrinBatch, FilesThatAreNoDiskettesAreSaidForWhatTheyAre) {
    // Being constexpr, it can be used in the table's lambda without a capture. It equals the 10240
    // KB that the expected hints mention.
    constexpr uint64_t TenMb = 10 * 1024 * 1024;
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false when the tool is missing
        const char* message;
        const char* hint;
    };
    // The first three cases get the same dialog message, and only the hint tells them apart. The
    // last is a real FAT volume of the wrong size, so it passes the sector size check and draws a
    // different message.
    const Case cases[] = {
        {"ext4 image",
         [](const std::string& p) {
             // A failing truncate or mkfs.ext4 also returns false, so the case is then skipped
             // just as when the tool is missing.
             return HaveTool("mkfs.ext4") &&
                    RunCommand("truncate -s 10M " + Quoted(p) + " && mkfs.ext4 -q " + Quoted(p)).exitCode == 0;
         },
         "Disk sector size not equal to 512 bytes.", "not a diskette image: an ext2/ext3/ext4 file system"},
        {"1.44 MB of zeros", [](const std::string& p) { WriteBytes(p, Bytes(1474560, 0)); return true; },
         "Disk sector size not equal to 512 bytes.", "all zeros where the boot sector"},
        {"10 MB of raw data",
         [](const std::string& p) {
             // The fixed seed gives the same bytes on every run, so what the maker finds in the
             // boot sector does not vary.
             std::mt19937 random(9);
             Bytes data(TenMb);
             for (uint8_t& b : data) b = uint8_t(random());
             WriteBytes(p, data);
             return true;
         },
         "Disk sector size not equal to 512 bytes.", "no FAT parameter block in the boot sector, and 10240 KB is a size no diskette has (160 to 2880 KB)"},
        {"10 MB FAT image", [](const std::string& p) { FormatImage(p, 10240); return true; },
         "Disk is not a diskette of a standard format:", "not a diskette image: a FAT volume of 10240 KB, a size no diskette has"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::string image = scratch.File("x.img");
        if (!c.make(image)) {
            std::cout << "skipped (tool missing): " << c.name << std::endl;
            continue;
        }
        SplitResult run = RunSplit("--batch A --drive-a " + Quoted(image), scratch, scratch.Path());
        EXPECT_EQ(run.exitCode, 1) << c.name;
        std::string prefix = "kestrin: A: (" + image + "): ";
        // The dialog's message must follow the drive prefix directly; the hint checked next may
        // stand anywhere in the error output.
        EXPECT_TRUE(Contains(Unwrapped(run.err), prefix + "Error: " + c.message)) << c.name << ":\n" << run.err;
        EXPECT_TRUE(Contains(Unwrapped(run.err), c.hint)) << c.name << ":\n" << run.err;
    }
}

}  // namespace
}  // namespace kestrin_test
