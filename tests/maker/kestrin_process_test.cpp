// The kestrin executable among other processes: a make that fails after writing, a signal in
// the middle of a make, two makers on one diskette, a maker that waits for another program's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/maker/kestrin_harness.h"

extern char** environ;

namespace kestrin_test {
namespace {

const std::string Kestrin = std::string(BUILD_DIR) + "/maker/kestrin";
const std::string SlowKestrin = std::string(BUILD_DIR) + "/tests/maker/slow_drive_kestrin";
std::string PutBackLine(const std::string& image) {
    return "kestrin: A: (" + image + "): the make did not finish; the diskette was put back as it was";
}
std::string WaitingLine(const std::string& image) {
    return "kestrin: A: (" + image + "): in use by another program; waiting until it is done";
}
const std::string NotBlank = "Disk contains one or more active or";

// Our own lines wrap within 80 columns; the text as one line.
std::string Unwrapped(std::string text) {
    for (size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
    return text;
}

// How a maker is given its image: used as it is, made when it is missing, or formatted first.
enum class ImageGiven { AsDriveA, ToMake, ToFormat };

// A started kestrin --batch A on the image, its output going to files.
class Maker {
public:
    Maker(const std::string& program, const std::string& image, const std::string& outputs,
          const std::vector<std::string>& environment = {}, ImageGiven given = ImageGiven::AsDriveA)
        : out_(outputs + ".out"), err_(outputs + ".err") {
        std::vector<std::string> words = {program, "--batch", "A", "--drive-a", image};
        if (given == ImageGiven::ToMake) words = {program, "--batch", "A", image};
        if (given == ImageGiven::ToFormat) words = {program, "--batch", "A", "--format", "--drive-a", image};
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Maker() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return pid_; }
    int Wait() {
        if (!waited_) ::waitpid(pid_, &status_, 0);
        waited_ = true;
        return status_;
    }
    std::string Out() const { return Text(out_); }
    std::string Err() const { return Text(err_); }

private:
    static std::string Text(const std::string& path) {
        Bytes bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool waited_ = false;
};

// Polls until the condition holds or about ten seconds have passed.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A 1.44 MB diskette whose FAT marks all but ten clusters bad: the file does not fit.
void MarkAllButTenClustersBad(Bytes& disk) {
    constexpr size_t FatStarts[] = {512, 10 * 512};
    constexpr uint16_t LastCluster = 2848, Bad = 0xFF7;
    for (size_t fat : FatStarts)
        for (uint16_t cluster = 2; cluster <= LastCluster - 10; ++cluster) {
            uint8_t* at = &disk[fat + cluster * 3 / 2];
            uint16_t pair = uint16_t(at[0] | at[1] << 8);
            pair = cluster & 1 ? uint16_t((pair & 0x000F) | Bad << 4) : uint16_t((pair & 0xF000) | Bad);
            at[0] = uint8_t(pair), at[1] = uint8_t(pair >> 8);
        }
}

// A make that fails after writing: the batch run says so and then that the diskette is as it
// was, and it is.
TEST(BatchMake, ThatFailsAfterWritingPutsTheDisketteBackAndSaysSo) {
    ScratchDir scratch;
    std::string image = scratch.File("t.img");
    FormatImage(image, 1440);
    Bytes disk = ReadBytes(image);
    MarkAllButTenClustersBad(disk);
    WriteBytes(image, disk);
    const Bytes before = ReadBytes(image);
    Maker maker(Kestrin, image, scratch.File("maker"));
    int status = maker.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(ReadBytes(image) == before) << "the diskette was left half made";
    std::string err = Unwrapped(maker.Err());
    EXPECT_NE(err.find("Error: Cannot write file A:\\BIOSTEST.SYS"), std::string::npos) << err;
    EXPECT_NE(err.find(PutBackLine(image)), std::string::npos) << err;
    EXPECT_LT(err.find("Error: "), err.find(PutBackLine(image))) << "the line that follows the box came first";
}

class SignalMidMake : public testing::TestWithParam<int> {};

TEST_P(SignalMidMake, PutsTheDisketteBackAndEndsByTheSignal) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    const Bytes blank = ReadBytes(image);
    Maker maker(SlowKestrin, image, scratch.File("maker"), {"SLOW_DRIVE_MS=30"});
    ASSERT_GT(maker.Pid(), 0);
    ASSERT_TRUE(Eventually([&] { return ReadBytes(image) != blank; })) << "the make never began writing";
    ::kill(maker.Pid(), GetParam());
    int status = maker.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n" << maker.Err();
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(ReadBytes(image) == blank) << "the diskette was left half made";
    EXPECT_NE(Unwrapped(maker.Err()).find(PutBackLine(image)), std::string::npos) << maker.Err();
}

// A signal while a --format make writes its fresh volume: the used disk is put back byte for
// byte, its old volume and all.
TEST_P(SignalMidMake, OfAFormatPutsTheUsedDiskBack) {
    ScratchDir scratch;
    std::string image = MakeTestDisk(scratch);
    const Bytes used = ReadBytes(image);
    Maker maker(SlowKestrin, image, scratch.File("maker"), {"SLOW_DRIVE_MS=40"}, ImageGiven::ToFormat);
    ASSERT_GT(maker.Pid(), 0);
    // The format's first track is written, its second not yet.
    ASSERT_TRUE(Eventually([&] { return ReadBytes(image) != used; })) << "the format never began writing";
    Bytes midway = ReadBytes(image);
    ::kill(maker.Pid(), GetParam());
    int status = maker.Wait();
    EXPECT_EQ(RootEntry(midway, 0), RootEntry(used, 0)) << "the signal came after the format";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n" << maker.Err();
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(ReadBytes(image) == used) << "the used disk was left formatted";
    EXPECT_NE(Unwrapped(maker.Err()).find(PutBackLine(image)), std::string::npos) << maker.Err();
}

// A signal that comes while the process exits, after the drives are gone: the process ends by
// it, and its handler touches nothing that the exit destroyed (AddressSanitizer saw it do so).
TEST_P(SignalMidMake, AfterTheExitDestroyedTheDrivesEndsTheProcessCleanly) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    Maker maker(SlowKestrin, image, scratch.File("maker"), {"SIGNAL_AFTER_EXIT=" + std::string(sigabbrev_np(GetParam()))});
    int status = maker.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n" << maker.Err();
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(maker.Err().find("put back"), std::string::npos) << maker.Err();
    EXPECT_EQ(maker.Err().find("AddressSanitizer"), std::string::npos) << maker.Err();
    EXPECT_NE(maker.Out().find("The test disk is"), std::string::npos) << maker.Out();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalMidMake, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The disk a finished make leaves, time stamps aside: everything outside the root directory,
// and each root entry's name, attribute, first cluster and size.
bool SameMadeDisk(const Bytes& a, const Bytes& b) {
    constexpr size_t Sector = 512, RootStart = 19, RootSectors = 14;
    if (a.size() != b.size()) return false;
    if (!std::equal(a.begin(), a.begin() + RootStart * Sector, b.begin())) return false;
    if (!std::equal(a.begin() + (RootStart + RootSectors) * Sector, a.end(), b.begin() + (RootStart + RootSectors) * Sector))
        return false;
    for (int entry = 0; entry < int(RootSectors * Sector / 32); ++entry) {
        Bytes x = RootEntry(a, entry), y = RootEntry(b, entry);
        if (!std::equal(x.begin(), x.begin() + 12, y.begin()) || !std::equal(x.begin() + 26, x.end(), y.begin() + 26))
            return false;
    }
    return true;
}

// A signal at any moment of a make at full speed, also inside a sector request: the diskette
// is either as it was or completely made, never between.
TEST(SignalAtAnyMoment, LeavesTheDisketteBlankOrMade) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    const Bytes blank = ReadBytes(image);
    Maker reference(Kestrin, image, scratch.File("reference"));
    ASSERT_EQ(reference.Wait(), 0) << reference.Err();
    const Bytes made = ReadBytes(image);
    int putBack = 0;
    for (int trial = 0; trial < 40; ++trial) {
        WriteBytes(image, blank);
        int signal = trial % 2 ? SIGTERM : SIGINT;
        Maker maker(Kestrin, image, scratch.File("maker"));
        // Spread over the make's few milliseconds, process start included.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 150 * trial));
        ::kill(maker.Pid(), signal);
        int status = maker.Wait();
        Bytes now = ReadBytes(image);
        ASSERT_TRUE(now == blank || SameMadeDisk(now, made)) << "trial " << trial << " left a half-made disk\n"
                                                              << maker.Err();
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal) << "trial " << trial;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "trial " << trial << ": ended by itself, so made\n" << maker.Err();
        }
        if (Unwrapped(maker.Err()).find(PutBackLine(image)) != std::string::npos) ++putBack;
    }
    std::printf("signals that met a make half done and put it back: %d of 40\n", putBack);
}

// Each maker checks the disk as it is once it holds the drive: one makes it, the other finds
// the finished disk.
TEST(TwoMakers, OnOneDisketteExactlyOneSucceeds) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    const Bytes blank = ReadBytes(image);
    for (int trial = 0; trial < 50; ++trial) {
        WriteBytes(image, blank);
        // A millisecond after each write keeps the first make writing while the second starts.
        Maker first(SlowKestrin, image, scratch.File("first"), {"SLOW_DRIVE_MS=1"}),
            second(SlowKestrin, image, scratch.File("second"), {"SLOW_DRIVE_MS=1"});
        int a = first.Wait(), b = second.Wait();
        ASSERT_TRUE(WIFEXITED(a) && WIFEXITED(b)) << "trial " << trial;
        bool firstWon = WEXITSTATUS(a) == 0;
        Maker& loser = firstWon ? second : first;
        ASSERT_EQ(WEXITSTATUS(a) + WEXITSTATUS(b), 1) << "trial " << trial << "\n" << first.Out() << second.Out();
        ASSERT_NE(loser.Err().find(NotBlank), std::string::npos) << "trial " << trial << "\n" << loser.Err();
    }
}

// What a folder holds: a made image must not leave a hidden file of its making beside it.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// One maker held at the moment its new image would appear; a second maker makes the image and
// the disk meanwhile. The first must neither replace that disk nor make it again.
TEST(MakersOnAMissingImage, OneHeldAtItsCreationFindsTheOthersDisk) {
    ScratchDir scratch;
    std::string folder = scratch.File("disks"), image = folder + "/new.img";
    std::filesystem::create_directory(folder);
    Maker held(SlowKestrin, image, scratch.File("held"), {"SLOW_CREATE_MS=400"}, ImageGiven::ToMake);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Maker quick(Kestrin, image, scratch.File("quick"), {}, ImageGiven::ToMake);
    ASSERT_EQ(ExitCode(quick.Wait()), 0) << quick.Err();
    const Bytes made = ReadBytes(image);
    EXPECT_EQ(ExitCode(held.Wait()), 1) << held.Out() << held.Err();
    EXPECT_NE(held.Err().find(NotBlank), std::string::npos) << held.Err();
    EXPECT_TRUE(ReadBytes(image) == made) << "the finished disk was replaced";
    EXPECT_NE(Unwrapped(quick.Err()).find("made a blank 1.44 MB diskette image"), std::string::npos) << quick.Err();
    EXPECT_EQ(held.Err().find("made a blank"), std::string::npos) << held.Err();
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"new.img"});
}

// Many makers started together on one missing name: one image, one disk, one success.
TEST(MakersOnAMissingImage, StartedTogetherMakeOneDisk) {
    ScratchDir scratch;
    std::string folder = scratch.File("disks"), image = folder + "/new.img";
    std::filesystem::create_directory(folder);
    constexpr int Trials = 8, Makers = 16;
    for (int trial = 0; trial < Trials; ++trial) {
        std::filesystem::remove(image);
        std::vector<std::unique_ptr<Maker>> makers;
        for (int n = 0; n < Makers; ++n)
            makers.push_back(std::make_unique<Maker>(Kestrin, image, scratch.File("m" + std::to_string(n)),
                                                     std::vector<std::string>{}, ImageGiven::ToMake));
        int made = 0;
        for (auto& maker : makers) {
            int code = ExitCode(maker->Wait());
            ASSERT_TRUE(code == 0 || code == 1) << "trial " << trial << ": exit " << code << "\n" << maker->Err();
            if (code == 0) ++made;
            else EXPECT_NE(maker->Err().find(NotBlank), std::string::npos) << "trial " << trial << "\n" << maker->Err();
        }
        ASSERT_EQ(made, 1) << "trial " << trial;
        CommandResult report = RunCommand(Quoted(Kestrin) + " --report " + Quoted(image));
        EXPECT_NE(report.output.find("made, not yet run"), std::string::npos) << "trial " << trial << "\n" << report.output;
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"new.img"}) << "trial " << trial;
    }
}

TEST(AMaker, WaitsForAnotherProgramsLockAndSaysSo) {
    ScratchDir scratch;
    std::string image = scratch.File("a.img");
    FormatImage(image, 1440);
    const Bytes blank = ReadBytes(image);
    int held = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Maker maker(Kestrin, image, scratch.File("maker"));
    EXPECT_TRUE(Eventually([&] { return Unwrapped(maker.Err()).find(WaitingLine(image)) != std::string::npos; })) << maker.Err();
    EXPECT_TRUE(ReadBytes(image) == blank) << "written while another program held the diskette";
    ::close(held);
    int status = maker.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << maker.Out() << maker.Err();
}

}  // namespace
}  // namespace kestrin_test
