// Start-up checks, the choice of the step to run, the step itself and the label written back.
#include "biostest/bios_services.h"
#include "biostest/clock.h"
#include "biostest/console.h"
#include "biostest/firmware_door.h"
#include "biostest/steps.h"
#include "testdisk/layout.h"
#include "testdisk/test_loader.h"

namespace biostest {
namespace {

using testdisk::LoadWord;
using testdisk::SectorSize;
namespace boot = testdisk::boot;

uint8_t bootSector[SectorSize];
uint8_t rootSector[SectorSize];
int labelEntry;
uint32_t rootStart;

constexpr uint8_t NoStatus = 0;
constexpr char WriteFailed[] = "Unable to write to disk.";
constexpr char BootSectorCorrupt[] = "Boot sector corrupt.  IT MAY HAVE A VIRUS!";

enum class Transfer { Read, Write };

// The boot-sector buffer's geometry addresses the sector; one firmware call, no retry.
DiskResult TransferSector(Transfer direction, uint32_t logical, uint8_t* buffer) {
    testdisk::Chs at;
    if (!testdisk::LogicalToChs(logical, LoadWord(bootSector + boot::SectorsPerTrack),
                                LoadWord(bootSector + boot::HeadCount), at))
        return {false, firmware::disk_status::SectorNotFound};
    return direction == Transfer::Read ? ReadDiskSector(at, buffer) : WriteDiskSector(at, buffer);
}

DiskResult ReadSector(uint32_t logical, uint8_t* buffer) { return TransferSector(Transfer::Read, logical, buffer); }
DiskResult WriteSector(uint32_t logical, uint8_t* buffer) { return TransferSector(Transfer::Write, logical, buffer); }

[[noreturn]] void DiskErrorExit(const char* message, uint8_t status) {
    SetStatus("");
    PutText("\r\n        ");
    PutText(message);
    if (status != NoStatus) {
        PutText(" (Error 0x");
        PutHexByte(status);
        PutText(")");
    }
    EndOfRun();
}

[[noreturn]] void NotTestDiskExit() {
    SetStatus("");
    PutText("\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n");
    ReadKeyCharacter();
    ReturnToLoader();
}

void ExitOnFailure(const DiskResult& result, const char* message) {
    if (!result.ok) DiskErrorExit(message, result.status);
}

bool SameDate(const BcdDate& a, const BcdDate& b) {
    return a.century == b.century && a.year == b.year && a.month == b.month && a.day == b.day;
}

// A date and time that belong together, also when midnight passes between the reads.
Moment ReadPresentMoment() {
    BcdDate first = ReadClockDate();
    BcdTime time = ReadClockTime();
    BcdDate second = ReadClockDate();
    if (!SameDate(first, second)) time = ReadClockTime();
    return {second, time};
}

uint8_t ChooseStep(testdisk::StateLabel label) {
    uint8_t stage = label.StageCode();
    if (stage < '0' || stage > '9') return stage;
    Moment now = ReadPresentMoment();
    Moment savedEnd{UnpackDate(label.SavedDate()), UnpackTime(label.SavedTime())};
    if (DecideRerun(savedEnd, now) == RerunDecision::NewRun) return testdisk::stage::RolloverTest;
    char answer = AskYesNo(
        "\r\n        It appears that you just tested the BIOS of this machine.\r\n"
        "        Do you wish to run the test again?");
    return answer == 'Y' ? testdisk::stage::RolloverTest : testdisk::stage::Halt;
}

void EvaluateRunning2000() { EvaluationStep(DateClass::Year2000); }
void EvaluateRunning1900() { EvaluationStep(DateClass::Year1900); }
void EvaluateRunningOther() { EvaluationStep(DateClass::Other); }

// Indexed by StageCode - 'A'.
void (*const StepTable[4])() = {CenturyRolloverTest, EvaluateRunning2000, EvaluateRunning1900, EvaluateRunningOther};

void ReadDisketteState() {
    SetStatus("Getting drive parameters");
    DriveParameters drive = GetDriveParameters();
    ExitOnFailure(drive.result, "Unable to get drive parameters.");
    testdisk::StoreWord(bootSector + boot::SectorsPerTrack, drive.sectorsPerTrack);
    testdisk::StoreWord(bootSector + boot::HeadCount, drive.heads);

    SetStatus("Reading boot sector");
    ExitOnFailure(ReadSector(0, bootSector), "Unable to read boot sector.");
    if (!testdisk::BootLabelHasStem(bootSector)) NotTestDiskExit();
    if (!testdisk::HoldsTestLoader(bootSector)) DiskErrorExit(BootSectorCorrupt, NoStatus);
    rootStart = testdisk::RootDirectoryStart(bootSector);

    SetStatus("Reading root directory");
    ExitOnFailure(ReadSector(rootStart, rootSector), "Unable to read root directory.");
    SetStatus("Searching root directory");
    labelEntry = testdisk::FindStateLabel(rootSector);
    if (labelEntry < 0) DiskErrorExit("Unable to find volume label.", NoStatus);
    if (!CurrentLabel().HasStem()) NotTestDiskExit();
}

bool IsStepLetter(uint8_t action) { return action >= 'A' && action <= 'D'; }
bool IsCapitalLetter(uint8_t code) { return code >= 'A' && code <= 'Z'; }

}  // namespace

testdisk::StateLabel CurrentLabel() { return testdisk::StateLabel(testdisk::DirectoryEntry(rootSector, size_t(labelEntry))); }

}  // namespace biostest

using namespace biostest;

extern "C" [[noreturn]] void BiosTestMain() {
    ReadDisketteState();
    testdisk::StateLabel label = CurrentLabel();
    uint8_t action = ChooseStep(label);
    if (action == testdisk::stage::Halt) EndOfRun();
    if (!IsStepLetter(action)) NotTestDiskExit();

    SetStatus("Resetting test index");
    label.SetStageCode(testdisk::stage::RolloverTest);
    label.SetResultCode(testdisk::result::NotEvaluated);
    label.SetLeapCode(testdisk::leap::NotRun);
    ExitOnFailure(WriteSector(rootStart, rootSector), WriteFailed);

    ClearScreen(ScreenAttribute);
    SetStatus("Selecting test");
    StepTable[action - 'A']();

    SetStatus("Finished test");
    SetStatus("Updating diskette");
    DiskResult written = WriteSector(rootStart, rootSector);
    if (!written.ok) {
        // Only step 'A' leaves the clock on test time; the evaluation has already restored it.
        if (action == testdisk::stage::RolloverTest) RestoreClock();
        DiskErrorExit(WriteFailed, written.status);
    }
    if (IsCapitalLetter(label.StageCode())) WarmReboot();
    SetStatus("");
    EndOfRun();
}
