// The make-disk procedure over diskette images: success on every format, the checks that
// refuse a diskette, the Retry boxes, the image checks and the read-back verification.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "maker/resources.h"
#include "platform/dos/machine.h"
#include "platform/winapi/resources.h"
#include <windows.h>
#include "testdisk/layout.h"
#include "tests/maker/kestrin_harness.h"
#include "tests/support/test_disk.h"

namespace kestrin_test {
namespace {

constexpr int MakeA = resource::MakeAButtonId, MakeB = resource::MakeBButtonId, Exit = resource::ExitButtonId;
using resource::ImageType, resource::LoaderImageId, resource::TestProgramImageId;

const std::string ReadyText =
    "The BIOS Test Disk is now ready for use.  In order\nto test a system's BIOS, insert the BIOS Test Disk in\n"
    "the system's A: drive, then reboot the system from\nthat drive and follow the instructions displayed on\n"
    "the screen.";
const std::string NotBlankText =
    "Disk contains one or more active or\ndeleted files.\n\nEither reformat disk or use a different\ndisk.";
const std::string EmptyDriveText =
    "Drive A: appears to be empty.\n\nEither press \"Cancel\" to abort or insert\n"
    "a blank, formatted disk into drive A:,\nthen press \"Retry\" to continue.";
const std::string WriteProtectedText =
    "The disk is write protected.\n\nEither press \"Cancel\" to abort or unprotect\n"
    "the disk, then press \"Retry\" to continue.";

// Gauge positions are compared as an exact list, so a repeated or skipped step fails. The opening
// empty caption is the idle dialog. A finished make leaves the gauge at 100, while a refused or
// failed one returns it to the empty caption and 0.
const std::vector<GaugePosition> CompleteRun = {
    {"", 0},
    {"Loading Data", 0},
    {"Checking Disk", 0},
    {"Checking Disk", 10},
    {"Checking Disk", 20},
    {"Initializing Disk", 30},
    {"Initializing Disk", 40},
    {"Initializing Disk", 50},
    {"Initializing Disk", 60},
    {"Verifying Disk", 70},
    {"Verifying Disk", 80},
    {"Verifying Disk", 90},
    {"Verification Complete", 100},
};

// What fsck.fat has to say beyond its banner, its summary and the note that the boot
// sector's label field ("BIOSTEST") differs from the state label in the root directory.
std::string FsckFindings(const std::string& output) {
    // Works by elimination: known lines are dropped and the rest is collected, so an empty result
    // means fsck had nothing unexpected to report and a non-empty one shows the offending lines
    // whole.
    std::istringstream lines(output);
    std::string line, findings;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. The summary line begins with the image's path, so that one is searched for
        // anywhere in the line.
        bool expected = line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos ||
                        line == "Leaving filesystem unchanged." ||
                        line.rfind("Volume label 'BIOSTESTA' stored in root directory and label 'BIOSTEST'", 0) == 0 ||
                        line == "  Auto-copying volume label from root directory to boot sector.";
        if (!expected && !line.empty()) findings += line + "\n";
    }
    return findings;
}

// The first 11 bytes of a directory entry are the name and extension, padded with blanks and
// without a dot: BIOSTEST.SYS reads as "BIOSTESTSYS", the label as "BIOSTESTA" and two blanks.
std::string Name11(const Bytes& entry) { return std::string(entry.begin(), entry.begin() + 11); }

class MakeDiskTest : public testing::Test {
protected:
    void SetUp() override {
        // The counters are shared by the whole test program, so counts left by an earlier test
        // would spoil the exact numbers expected here.
        FirmwareCalls() = {};
        // Only a path is set. Until a test calls FormatImage there is no file, and drive A: counts
        // as empty.
        image = scratch.File("a.img");
    }

    // Make A:, then Exit.
    ScriptedUser& MakeOnce() { return user.Press(MakeA).Press(Exit); }

    // The diskette was refused: one Error box with this text, nothing written, dialog idle.
    void ExpectRefused(const Bytes& before, const std::string& text) {
        // An ASSERT here leaves this helper, not the test that called it; it guards the index into
        // Boxes() on the next line.
        ASSERT_EQ(user.Boxes().size(), 1u);
        EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", text, MB_OK}));
        EXPECT_EQ(ReadBytes(image), before) << "a refused diskette was changed";
        // Comparing the image alone would miss a sector rewritten with its own contents, so the
        // firmware writes are counted as well.
        EXPECT_EQ(FirmwareCalls().writes, 0);
        EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
        // The script ends with Exit, which can be pressed only once the dialog accepts input
        // again.
        EXPECT_TRUE(user.ScriptDone()) << "the dialog did not return to idle";
    }

    ScratchDir scratch;
    std::string image;
    ScriptedUser user;
};

// ---- Success ------------------------------------------------------------------------------

class EveryFormat : public MakeDiskTest, public testing::WithParamInterface<Format> {};

TEST_P(EveryFormat, MakesAVerifiedTestDisk) {
    FormatImage(image, GetParam().kilobytes);
    // Taken before the run, because the make overwrites the boot sector and the fields it must
    // preserve are checked against this copy.
    const Bytes blank = ReadBytes(image);
    MakeOnce();
    RunKestrin(user, image);

    EXPECT_EQ(user.Gauge(), CompleteRun);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Instructions", ReadyText, MB_OK}));
    // Boot sector and first root sector before the make, the same two again for verification, then
    // the program's 33 sectors one at a time: 2 + 2 + 33 = 37. A program of another length changes
    // this number.
    EXPECT_EQ(FirmwareCalls().reads, 37);
    // The probe write and the boot sector itself. The label and the file are written through DOS
    // and do not count here.
    EXPECT_EQ(FirmwareCalls().writes, 2);

    const Bytes disk = ReadBytes(image);
    const Bytes loader = BuiltLoader(), program = BuiltTestProgram();
    // The diskette's own parameter block and serial number; the loader everywhere else.
    for (size_t i = 0; i < testdisk::SectorSize; ++i) {
        // Bytes 0x0B to 0x23 are the parameter block and 0x27 to 0x2A the serial number. The three
        // bytes between them, 0x24 to 0x26, must come from the loader.
        bool fromDiskette = (i >= 0x0B && i < 0x24) || (i >= 0x27 && i < 0x2B);
        ASSERT_EQ(disk[i], fromDiskette ? blank[i] : loader[i]) << "boot sector byte " << i;
    }

    Bytes label = RootEntry(disk, 0), file = RootEntry(disk, 1);
    EXPECT_EQ(Name11(label), "BIOSTESTA  ");
    EXPECT_TRUE(label[testdisk::dirent::Attribute] & testdisk::AttributeVolumeLabel);
    EXPECT_EQ(Name11(file), "BIOSTESTSYS");
    EXPECT_EQ(testdisk::LoadDword(&file[testdisk::dirent::FileSize]), program.size());
    // Cluster 2 is the first data cluster of a FAT volume. The label takes up no cluster, so on a
    // blank diskette the file starts there.
    EXPECT_EQ(testdisk::LoadWord(&file[testdisk::dirent::FirstCluster]), 2);
    // The file's sectors follow the root directory directly, in one run.
    uint32_t data = testdisk::DataAreaStart(disk.data());
    // Fixes the size on which the read count above depends; it also equals 16896 bytes.
    ASSERT_EQ(program.size(), 33u * 512);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), disk.begin() + long(data) * 512));

    // With -n fsck.fat only reports and changes nothing, so the image copied out below is still
    // the one the make left.
    std::string fsck = RunCommand("fsck.fat -n " + Quoted(image)).output;
    EXPECT_EQ(FsckFindings(fsck), "") << fsck;
    EXPECT_EQ(RunCommand("mcopy -n -i " + Quoted(image) + " ::BIOSTEST.SYS " + Quoted(scratch.File("copy"))).exitCode, 0);
    // The comparison above took the sectors straight from the image; this copy was read by
    // following the directory entry and the FAT chain, so it also proves those.
    EXPECT_EQ(ReadBytes(scratch.File("copy")), program);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(StandardFormats),
                         [](const auto& info) { return std::string("F") + info.param.name; });

TEST_F(MakeDiskTest, ExistingLabelIsRenamedInPlace) {
    FormatImage(image, 1440, "-n OLDLABEL");
    // Makes sure the old label really is in entry 0; without it the test would only repeat the
    // make of a blank diskette.
    ASSERT_EQ(Name11(RootEntry(ReadBytes(image), 0)), "OLDLABEL   ");
    MakeOnce();
    RunKestrin(user, image);

    ASSERT_EQ(user.TextsOf("Instructions").size(), 1u);
    Bytes disk = ReadBytes(image);
    EXPECT_EQ(Name11(RootEntry(disk, 0)), "BIOSTESTA  ");
    // The program in entry 1 shows that the label was renamed: a second label added beside the old
    // one would have pushed the file to entry 2.
    EXPECT_EQ(Name11(RootEntry(disk, 1)), "BIOSTESTSYS");
}

TEST_F(MakeDiskTest, OlderDosWithoutVolumeLockAlsoMakesTheDisk) {
    FormatImage(image, 1440);
    dos::MachineConfig machine;
    machine.driveA = image;
    machine.dosVersion = 0x0616;
    MakeOnce();
    RunKestrin(user, machine);
    EXPECT_EQ(user.TextsOf("Instructions").size(), 1u);
    // The missing volume lock must pass silently, so even an error box followed by success would
    // be a failure.
    EXPECT_TRUE(user.TextsOf("Error").empty());
}

TEST_F(MakeDiskTest, SecondMakeInASessionSkipsLoadingAndMakesDriveB) {
    std::string imageB = scratch.File("b.img");
    FormatImage(image, 1440);
    // A different format from drive A:, so a layout carried over from the first make would send
    // the second one to the wrong sectors.
    FormatImage(imageB, 720);
    dos::MachineConfig machine;
    machine.driveA = image;
    machine.driveB = imageB;
    user.Press(MakeA).Press(MakeB).Then([] {
        // Runs after the second make and before Exit: the focus must be back on the button that
        // started the make, not on the first button.
        EXPECT_EQ(ScriptedUser::FocusedControl(), GetDlgItem(ScriptedUser::DialogWindow(), MakeB));
    }).Press(Exit);
    RunKestrin(user, machine);

    EXPECT_EQ(user.TextsOf("Instructions").size(), 2u);
    int loading = 0;
    for (const GaugePosition& p : user.Gauge()) loading += p.caption == "Loading Data";
    // The images are loaded by the first make and kept for the session, so the caption appears
    // once for two finished disks.
    EXPECT_EQ(loading, 1);
    EXPECT_EQ(Name11(RootEntry(ReadBytes(imageB), 1)), "BIOSTESTSYS");
}

// ---- Diskettes that are refused -----------------------------------------------------------

struct RefusedCase {
    const char* name;
    // Builds the diskette at the given path before the dialog runs. An ASSERT that fails inside it
    // returns from the function alone, and the test goes on.
    std::function<void(const std::string& image)> prepare;
    std::string text;
};

// Puts a 1000-byte file on the diskette through its own FAT and root directory. The source file is
// left beside the image, and a second call for the same image overwrites it.
void CopyFileOnto(const std::string& image, const std::string& dosName) {
    std::string source = image + ".src";
    WriteBytes(source, Bytes(1000, 0x5A));
    ASSERT_EQ(RunCommand("mcopy -i " + Quoted(image) + " " + Quoted(source) + " ::" + dosName).exitCode, 0);
}

const RefusedCase RefusedCases[] = {
    {"AFile", [](const std::string& image) {
         FormatImage(image, 1440);
         CopyFileOnto(image, "OTHER.TXT");
     }, NotBlankText},
    {"ADeletedFile", [](const std::string& image) {
         FormatImage(image, 1440);
         CopyFileOnto(image, "OTHER.TXT");
         // Deleting only marks the directory entry and leaves its other bytes, so the root
         // directory is no longer blank although it lists no file.
         ASSERT_EQ(RunCommand("mdel -i " + Quoted(image) + " ::OTHER.TXT").exitCode, 0);
     }, NotBlankText},
    {"AFileAfterTheLabel", [](const std::string& image) {
         // A label alone is accepted, as ExistingLabelIsRenamedInPlace shows, so the refusal must
         // come from the entry that follows it.
         FormatImage(image, 1440, "-n LABEL");
         CopyFileOnto(image, "OTHER.TXT");
     }, NotBlankText},
    // The root directory cannot be addressed without heads: refused, never a division by zero.
    {"NoHeadsInTheParameterBlock", [](const std::string& image) {
         FormatImage(image, 1440);
         Bytes disk = ReadBytes(image);
         testdisk::StoreWord(&disk[testdisk::boot::HeadCount], 0);
         WriteBytes(image, disk);
     }, "Cannot read root directory (Error 0x01)\n\nEither reformat disk or use a different\ndisk."},
    {"OtherSectorSize", [](const std::string& image) { FormatImage(image, 1440, "-S 1024"); },
     "Disk sector size not equal to 512 bytes.\n\nEither reformat disk or use a different\ndisk."},
    // Damaged media: the drive's own status, never a crash and never a write.
    {"TooShortForABootSector", [](const std::string& image) { WriteBytes(image, Bytes(100, 0xF6)); },
     "Disk corrupt or unformatted:\nCannot read boot sector. (Error 0x04)\n\nEither reformat disk or use a "
     "different\ndisk."},
    {"CutOffBeforeTheRootDirectory", [](const std::string& image) {
         FormatImage(image, 1440);
         Bytes disk = ReadBytes(image);
         // Keeps sectors 0 to 7. The boot sector is still readable, but the root directory of this
         // format starts at sector 19, so the failure moves on to the second read.
         disk.resize(8 * 512);
         WriteBytes(image, disk);
     }, "Cannot read root directory (Error 0x04)\n\nEither reformat disk or use a different\ndisk."},
    // Beyond the drive's cylinders: the firmware refuses the call itself.
    {"RootDirectoryBeyondTheDisk", [](const std::string& image) {
         FormatImage(image, 1440);
         Bytes disk = ReadBytes(image);
         // The root directory follows the reserved sector and two FATs, which puts it at 1 + 2 *
         // 65535 = 131071 on a diskette of 2880 sectors.
         testdisk::StoreWord(&disk[testdisk::boot::SectorsPerFat], 0xFFFF);
         WriteBytes(image, disk);
     }, "Cannot read root directory (Error 0x01)\n\nEither reformat disk or use a different\ndisk."},
    {"NoSectorsPerTrack", [](const std::string& image) {
         FormatImage(image, 1440);
         Bytes disk = ReadBytes(image);
         // Sectors per track is the other divisor in turning a logical sector into cylinder, head
         // and sector, so zero must be refused just as a zero head count is.
         testdisk::StoreWord(&disk[testdisk::boot::SectorsPerTrack], 0);
         WriteBytes(image, disk);
     }, "Cannot read root directory (Error 0x01)\n\nEither reformat disk or use a different\ndisk."},
};

class Refused : public MakeDiskTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithOneMessageAndNothingWritten) {
    GetParam().prepare(image);
    // Read after the preparation, so the comparison is with the diskette as it was inserted,
    // damage included.
    const Bytes before = ReadBytes(image);
    MakeOnce();
    RunKestrin(user, image);
    ExpectRefused(before, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, Refused, testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeDiskTest, FinishedDiskIsRefusedOnASecondRun) {
    FormatImage(image, 1440);
    // MakeOnce adds another press of Make A: and then Exit, which gives two makes of the same
    // diskette in one session. The second finds the program file written by the first.
    user.Press(MakeA);
    MakeOnce();
    RunKestrin(user, image);
    ASSERT_EQ(user.Boxes().size(), 2u);
    EXPECT_EQ(user.Boxes()[0].caption, "Instructions");
    EXPECT_EQ(user.Boxes()[1], (ShownBox{"Error", NotBlankText, MB_OK}));
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
}

TEST_F(MakeDiskTest, FileBeyondTheFirstRootSectorIsNotSeen) {
    FormatImage(image, 1440);
    Bytes disk = ReadBytes(image);
    // Entry 16: the first of the second root-directory sector, an empty file.
    size_t entry16 = (testdisk::RootDirectoryStart(disk.data()) + 1) * 512;
    // A sector holds 512 / 32 = 16 entries, so entry 16 is at byte (19 + 1) * 512 = 10240. The
    // check reads only the first root sector, so the disk is made in spite of this file.
    std::memcpy(&disk[entry16], "HIDDEN  TXT", 11);
    WriteBytes(image, disk);
    MakeOnce();
    RunKestrin(user, image);
    EXPECT_EQ(user.TextsOf("Instructions").size(), 1u);
}

// ---- Conditions the user can fix: Retry boxes ---------------------------------------------

TEST_F(MakeDiskTest, EmptyDriveAsksUntilCancelledThenIdles) {
    int retries = 2;
    // The type is tested first, so only Retry boxes use up the counter: it answers Retry at 2 and
    // at 1 and Cancel at 0, which makes the three boxes expected below.
    user.Answering([&](const win::MessageBoxInfo& box) { return box.type == MB_RETRYCANCEL && retries-- > 0 ? IDRETRY : IDCANCEL; });
    user.Press(MakeA).Then([] {
        EXPECT_TRUE(ScriptedUser::Control(MakeA).enabled);
        EXPECT_TRUE(ScriptedUser::Control(Exit).enabled);
        EXPECT_EQ(ScriptedUser::FocusedControl(), GetDlgItem(ScriptedUser::DialogWindow(), MakeA));
    }).Press(Exit);
    RunKestrin(user, image);  // no image file: the drive is empty

    std::vector<ShownBox> expected(3, ShownBox{"Error", EmptyDriveText, MB_RETRYCANCEL});
    EXPECT_EQ(user.Boxes(), expected);
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
    EXPECT_TRUE(user.ScriptDone());
}

TEST_F(MakeDiskTest, DiskInsertedAtTheRetryBoxIsMade) {
    user.Answering([&](const win::MessageBoxInfo& box) {
        if (box.type != MB_RETRYCANCEL) return IDOK;
        // The diskette appears at the path the drive already uses while the box is open, so Retry
        // must look at the drive again and not reuse the earlier result.
        FormatImage(image, 1440);
        return IDRETRY;
    });
    MakeOnce();
    RunKestrin(user, image);
    ASSERT_EQ(user.Boxes().size(), 2u);
    EXPECT_EQ(user.Boxes()[0].text, EmptyDriveText);
    EXPECT_EQ(user.Boxes()[1].caption, "Instructions");
}

TEST_F(MakeDiskTest, WriteProtectedDiskCancelledIsLeftAlone) {
    FormatImage(image, 1440);
    // Taking write permission from the image file plays the part of the write-protect tab.
    chmod(image.c_str(), 0444);
    const Bytes before = ReadBytes(image);
    MakeOnce();
    RunKestrin(user, image);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", WriteProtectedText, MB_RETRYCANCEL}));
    EXPECT_EQ(ReadBytes(image), before);
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
}

TEST_F(MakeDiskTest, WriteProtectionRemovedAtTheRetryBoxGoesOn) {
    FormatImage(image, 1440);
    chmod(image.c_str(), 0444);
    int asked = 0;
    user.Answering([&](const win::MessageBoxInfo& box) {
        if (box.type != MB_RETRYCANCEL) return IDOK;
        // Retries that do not count as attempts: the box comes back while the tab is set.
        if (++asked == 4) chmod(image.c_str(), 0644);
        return IDRETRY;
    });
    MakeOnce();
    RunKestrin(user, image);
    // Four Retry boxes, the tab being cleared at the fourth, and then Instructions. Other drive
    // errors give up after three attempts, so a limit counting these retries would end before the
    // fourth box.
    ASSERT_EQ(user.Boxes().size(), 5u);
    EXPECT_EQ(user.Boxes()[3].text, WriteProtectedText);
    EXPECT_EQ(user.Boxes()[4].caption, "Instructions");
}

// ---- Failures of the drive and of the machine ---------------------------------------------

struct DriveFailureCase {
    const char* name;
    std::function<void(testsupport::FailingDrive&)> fail;
    std::string text;
    // Total reads of the sector over the whole run. Each sector listed fails from its first read,
    // so 3 is the number of attempts made before giving up.
    int readsOfFailingSector;  // 0: not looked at
    uint32_t failingSector;
};

// Logical sectors of a 1.44 MB diskette: 0 is the boot sector, 19 the root directory, and the file
// starts at 33, so 33 + 7 is its eighth sector. The boot sector fails with 0x04 because not ready,
// 0x80, at that read would bring a Retry box instead.
const DriveFailureCase DriveFailures[] = {
    {"Reset", [](auto& d) { d.FailReset(0x80); }, "Unable to reset drive A: (Error 0x80)", 0, 0},
    {"BootSectorRead", [](auto& d) { d.FailRead(0, 0x04); },
     "Disk corrupt or unformatted:\nCannot read boot sector. (Error 0x04)\n\nEither reformat disk or use a "
     "different\ndisk.",
     3, 0},
    {"RootRead", [](auto& d) { d.FailRead(19, 0x10); },
     "Cannot read root directory (Error 0x10)\n\nEither reformat disk or use a different\ndisk.", 3, 19},
    {"FileReadBack", [](auto& d) { d.FailRead(33 + 7, 0x04); }, "Verification failed.\n\nCannot read file BIOSTEST.SYS.",
     3, 40},
};

class DriveFailure : public MakeDiskTest, public testing::WithParamInterface<DriveFailureCase> {};

TEST_P(DriveFailure, EndsInItsMessageAfterAtMostThreeAttempts) {
    FormatImage(image, 1440);
    testsupport::FailingDrive* drive = nullptr;
    MakeOnce();
    RunKestrin(user, image, [&] {
        auto failing = std::make_unique<testsupport::FailingDrive>(image);
        GetParam().fail(*failing);
        // The pointer must be taken before the move, which leaves the unique_ptr empty. The drive
        // table owns the drive from then on, and the read count below relies on it still being
        // attached after the run.
        drive = failing.get();
        dos::Drives().Attach(0, std::move(failing));
    });
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", GetParam().text, MB_OK}));
    if (GetParam().readsOfFailingSector)
        EXPECT_EQ(drive->ReadsOf(GetParam().failingSector), GetParam().readsOfFailingSector);
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
}

INSTANTIATE_TEST_SUITE_P(Drive, DriveFailure, testing::ValuesIn(DriveFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeDiskTest, SystemThatForbidsLabelCreationIsNamed) {
    FormatImage(image, 1440);
    dos::MachineConfig machine;
    machine.driveA = image;
    machine.labelCreateForbidden = true;
    MakeOnce();
    RunKestrin(user, machine);
    ASSERT_EQ(user.Boxes().size(), 1u);
    // A label that DOS refuses to create gets this text without an error code; one whose sector
    // cannot be written gets the ordinary message with its code.
    EXPECT_EQ(user.Boxes()[0].text,
              "Unable to write volume label.\n\nKestrin does not run under Windows NT.\n\n"
              "If this is not Windows NT, then either reformat\ndisk or use a different disk.");
}

// ---- Verification -------------------------------------------------------------------------

struct CorruptionCase {
    const char* name;
    uint32_t sector;  // on a 1.44 MB diskette: root at 19, data (cluster 2) at 33
    size_t offset;
    std::string text;
    std::optional<uint8_t> value = {};  // written there; the default spoils the byte
};

// Each text names the comparison that must catch the damage. Entry 0 is the label, so offsets from
// 32 on fall in the program's entry. Sector 33 + 32 at offset 511 is the very last byte of the
// 33-sector file, which catches a comparison that stops early.
const CorruptionCase Corruptions[] = {
    {"BootSector", 0, 0x100, "Verification failed.\n\nBoot sector is corrupt."},
    {"Label", 19, 0, "Verification failed.\n\nVolume label is corrupt."},
    // An archive bit where the volume-label bit was.
    {"LabelAttribute", 19, testdisk::dirent::Attribute, "Verification failed.\n\nVolume label is corrupt.", 0x20},
    {"DirectoryEntrySize", 19, 32 + testdisk::dirent::FileSize, "Verification failed.\n\nDirectory entry for BIOSTEST.SYS is corrupt."},
    {"DirectoryEntryName", 19, 32 + 3, "Verification failed.\n\nDirectory entry for BIOSTEST.SYS is corrupt."},
    {"FileFirstSector", 33, 0, "Verification failed.\n\nFile BIOSTEST.SYS is corrupt."},
    {"FileLastSector", 33 + 32, 511, "Verification failed.\n\nFile BIOSTEST.SYS is corrupt."},
};

class Corruption : public MakeDiskTest, public testing::WithParamInterface<CorruptionCase> {};

TEST_P(Corruption, IsCaughtByTheReadBack) {
    FormatImage(image, 1440);
    MakeOnce();
    RunKestrin(user, image, [&] {
        auto drive = std::make_unique<TappedDrive>(image);
        // The damage is done as the sector is written and no error is reported, so only reading
        // the sector back can reveal it.
        drive->CorruptWrites(GetParam().sector, GetParam().offset, GetParam().value);
        dos::Drives().Attach(0, std::move(drive));
    });
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", GetParam().text, MB_OK}));
    EXPECT_EQ(user.Gauge().back(), (GaugePosition{"", 0}));
}

INSTANTIATE_TEST_SUITE_P(Writes, Corruption, testing::ValuesIn(Corruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// DOS may hand back the name in another case; the read-back compares it ignoring case.
TEST_F(MakeDiskTest, ProgramEntryNameIsComparedIgnoringCase) {
    FormatImage(image, 1440);
    MakeOnce();
    // The hook is global and would otherwise stay in place for later tests; the destructor clears
    // it however the test body is left.
    struct Unhook {
        ~Unhook() { AfterFirmwareRead() = nullptr; }
    } unhook;
    // The root sector of a 1.44 MB diskette, logical 19: cylinder 0, head 1, sector 2.
    AfterFirmwareRead() = [](const firmware::BiosRegs& call, uint8_t* buffer) {
        // With 18 sectors per track, 19 / 18 gives head 1 and remainder 1, and sectors are
        // numbered from 1, hence sector 2. Other reads pass through unchanged.
        if (call.ch != 0 || call.dh != 1 || call.cl != 2) return;
        // Skips entry 0, the label. At the check before the make this entry is still all zeros,
        // which tolower leaves as they are, so the diskette still counts as blank.
        uint8_t* name = buffer + testdisk::dirent::Size;
        for (size_t i = 0; i < 11; ++i) name[i] = uint8_t(std::tolower(name[i]));
    };
    RunKestrin(user, image);
    EXPECT_TRUE(user.TextsOf("Error").empty());
    EXPECT_EQ(user.TextsOf("Instructions").size(), 1u);
}

// ---- The embedded images ------------------------------------------------------------------

struct ImageCase {
    const char* name;
    int id;
    std::optional<size_t> size;  // nullopt: the resource is missing
    std::string text;            // empty: the make succeeds
};

// The program may have 1 to 0x7400 bytes, that is 29696 or 58 sectors, and both sides of the upper
// limit are tried. The loader must be exactly one sector of 512. A missing resource gives the same
// message as a wrong size.
const ImageCase ImageCases[] = {
    {"ProgramEmpty", TestProgramImageId, 0, "Invalid size for file BIOSTEST.SYS"},
    {"ProgramMissing", TestProgramImageId, std::nullopt, "Invalid size for file BIOSTEST.SYS"},
    {"ProgramOneByteTooLarge", TestProgramImageId, 0x7401, "Invalid size for file BIOSTEST.SYS"},
    {"ProgramLargestAllowed", TestProgramImageId, 0x7400, ""},
    {"LoaderShort", LoaderImageId, 511, "Invalid size for file TESTLDR.BIN"},
    {"LoaderLong", LoaderImageId, 513, "Invalid size for file TESTLDR.BIN"},
    {"LoaderMissing", LoaderImageId, std::nullopt, "Invalid size for file TESTLDR.BIN"},
};

class EmbeddedImage : public MakeDiskTest, public testing::WithParamInterface<ImageCase> {
protected:
    void SetUp() override {
        MakeDiskTest::SetUp();
        for (int id : {TestProgramImageId, LoaderImageId}) {
            // The span refers to the resource's own storage, which the test is about to replace or
            // remove, so the bytes are copied.
            std::span<const uint8_t> saved = win::Resources().FindData(ImageType, id)->bytes;
            saved_[id].assign(saved.begin(), saved.end());
        }
    }
    void TearDown() override {
        // Resources are shared by the whole program. Both images are put back whichever one the
        // case changed, and adding also restores one that was removed.
        for (auto& [id, bytes] : saved_) win::Resources().AddData(ImageType, id, bytes);
    }
    std::map<int, Bytes> saved_;
};

TEST_P(EmbeddedImage, SizeIsCheckedBeforeAnythingHappens) {
    const ImageCase& c = GetParam();
    // Tests whether a size is given, not whether it is zero: ProgramEmpty has size 0 and still
    // installs an empty resource.
    if (c.size) {
        Bytes bytes = saved_[c.id];
        // Cuts the real image or pads it with 0x90 up to the wanted size.
        bytes.resize(*c.size, 0x90);
        win::Resources().AddData(ImageType, c.id, bytes);
    } else {
        win::Resources().RemoveData(ImageType, c.id);
    }
    FormatImage(image, 1440);
    const Bytes before = ReadBytes(image);
    // A running total that other tests may already have raised, so only its change over this run
    // matters.
    const size_t freedLocked = win::BlocksFreedWhileLocked();
    MakeOnce();
    RunKestrin(user, image);

    // Refused or made, no image is still locked when the dialog frees it.
    EXPECT_EQ(win::BlocksFreedWhileLocked(), freedLocked) << "an image freed while still locked";
    ASSERT_EQ(user.Boxes().size(), 1u);
    if (c.text.empty()) {
        EXPECT_EQ(user.Boxes()[0].caption, "Instructions");
        return;
    }
    EXPECT_EQ(user.Boxes()[0], (ShownBox{"Error", c.text, MB_OK}));
    EXPECT_EQ(ReadBytes(image), before);
    // A bad image ends the application instead of returning to idle, so the scripted Exit is never
    // used and no dialog window remains.
    EXPECT_FALSE(user.ScriptDone()) << "the application should have closed after the message";
    EXPECT_EQ(ScriptedUser::DialogWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resources, EmbeddedImage, testing::ValuesIn(ImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin_test
