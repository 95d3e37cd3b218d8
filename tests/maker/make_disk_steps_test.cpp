// Steps of the make-disk procedure that only an unusual drive or DOS shows: the statuses that
// count as attempts, the file's open, write and close failures, the read-back failures, a program
// that does not fill its last sector, and what the dialog holds while and after it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "maker/make_disk.h"
#include "maker/resources.h"
#include "platform/dos/machine.h"
#include "platform/winapi/resources.h"
#include "platform/winapi/window_system.h"
#include <windows.h>
#include "tests/maker/kestrin_harness.h"
#include "tests/support/test_disk.h"

namespace kestrin_test {
namespace {

constexpr int MakeA = resource::MakeAButtonId, MakeB = resource::MakeBButtonId, Exit = resource::ExitButtonId;
using resource::ImageType, resource::TestProgramImageId;
constexpr uint8_t Reset = 0x00, Read = 0x02, Write = 0x03;
const std::string Reformat = "\n\nEither reformat disk or use a different\ndisk.";

// The embedded BIOSTEST.SYS replaced for one test.
class ProgramResource {
public:
    explicit ProgramResource(Bytes bytes) {
        std::span<const uint8_t> saved = win::Resources().FindData(ImageType, TestProgramImageId)->bytes;
        saved_.assign(saved.begin(), saved.end());
        win::Resources().AddData(ImageType, TestProgramImageId, std::move(bytes));
    }
    ~ProgramResource() { win::Resources().AddData(ImageType, TestProgramImageId, saved_); }

private:
    Bytes saved_;
};

// 1000 bytes: one whole sector and 488 bytes of a second.
Bytes PartSectorProgram() {
    Bytes program(1000);
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 7 + 1);
    return program;
}

class MakeSteps : public testing::Test {
protected:
    void SetUp() override {
        MakerDiskCalls().clear();
        MakerDiskFault().reset();
        image = scratch.File("a.img");
        user.Press(MakeA).Press(Exit);
    }
    void TearDown() override {
        MakerDiskFault().reset();
        MakerIoctlFault().reset();
    }

    // One OK box with this text, and the dialog back at idle.
    void ExpectFailure(const std::string& text) {
        ASSERT_EQ(user.Boxes().size(), 1u) << testing::PrintToString(user.Boxes());
        EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", text, MB_OK}));
        EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
        EXPECT_TRUE(user.ScriptDone());
    }

    ScratchDir scratch;
    std::string image;
    ScriptedUser user;
};

// ---- The maker's own sector calls failing -------------------------------------------------

struct CallFailureCase {
    const char* name;
    DiskFault fault;
    std::string text;
    int calls;  // of the failing function and sector, in all
};

const CallFailureCase CallFailures[] = {
    // Only status 3 on the probe asks for Retry; any other counts.
    {"ProbeWriteOtherStatus", {Write, 0, 1, 0x04}, "Unable to write boot sector. (Error 0x04)" + Reformat, 3},
    // Write protection at the boot-sector write itself is an attempt, not a Retry box: the
    // probe's one write and three attempts.
    {"BootSectorWriteProtected", {Write, 0, 2, 0x03}, "Unable to write boot sector. (Error 0x03)" + Reformat, 4},
    // Not ready is a Retry box only at the first read of the boot sector.
    {"RootReadNotReady", {Read, 19, 1, 0x80}, "Cannot read root directory (Error 0x80)" + Reformat, 3},
    {"BootReadWriteProtected", {Read, 0, 1, 0x03},
     "Disk corrupt or unformatted:\nCannot read boot sector. (Error 0x03)" + Reformat, 3},
    {"VerificationReset", {Reset, 0, 2, 0x80}, "Verification failed.\n\nUnable to reset drive A: (Error 0x80)", 2},
    {"VerificationBootRead", {Read, 0, 2, 0x04}, "Verification failed.\n\nCannot read boot sector. (Error 0x04)", 4},
    {"VerificationRootRead", {Read, 19, 2, 0x10}, "Verification failed.\n\nCannot read root directory (Error 0x10)", 4},
};

class CallFailure : public MakeSteps, public testing::WithParamInterface<CallFailureCase> {};

TEST_P(CallFailure, EndsInItsMessageWithoutARetryBox) {
    const CallFailureCase& c = GetParam();
    FormatImage(image, 1440);
    MakerDiskFault() = c.fault;
    RunKestrin(user, image);
    ExpectFailure(c.text);
    EXPECT_EQ(CallsOf(c.fault.function, c.fault.logical), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallFailure, testing::ValuesIn(CallFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The volume lock failing -----------------------------------------------------------------

// A DOS error of the lock around the probe write is an error of its own kind: even one that has
// the number of the firmware's write-protect status asks for no Retry.
TEST_F(MakeSteps, ALockFailureAtTheProbeEndsInItsMessage) {
    const struct {
        uint16_t minorCode, error;
    } cases[] = {{0x084B, 0x03}, {0x084B, 0x21}, {0x086B, 0x05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "minor code " << std::hex << c.minorCode << ", error " << c.error);
        FormatImage(image, 1440);
        Bytes before = ReadBytes(image);
        user = ScriptedUser();
        user.Press(MakeA).Press(Exit);
        MakerIoctlFault() = IoctlFault{c.minorCode, c.error};
        RunKestrin(user, image);
        MakerIoctlFault().reset();
        char code[8];
        std::snprintf(code, sizeof code, "%02X", c.error);
        ExpectFailure("Unable to write boot sector. (Error 0x" + std::string(code) + ")" + Reformat);
        EXPECT_EQ(ReadBytes(image), before);
    }
}

// ---- DOS failing under the label and the file ---------------------------------------------

struct DosFailureCase {
    const char* name;
    std::function<void(Bytes& blank)> prepare;  // may be empty
    uint32_t failingWrite;                      // 0: none
    int fromWrite;                              // the first write of that sector to fail
    bool partSectorProgram;
    std::string text;
};

// Every cluster of both FATs in use, the root directory empty: the disk is full.
void FillFats(Bytes& blank) {
    for (size_t i = 512 + 3; i < 19 * 512; ++i) blank[i] = 0xFF;
    blank[10 * 512] = 0xF0, blank[10 * 512 + 1] = 0xFF, blank[10 * 512 + 2] = 0xFF;
}

const DosFailureCase DosFailures[] = {
    // The blank has no label: DOS creates it in root sector 19, which cannot be written.
    {"LabelWrite", {}, 19, 1, false, "Unable to write volume label. (Error 0x1B)" + Reformat},
    // Creating the file writes its entry to root sector 19, after the label.
    {"FileOpen", {}, 19, 2, false, "Cannot open file A:\\BIOSTEST.SYS" + Reformat},
    {"FileWriteOnAFullDisk", FillFats, 0, 0, false, "Cannot write file A:\\BIOSTEST.SYS" + Reformat},
    // The second sector of a 1000-byte file goes out only when the file is closed.
    {"FileClose", {}, 34, 1, true, "Cannot write file A:\\BIOSTEST.SYS" + Reformat},
};

void PrintTo(const DosFailureCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const CallFailureCase& c, std::ostream* out) { *out << c.name; }

class DosFailure : public MakeSteps, public testing::WithParamInterface<DosFailureCase> {};

// DOS gives the file its first handle: the label's handle is closed before the file is created.
// A write of no bytes changes nothing and fails only on a handle that is not open.
bool FileHandleOpen() {
    firmware::BiosRegs regs{};
    regs.ah = 0x40;
    regs.bx = 5;
    regs.cx = 0;
    dos::DosInterrupt(regs, nullptr);
    return !(regs.flags & firmware::CarryFlag);
}

TEST_P(DosFailure, EndsInItsMessage) {
    const DosFailureCase& c = GetParam();
    FormatImage(image, 1440);
    if (c.prepare) {
        Bytes blank = ReadBytes(image);
        c.prepare(blank);
        WriteBytes(image, blank);
    }
    std::unique_ptr<ProgramResource> program;
    if (c.partSectorProgram) program = std::make_unique<ProgramResource>(PartSectorProgram());
    std::vector<bool> openAtBoxes;
    user.Answering([&](const win::MessageBoxInfo&) {
        openAtBoxes.push_back(FileHandleOpen());
        return IDOK;
    });
    RunKestrin(user, image, [&] {
        auto drive = std::make_unique<testsupport::FailingDrive>(image);
        if (c.failingWrite) drive->FailWrite(c.failingWrite, 0x04, c.fromWrite);
        dos::Drives().Attach(0, std::move(drive));
    });
    ExpectFailure(c.text);
    // The diskette is put back before the box: a user may take it out at once.
    EXPECT_EQ(openAtBoxes, std::vector<bool>{false}) << "the file still open while its message shows";
    EXPECT_FALSE(FileHandleOpen()) << "left open after the run";
}

INSTANTIATE_TEST_SUITE_P(Dos, DosFailure, testing::ValuesIn(DosFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A program that does not fill its last sector -----------------------------------------

TEST_F(MakeSteps, ProgramOfPartOfASectorIsWrittenAndVerifiedToItsLastByte) {
    ProgramResource program(PartSectorProgram());
    FormatImage(image, 1440);
    RunKestrin(user, image);
    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u) << testing::PrintToString(user.Boxes());
    ASSERT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy"))).exitCode, 0);
    EXPECT_EQ(ReadBytes(scratch.File("copy")), PartSectorProgram());
    EXPECT_EQ(CallsOf(Read, 33) + CallsOf(Read, 34), 2) << "two sectors read back";
}

TEST_F(MakeSteps, ProgramOfPartOfASectorHasItsLastByteComparedOnReadBack) {
    ProgramResource program(PartSectorProgram());
    FormatImage(image, 1440);
    RunKestrin(user, image, [&] {
        auto drive = std::make_unique<TappedDrive>(image);
        drive->CorruptWrites(34, 487);  // the file's byte 999
        dos::Drives().Attach(0, std::move(drive));
    });
    ExpectFailure("Verification failed.\n\nFile BIOSTEST.SYS is corrupt.");
}

// ---- The dialog around a run --------------------------------------------------------------

TEST_F(MakeSteps, AllThreeButtonsAreDisabledWhileTheDiskIsMade) {
    FormatImage(image, 1440);
    std::string imageB = scratch.File("b.img");
    FormatImage(imageB, 720);
    dos::MachineConfig machine;
    machine.driveA = image;
    machine.driveB = imageB;
    std::map<int, int> enabledDuringRun;
    int reads = 0;
    struct Unhook {
        ~Unhook() { AfterFirmwareRead() = nullptr; }
    } unhook;
    AfterFirmwareRead() = [&](const firmware::BiosRegs&, uint8_t*) {
        ++reads;
        for (int id : {MakeA, MakeB, Exit}) enabledDuringRun[id] += ScriptedUser::Control(id).enabled;
    };
    user = ScriptedUser();
    user.Then([] {
        for (int id : {MakeA, MakeB, Exit}) EXPECT_TRUE(ScriptedUser::Control(id).enabled) << id << " before";
    }).Press(MakeA).Then([] {
        for (int id : {MakeA, MakeB, Exit}) EXPECT_TRUE(ScriptedUser::Control(id).enabled) << id << " after";
    }).Press(Exit);
    RunKestrin(user, machine);
    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u);
    EXPECT_GT(reads, 30);
    for (int id : {MakeA, MakeB, Exit}) EXPECT_EQ(enabledDuringRun[id], 0) << "button " << id;
}

TEST_F(MakeSteps, OneBackgroundBrushServesEveryPaintAndIsDeletedWithTheDialog) {
    FormatImage(image, 1440);
    size_t before = win::LiveBrushes();
    size_t atIdle = 0;
    auto paintAll = [] {
        for (int round = 0; round < 3; ++round)
            for (int id : {MakeA, MakeB, Exit}) win::ColoursOf(GetDlgItem(ScriptedUser::DialogWindow(), id));
        win::ColoursOf(ScriptedUser::DialogWindow());
    };
    user = ScriptedUser();
    user.Then([&] {
        atIdle = win::LiveBrushes();
        paintAll();
        EXPECT_EQ(win::LiveBrushes(), atIdle);
    }).Press(MakeA).Then([&] {
        paintAll();
        EXPECT_EQ(win::LiveBrushes(), atIdle) << "after a make";
    }).Press(Exit);
    RunKestrin(user, image);
    EXPECT_EQ(atIdle, before + 1) << "the dialog's one brush";
    EXPECT_EQ(win::LiveBrushes(), before) << "left behind by the dialog";
}

TEST_F(MakeSteps, ImagesAreUnlockedAndReleasedWhenTheDialogGoes) {
    FormatImage(image, 1440);
    const size_t freedLocked = win::BlocksFreedWhileLocked();
    RunKestrin(user, image);
    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u);
    EXPECT_EQ(win::BlocksFreedWhileLocked(), freedLocked) << "an image freed while still locked";
    // Loaded blocks are numbered from 1; a freed one has no size.
    for (HGLOBAL handle = 1; handle < 256; ++handle) EXPECT_EQ(GlobalSize(handle), 0u) << "block " << handle;
}

// ---- The procedure without the dialog ------------------------------------------------------

// Everything the procedure tells and asks, answering Retry with Cancel.
class RecordedPrompts : public MakePrompts {
public:
    void Progress(const char* caption, int step, int stepCount) override {
        steps.push_back(step);
        total = stepCount;
        if (caption) captions.push_back(caption);
    }
    void Failure(const char* text) override { told.push_back("failure: " + std::string(text)); }
    bool Retry(const char* text) override {
        told.push_back("retry: " + std::string(text));
        return false;
    }
    void Ready(const char* text) override { told.push_back("ready: " + std::string(text).substr(0, 20)); }

    std::vector<int> steps;
    int total = 0;
    std::vector<std::string> captions, told;
};

// Its progress counts up to the total of its own table, whatever shows it, and only a made
// disk reaches the total; a make that stops leaves the diskette as it was.
TEST(MakeProcedure, CountsItsProgressToItsOwnTotalAndTellsHowItEnded) {
    const Bytes program = BuiltTestProgram(), loader = BuiltLoader();
    const MakeImages images{program.data(), int32_t(program.size()), loader.data()};
    ScratchDir scratch;
    const struct {
        const char* name;
        bool blank;    // else the disk holds a file
        bool present;  // else drive A: is empty
        MakeOutcome outcome;
        std::vector<std::string> told;
    } cases[] = {
        {"made", true, true, MakeOutcome::Made, {"ready: The BIOS Test Disk i"}},
        {"not blank", false, true, MakeOutcome::Failed, {"failure: Disk contains one or more active or\ndeleted files." + Reformat}},
        {"empty drive", true, false, MakeOutcome::Aborted, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = scratch.File(std::string(c.name) + ".img");
        FormatImage(image, 1440);
        Bytes before = ReadBytes(image);
        if (!c.blank) {
            const char entry[] = "OLD     TXT";  // in the first root sector, of no size
            std::copy(entry, entry + 11, before.begin() + 19 * 512);
            WriteBytes(image, before);
        }
        dos::MachineConfig machine;
        machine.driveA = c.present ? image : scratch.File("missing.img");
        dos::ConfigureMachine(machine);
        RecordedPrompts prompts;
        EXPECT_EQ(MakeTestDisk('A', images, prompts), c.outcome);
        if (c.present) {
            EXPECT_EQ(prompts.told, c.told);
        } else {
            ASSERT_EQ(prompts.told.size(), 1u);
            EXPECT_EQ(prompts.told[0].rfind("retry: Drive A: appears to be empty.", 0), 0u) << prompts.told[0];
        }
        EXPECT_TRUE(std::is_sorted(prompts.steps.begin(), prompts.steps.end()));
        bool full = !prompts.steps.empty() && prompts.steps.back() == prompts.total;
        EXPECT_EQ(full, c.outcome == MakeOutcome::Made);
        if (c.outcome == MakeOutcome::Made) {
            EXPECT_EQ(prompts.captions, (std::vector<std::string>{"Initializing Disk", "Verifying Disk", "Verification Complete"}));
            Bytes entry = RootEntry(ReadBytes(image), 1);
            EXPECT_EQ(std::string(entry.begin(), entry.begin() + 11), "BIOSTESTSYS");
        } else if (c.present) {
            EXPECT_EQ(ReadBytes(image), before);
        }
    }
    dos::ConfigureMachine({});
}

}  // namespace
}  // namespace kestrin_test
