// The make-disk procedure: check the blank diskette, write label, boot sector and test
// program, read everything back, and tell the progress at each point of its table.
#include "maker/make_disk.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

#include "maker/disk_access.h"
#include "platform/dos/fat12_volume.h"
#include "platform/dos/file_output.h"
#include "platform/dos/machine.h"
#include "platform/firmware/bios_regs.h"
#include <windows.h>
#include "testdisk/layout.h"

namespace {

using testdisk::SectorSize;
namespace boot = testdisk::boot;
namespace dirent = testdisk::dirent;

// Includes the first try: an operation that keeps failing is called three times, not once and then
// three times more.
constexpr int AttemptsPerSectorOperation = 3;
constexpr uint16_t LabelCreateDenied = dos::error::AccessDenied;  // Windows NT

// These texts are filled in by wsprintf or wvsprintf, which are not told the size of the buffer,
// so every text here that goes through them must fit MessageSize with its arguments in place. The
// order of the arguments is set by the calls to Fail and must change together with the text.
constexpr char ResetFailedText[] = "Unable to reset drive %c: (Error 0x%02.2X)";
// Attempt supplies the drive letter twice, once for each %c.
constexpr char DriveEmptyText[] =
    "Drive %c: appears to be empty.\n\nEither press \"Cancel\" to abort or insert\n"
    "a blank, formatted disk into drive %c:,\nthen press \"Retry\" to continue.";
constexpr char BootReadFailedText[] =
    "Disk corrupt or unformatted:\nCannot read boot sector. (Error 0x%02.2X)\n\n"
    "Either reformat disk or use a different\ndisk.";
constexpr char SectorSizeText[] =
    "Disk sector size not equal to %d bytes.\n\nEither reformat disk or use a different\ndisk.";
constexpr char RootReadFailedText[] =
    "Cannot read root directory (Error 0x%02.2X)\n\nEither reformat disk or use a different\ndisk.";
constexpr char NotBlankText[] =
    "Disk contains one or more active or\ndeleted files.\n\nEither reformat disk or use a different\ndisk.";
// The %s takes a text from DisketteFaultTexts, which therefore starts in lower case and leaves the
// full stop to this format.
constexpr char NotADisketteText[] =
    "Disk is not a diskette of a standard format:\n%s.\n\nEither reformat disk or use a different\ndisk.";
constexpr char LabelClaimsSpaceText[] =
    "The disk's volume label claims disk space\n(a start cluster or the directory bit).\n\n"
    "Either reformat disk or use a different\ndisk.";
constexpr char SpaceInUseText[] =
    "Disk space that the new file would take\nholds a file that the FAT does not record.\n\n"
    "Either reformat disk or use a different\ndisk.";
// Names no drive: the two letters that Attempt passes go unused, as a format ignores surplus
// arguments. A prompt text may use up to two %c and nothing else.
constexpr char WriteProtectedText[] =
    "The disk is write protected.\n\nEither press \"Cancel\" to abort or unprotect\n"
    "the disk, then press \"Retry\" to continue.";
constexpr char BootWriteFailedText[] =
    "Unable to write boot sector. (Error 0x%02.2X)\n\nEither reformat disk or use a different\ndisk.";
constexpr char WindowsNtLabelText[] =
    "Unable to write volume label.\n\nKestrin does not run under Windows NT.\n\n"
    "If this is not Windows NT, then either reformat\ndisk or use a different disk.";
constexpr char LabelFailedText[] =
    "Unable to write volume label. (Error 0x%02.2X)\n\nEither reformat disk or use a different\ndisk.";
constexpr char OpenFailedText[] = "Cannot open file %s\n\nEither reformat disk or use a different\ndisk.";
constexpr char WriteFailedText[] = "Cannot write file %s\n\nEither reformat disk or use a different\ndisk.";
constexpr char VerifyResetFailedText[] = "Verification failed.\n\nUnable to reset drive %c: (Error 0x%02.2X)";
constexpr char VerifyBootReadFailedText[] = "Verification failed.\n\nCannot read boot sector. (Error 0x%02.2X)";
constexpr char VerifyBootCorruptText[] = "Verification failed.\n\nBoot sector is corrupt.";
constexpr char VerifyRootReadFailedText[] = "Verification failed.\n\nCannot read root directory (Error 0x%02.2X)";
constexpr char VerifyLabelCorruptText[] = "Verification failed.\n\nVolume label is corrupt.";
constexpr char VerifyEntryCorruptText[] = "Verification failed.\n\nDirectory entry for %s is corrupt.";
constexpr char VerifyFileReadFailedText[] = "Verification failed.\n\nCannot read file %s.";
constexpr char VerifyFileCorruptText[] = "Verification failed.\n\nFile %s is corrupt.";
// Handed to the prompts as it stands, without passing through the message buffer or a format.
constexpr char ReadyText[] =
    "The BIOS Test Disk is now ready for use.  In order\nto test a system's BIOS, insert the BIOS Test Disk in\n"
    "the system's A: drive, then reboot the system from\nthat drive and follow the instructions displayed on\n"
    "the screen.";

struct DisketteFaultText {
    testdisk::DisketteFault fault;
    const char* text;
};
// One row for each fault that can be shown. A fault without a row would leave its line in the box
// empty but for the full stop.
constexpr DisketteFaultText DisketteFaultTexts[] = {
    {testdisk::DisketteFault::Size, "its size is that of no diskette"},
    {testdisk::DisketteFault::NoParameterBlock, "its boot sector has no FAT\nparameter block"},
    {testdisk::DisketteFault::SectorSize, "its sectors are not 512 bytes"},
    {testdisk::DisketteFault::MediaByte, "its media byte is that of no diskette"},
    {testdisk::DisketteFault::Layout, "its FATs, root directory and clusters\nmake no FAT12 volume"},
    {testdisk::DisketteFault::VolumeSize, "its volume is not the size of the disk"},
    {testdisk::DisketteFault::Geometry, "its sectors per track or heads are\nnot those of its size"},
};

const char* FaultText(testdisk::DisketteFault fault) {
    for (const DisketteFaultText& t : DisketteFaultTexts)
        if (t.fault == fault) return t.text;
    // An empty text rather than null, because the result is used for a %s.
    return "";
}

// The points at which the make tells its progress, in order; the gauge's total is their count.
enum class Point {
    BootSectorRead,
    // The last point before anything is written to the diskette.
    DiskChecked,
    // The boot sector has been written back unchanged, which shows that the diskette accepts
    // writes.
    ProbeWritten,
    LabelWritten,
    BootSectorWritten,
    // Reached only once the file is closed without error, not when its last byte is handed over.
    ProgramWritten,
    // Told before the first check, so that the caption changes as verification starts.
    VerifyBegun,
    BootSectorVerified,
    DirectoryVerified,
    // Told by Run after the make has been ended, not by Verify.
    Verified,
};
struct ProgressPoint {
    Point point;
    const char* caption;  // null: the caption stays
};
// The step number is the row's position plus one: ProbeWritten is the third row and is told as
// step 3 of 10. Its caption then stays through ProgramWritten, since the rows between have none.
// Rows must stand in the order the make reaches them, or the gauge would jump back.
constexpr ProgressPoint ProgressPoints[] = {
    {Point::BootSectorRead, nullptr},
    {Point::DiskChecked, nullptr},
    {Point::ProbeWritten, "Initializing Disk"},
    {Point::LabelWritten, nullptr},
    {Point::BootSectorWritten, nullptr},
    {Point::ProgramWritten, nullptr},
    {Point::VerifyBegun, "Verifying Disk"},
    {Point::BootSectorVerified, nullptr},
    {Point::DirectoryVerified, nullptr},
    {Point::Verified, "Verification Complete"},
};
// Taken from the table, so a new row changes the gauge's total by itself. A new Point without a
// row would be passed over silently by Reached.
constexpr int ProgressPointCount = int(std::size(ProgressPoints));

// A condition the user can fix at the drive, offered as a Retry box.
struct RetryPrompt {
    // The one status that brings up the box; any other failure counts as an attempt.
    uint8_t firmwareStatus;
    const char* text;
};

// Everything one run works on; it lives for that run only.
struct MakeRun {
    // Must be an upper-case letter, as the drive number is worked out as letter - 'A'.
    char letter;
    // Shared by failures and Retry boxes. The prompts get a pointer to it, and the next message
    // overwrites the text.
    char message[MessageSize];
    DriveGeometry geometry;
    // Set by Check and used again by Verify to find the same directory sector.
    uint32_t RootSector;
    uint32_t DataStartSector;
    // The diskette's own boot sector until the make has written the new one, from which
    // BuildBootSector works. Verify then reuses the buffer for what it reads back.
    uint8_t bootAsRead[SectorSize];
    // Kept from Write so that Verify can compare the diskette with it and take the layout from it.
    uint8_t bootAsMade[SectorSize];
    // The first sector of the root directory only, read once before the make writes and again
    // afterwards.
    uint8_t directory[SectorSize];
    uint8_t data[SectorSize];
    char path[128];
    // Not null only while the file is open. PutBack relies on this to know whether there is
    // something to close.
    crt::File* file;
    MakeOutcome outcome;  // why the steps stopped
};

// "BIOSTEST" "SYS" from a directory entry's name fields; a field is cut at its first space
// only when its last byte is a space.
void EntryFileName(const uint8_t* entry, char (&name)[13]) {
    // The longest name takes 8 + 1 + 3 = 12 characters, so the last of the 13 bytes stays zero and
    // ends the string.
    std::memset(name, 0, sizeof name);
    size_t n = 0;
    auto appendField = [&](const uint8_t* field, size_t width) {
        size_t length = width;
        // The space in the last byte guarantees that the inner loop stops within the field. "BIOS"
        // padded to eight gives length 4; "AB CDEFG" has no space at its end and is kept whole.
        if (field[width - 1] == ' ')
            for (length = 0; field[length] != ' '; ++length) {}
        for (size_t i = 0; i < length; ++i) name[n++] = char(field[i]);
    };
    appendField(entry + dirent::Name, 8);
    // The dot is added even when the extension is blank, so such an entry reads as "NAME." and
    // does not match "NAME".
    name[n++] = '.';
    appendField(entry + dirent::Extension, 3);
}

// Folds only the ASCII letters, whatever the locale.
bool EqualIgnoringCase(const char* a, const char* b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b)) return false;
    // At least one string has ended here. They are equal only if both have, so "AB" does not match
    // "ABC".
    return *a == *b;
}

// Expects the label in entry 0 and compares all 11 name bytes, padded with spaces and without a
// NUL as the directory stores them. InitialLabel must therefore be at most 11 characters. Other
// attribute bits beside the label bit are not looked at.
bool LabelVerified(const uint8_t* directory) {
    char expected[11];
    std::memset(expected, ' ', sizeof expected);
    std::memcpy(expected, testdisk::InitialLabel, sizeof testdisk::InitialLabel - 1);
    const uint8_t* entry = testdisk::DirectoryEntry(directory, 0);
    return std::memcmp(entry + dirent::Name, expected, sizeof expected) == 0 &&
           (entry[dirent::Attribute] & testdisk::AttributeVolumeLabel);
}

// Expects the program in entry 1, directly after the label. The start cluster is not judged here;
// VerifyFileContents uses it to find the data.
bool ProgramEntryVerified(const uint8_t* directory, int32_t size) {
    const uint8_t* entry = testdisk::DirectoryEntry(directory, 1);
    char name[13];
    EntryFileName(entry, name);
    return EqualIgnoringCase(name, testdisk::ProgramFileName) &&
           testdisk::LoadDword(entry + dirent::FileSize) == uint32_t(size);
}

// The file's data as one run of sectors from its first cluster; the FAT is not followed.
uint32_t FirstFileSector(uint32_t dataStart, const uint8_t* bootSector, const uint8_t* entry) {
    // FAT numbers its data clusters from 2. With data from sector 33 and one sector per cluster,
    // cluster 2 is sector 33 and cluster 5 is sector 36.
    uint16_t cluster = testdisk::LoadWord(entry + dirent::FirstCluster);
    return dataStart + uint16_t(bootSector[boot::SectorsPerCluster] * uint16_t(cluster - 2));
}

// ---- The procedure ----------------------------------------------------------------------

// The steps of one run between BeginMake and EndMake. Each step returns false when the make
// stops, with the run's outcome set.
class MakeSteps {
public:
    // Keeps references only, so images, prompts and run must outlive this object.
    MakeSteps(const MakeImages& images, MakePrompts& prompts, MakeRun& run)
        : images_(images), prompts_(prompts), run_(run) {}

    MakeOutcome Run();

private:
    bool Check();
    bool CheckSpace();
    bool Write();
    bool Verify();
    bool VerifyFileContents();

    void Reached(Point point);
    // Formats the text into the run's message and tells it as the make's failure.
    bool Fail(const char* format, ...);
    bool Abort();
    // Takes back what the make wrote, its open file closed first.
    void PutBack();
    // Calls the operation at most three times; a status the prompt names asks the user
    // instead, and those answers do not count as attempts.
    template <class Operation>
    DiskResult Attempt(Operation operation, const RetryPrompt* prompt, bool& aborted);
    // For operations without a Retry box. Only a prompt can set aborted, so the flag can be
    // dropped here.
    template <class Operation>
    DiskResult Attempt(Operation operation) {
        bool aborted = false;
        return Attempt(operation, nullptr, aborted);
    }
    // Uses the geometry as it is at the moment of the call, so reads after Check has filled it in
    // map sectors by the diskette's real layout.
    DiskResult ReadSector(uint32_t sector, uint8_t* buffer) {
        return ReadLogicalSector(run_.geometry, sector, buffer);
    }
    DiskResult WriteSector(uint32_t sector, const uint8_t* buffer) {
        return WriteLogicalSector(run_.geometry, sector, buffer);
    }

    const MakeImages& images_;
    MakePrompts& prompts_;
    MakeRun& run_;
};

// Takes both the step number and the caption from the point's row, and calls NextMakeStep for the
// drive before the prompts hear of the step.
void MakeSteps::Reached(Point point) {
    for (int n = 0; n < ProgressPointCount; ++n)
        if (ProgressPoints[n].point == point) {
            dos::NextMakeStep(run_.geometry.DriveNumber);
            prompts_.Progress(ProgressPoints[n].caption, n + 1, ProgressPointCount);
        }
}

// Always returns false, so a step can end with "return Fail(...)". The text is formatted first,
// while its arguments are still untouched; none of them may point into run_.message, which is
// being written.
bool MakeSteps::Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    wvsprintf(run_.message, format, arguments);
    va_end(arguments);
    // The diskette is as it was before the box is shown: a user told to use a different disk
    // may take it out at once.
    PutBack();
    prompts_.Failure(run_.message);
    run_.outcome = MakeOutcome::Failed;
    return false;
}

// Shows no box, as the user has just chosen to stop in one. It does not end the make either:
// MakeTestDisk does that. No file can be open at this point, because the last Retry box comes
// before the file is opened.
bool MakeSteps::Abort() {
    run_.outcome = MakeOutcome::Aborted;
    return false;
}

void MakeSteps::PutBack() {
    // Closing comes before EndMake, so no open file is left on the drive when its contents are put
    // back.
    if (run_.file) crt::Close(run_.file);
    run_.file = nullptr;
    dos::EndMake(uint8_t(run_.letter - 'A'), false);
}

// Returns the result of the last call. After a refused Retry that result is a failure too, so
// callers that pass a prompt must look at aborted first.
template <class Operation>
DiskResult MakeSteps::Attempt(Operation operation, const RetryPrompt* prompt, bool& aborted) {
    DiskResult result = DiskResult::Success();
    // The loop header does not count, as only the end of the body does. One "not ready" answered
    // with Retry and then three other errors make four calls but three attempts.
    for (int attempts = 0; attempts < AttemptsPerSectorOperation;) {
        result = operation();
        if (!result.Failed()) break;
        if (prompt && result.IsFirmwareStatus(prompt->firmwareStatus)) {
            wsprintf(run_.message, prompt->text, run_.letter, run_.letter);
            if (!prompts_.Retry(run_.message)) {
                aborted = true;
                return result;
            }
            continue;
        }
        ++attempts;
    }
    return result;
}

// The steps run in this order and the first false skips the rest; by then Fail or Abort has set
// run_.outcome. Check fills in the geometry, the root sector and the boot sector that Write and
// Verify depend on.
MakeOutcome MakeSteps::Run() {
    if (!Check() || !Write() || !Verify()) return run_.outcome;
    // Ends the make as a success before the user is told, so the diskette is already settled when
    // the box invites them to take it out.
    dos::EndMake(run_.geometry.DriveNumber, true);
    Reached(Point::Verified);
    prompts_.Ready(ReadyText);
    return MakeOutcome::Made;
}

// Nothing is written until the diskette has shown 512-byte sectors and an empty root.
bool MakeSteps::Check() {
    // {1, 1} maps sector 0 to cylinder 0, head 0, sector 1 whatever the diskette.
    run_.geometry = DriveGeometry{uint8_t(run_.letter - 'A'), 1, 1};
    if (DiskResult reset = ResetDrive(run_.geometry.DriveNumber); reset.Failed())
        return Fail(ResetFailedText, run_.letter, reset.ShownCode());

    const RetryPrompt empty{firmware::disk_status::NotReady, DriveEmptyText};
    bool aborted = false;
    DiskResult result = Attempt([&] { return ReadSector(0, run_.bootAsRead); }, &empty, aborted);
    // Must come before the test for failure: an aborted read has failed as well, and the user
    // would get a second box after pressing Cancel.
    if (aborted) return Abort();
    if (result.Failed()) return Fail(BootReadFailedText, result.ShownCode());
    Reached(Point::BootSectorRead);

    // Comes before the other fields are used, because every sector buffer of the run is SectorSize
    // bytes long.
    if (testdisk::LoadWord(run_.bootAsRead + boot::BytesPerSector) != SectorSize)
        return Fail(SectorSizeText, int(SectorSize));
    // From here logical sectors map to real positions. On a 1.44 MB diskette with 2 heads and 18
    // sectors per track, sector 19, where the root begins, is cylinder 0, head 1, sector 2.
    run_.geometry.HeadCount = testdisk::LoadWord(run_.bootAsRead + boot::HeadCount);
    run_.geometry.SectorsPerTrack = testdisk::LoadWord(run_.bootAsRead + boot::SectorsPerTrack);
    run_.RootSector = testdisk::RootDirectoryStart(run_.bootAsRead);

    if ((result = Attempt([&] { return ReadSector(run_.RootSector, run_.directory); })).Failed())
        return Fail(RootReadFailedText, result.ShownCode());
    // Tested before the format, so a diskette that holds files is reported as not blank whatever
    // else is wrong with it.
    if (!testdisk::IsBlankRootSector(run_.directory)) return Fail(NotBlankText);
    // A disk the test program and the report would not read as a diskette is not made.
    testdisk::DisketteFault fault = dos::MediumFault(run_.geometry.DriveNumber, run_.bootAsRead);
    if (fault != testdisk::DisketteFault::None) return Fail(NotADisketteText, FaultText(fault));
    // CheckSpace has already shown its message and set the outcome through Fail.
    if (!CheckSpace()) return false;
    Reached(Point::DiskChecked);
    return true;
}

// What is written must not land on what the volume already holds: a label that claims clusters,
// or a file in a later root sector whose clusters the FAT calls free.
bool MakeSteps::CheckSpace() {
    const uint8_t* label = testdisk::DirectoryEntry(run_.directory, 0);
    if ((label[dirent::Attribute] & testdisk::AttributeVolumeLabel) && testdisk::LabelClaimsSpace(label))
        return Fail(LabelClaimsSpaceText);
    // Asks about room for the test program's own size, so a larger program makes this check cover
    // more of the disk.
    if (dos::NewFileTakesUsedSpace(run_.geometry.DriveNumber, run_.bootAsRead, uint32_t(images_.testProgramSize)))
        return Fail(SpaceInUseText);
    return true;
}

// Writes in the order probe, label, boot sector, program file. Only the probe offers a Retry box;
// a write-protect error at a later write counts as an ordinary failure.
bool MakeSteps::Write() {
    // The boot sector as found, written back unchanged: a probe for the write-protect tab.
    const RetryPrompt writeProtected{firmware::disk_status::WriteProtected, WriteProtectedText};
    bool aborted = false;
    DiskResult result = Attempt([&] { return WriteSector(0, run_.bootAsRead); }, &writeProtected, aborted);
    if (aborted) return Abort();
    if (result.Failed()) return Fail(BootWriteFailedText, result.ShownCode());
    Reached(Point::ProbeWritten);

    result = WriteVolumeLabel(run_.geometry.DriveNumber, testdisk::InitialLabel);
    // Needs to stand before the general test, which would otherwise show the plain error text for
    // this case too.
    if (result.IsDosError(LabelCreateDenied)) return Fail(WindowsNtLabelText);
    if (result.Failed()) return Fail(LabelFailedText, result.ShownCode());
    Reached(Point::LabelWritten);

    // Reads bootAsRead as Check left it, so this must come before Verify reuses that buffer.
    testdisk::BuildBootSector(images_.loader, run_.bootAsRead, run_.bootAsMade);
    if ((result = Attempt([&] { return WriteSector(0, run_.bootAsMade); })).Failed())
        return Fail(BootWriteFailedText, result.ShownCode());
    Reached(Point::BootSectorWritten);

    std::memset(run_.path, 0, sizeof run_.path);
    wsprintf(run_.path, "%c:\\%s", run_.letter, testdisk::ProgramFileName);
    run_.file = crt::OpenForWrite(run_.path);
    if (!run_.file) return Fail(OpenFailedText, run_.path);
    // The count is cut to 16 bits, here and in VerifyFileContents, so the test program has to stay
    // below 65,536 bytes.
    size_t count = uint16_t(images_.testProgramSize);
    // A short write fails with the file still open; Fail closes it through PutBack.
    if (crt::Write(images_.testProgram, count, run_.file) != count) return Fail(WriteFailedText, run_.path);
    int closed = crt::Close(run_.file);
    // Cleared before the result is judged, so that a failed close does not lead PutBack to close
    // the same file again.
    run_.file = nullptr;
    if (closed != 0) return Fail(WriteFailedText, run_.path);
    Reached(Point::ProgramWritten);
    return true;
}

// Compares the diskette with what Write meant to leave there, from the boot sector to the
// directory to the file's data. Each stage relies on the one before: the layout is taken from a
// boot sector already found equal, and the start cluster from an entry whose name and size were
// right.
bool MakeSteps::Verify() {
    Reached(Point::VerifyBegun);
    if (DiskResult reset = ResetDrive(run_.geometry.DriveNumber); reset.Failed())
        return Fail(VerifyResetFailedText, run_.letter, reset.ShownCode());

    if (DiskResult read = Attempt([&] { return ReadSector(0, run_.bootAsRead); }); read.Failed())
        return Fail(VerifyBootReadFailedText, read.ShownCode());
    if (std::memcmp(run_.bootAsRead, run_.bootAsMade, SectorSize) != 0) return Fail(VerifyBootCorruptText);
    Reached(Point::BootSectorVerified);

    if (DiskResult read = Attempt([&] { return ReadSector(run_.RootSector, run_.directory); }); read.Failed())
        return Fail(VerifyRootReadFailedText, read.ShownCode());
    if (!LabelVerified(run_.directory)) return Fail(VerifyLabelCorruptText);
    if (!ProgramEntryVerified(run_.directory, images_.testProgramSize))
        return Fail(VerifyEntryCorruptText, testdisk::ProgramFileName);
    Reached(Point::DirectoryVerified);

    return VerifyFileContents();
}

bool MakeSteps::VerifyFileContents() {
    uint16_t rootEntries = testdisk::LoadWord(run_.bootAsMade + boot::RootEntries);
    // The data area follows the root directory. With 224 entries of 32 bytes the root takes 14
    // sectors, so a root at sector 19 puts the data at sector 33.
    run_.DataStartSector = run_.RootSector + testdisk::RootDirectorySectorsRoundedDown(rootEntries);
    uint32_t first = FirstFileSector(run_.DataStartSector, run_.bootAsMade,
                                     testdisk::DirectoryEntry(run_.directory, 1));
    int32_t size = images_.testProgramSize;
    // Rounds up to whole sectors: 1000 bytes give (1000 + 511) / 512 = 2. An empty program gives
    // 0, and the loop is skipped.
    int16_t sectors = int16_t((uint16_t(size) + SectorSize - 1) / SectorSize);
    for (int16_t k = 0; k < sectors; ++k) {
        if (Attempt([&] { return ReadSector(first + k, run_.data); }).Failed())
            return Fail(VerifyFileReadFailedText, testdisk::ProgramFileName);
        // The last sector is compared only as far as the file reaches, 1000 - 512 = 488 bytes in
        // that example, since what follows is not part of the program.
        size_t length = k + 1 < sectors ? SectorSize : size_t(size - int32_t(SectorSize) * k);
        if (std::memcmp(run_.data, images_.testProgram + size_t(SectorSize) * k, length) != 0)
            return Fail(VerifyFileCorruptText, testdisk::ProgramFileName);
    }
    return true;
}

}  // namespace

// Expects 'A' or 'B' in upper case. BeginMake comes before the first step, so that everything
// written later falls within the make and can be put back.
MakeOutcome MakeTestDisk(char letter, const MakeImages& images, MakePrompts& prompts) {
    // Zeroed as a whole, which leaves file null; a failure before the program file is opened then
    // has nothing to close.
    MakeRun run{};
    run.letter = letter;
    run.geometry.DriveNumber = uint8_t(letter - 'A');
    dos::BeginMake(run.geometry.DriveNumber);
    // By the time this returns, a success has ended the make in Run and a failure in PutBack.
    // After an abort, the call below is the first to end it.
    MakeOutcome outcome = MakeSteps(images, prompts, run).Run();
    // After success, failure and abort alike; the steps closed the file already.
    dos::EndMake(run.geometry.DriveNumber, false);
    return outcome;
}
