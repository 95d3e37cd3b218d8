// The make-disk procedure: check the blank diskette, write label, boot sector and test
// program, read everything back, and keep the gauge moving in tenths meanwhile.
#include <cstdarg>
#include <cstring>
#include <functional>

#include "maker/disk_access.h"
#include "maker/make_dlg.h"
#include "platform/dos/file_output.h"
#include "platform/dos/machine.h"
#include "platform/firmware/bios_regs.h"
#include "testdisk/layout.h"

namespace {

using testdisk::SectorSize;
namespace boot = testdisk::boot;
namespace dirent = testdisk::dirent;

constexpr int32_t MaxTestProgramSize = testdisk::MaxProgramSize;
constexpr int AttemptsPerSectorOperation = 3;
constexpr int16_t LastProgressStep = 10;
// A message box's text, as wsprintf writes it: 256 characters with the NUL.
constexpr size_t MessageSize = 256;
constexpr uint16_t LabelCreateDenied = 5;  // DOS "access denied": Windows NT

constexpr char ErrorCaption[] = "Error";
constexpr char InstructionsCaption[] = "Instructions";

constexpr char InvalidSizeText[] = "Invalid size for file %s";
constexpr char ResetFailedText[] = "Unable to reset drive %c: (Error 0x%02.2X)";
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
constexpr char ReadyText[] =
    "The BIOS Test Disk is now ready for use.  In order\nto test a system's BIOS, insert the BIOS Test Disk in\n"
    "the system's A: drive, then reboot the system from\nthat drive and follow the instructions displayed on\n"
    "the screen.";

enum class Outcome { Done, Failed, Aborted };

// A condition the user can fix at the drive, offered as a Retry box.
struct RetryPrompt {
    uint16_t status;
    const char* text;
};

// Everything one run works on; it lives for that run only.
struct MakeRun {
    char letter;
    char message[MessageSize];
    DriveGeometry geometry;
    uint32_t RootSector;
    uint32_t DataStartSector;
    uint8_t bootAsRead[SectorSize];
    uint8_t bootAsMade[SectorSize];
    uint8_t directory[SectorSize];
    uint8_t data[SectorSize];
    char path[128];
    crt::File* file;
};

// "BIOSTEST" "SYS" from a directory entry's name fields; a field is cut at its first space
// only when its last byte is a space.
void EntryFileName(const uint8_t* entry, char (&name)[13]) {
    std::memset(name, 0, sizeof name);
    size_t n = 0;
    auto appendField = [&](const uint8_t* field, size_t width) {
        size_t length = width;
        if (field[width - 1] == ' ')
            for (length = 0; field[length] != ' '; ++length) {}
        for (size_t i = 0; i < length; ++i) name[n++] = char(field[i]);
    };
    appendField(entry + dirent::Name, 8);
    name[n++] = '.';
    appendField(entry + dirent::Extension, 3);
}

bool EqualIgnoringCase(const char* a, const char* b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b)) return false;
    return *a == *b;
}

bool LabelVerified(const uint8_t* directory) {
    char expected[11];
    std::memset(expected, ' ', sizeof expected);
    std::memcpy(expected, testdisk::InitialLabel, sizeof testdisk::InitialLabel - 1);
    const uint8_t* entry = testdisk::DirectoryEntry(directory, 0);
    return std::memcmp(entry + dirent::Name, expected, sizeof expected) == 0 &&
           (entry[dirent::Attribute] & testdisk::AttributeVolumeLabel);
}

bool ProgramEntryVerified(const uint8_t* directory, int32_t size) {
    const uint8_t* entry = testdisk::DirectoryEntry(directory, 1);
    char name[13];
    EntryFileName(entry, name);
    return EqualIgnoringCase(name, testdisk::ProgramFileName) &&
           testdisk::LoadDword(entry + dirent::FileSize) == uint32_t(size);
}

// The file's data as one run of sectors from its first cluster; the FAT is not followed.
uint32_t FirstFileSector(uint32_t dataStart, const uint8_t* bootSector, const uint8_t* entry) {
    uint16_t cluster = testdisk::LoadWord(entry + dirent::FirstCluster);
    return dataStart + uint16_t(bootSector[boot::SectorsPerCluster] * uint16_t(cluster - 2));
}

}  // namespace

// ---- Progress ---------------------------------------------------------------------------

void MakeDlg::ResetProgress(const char* caption) {
    ProgressStep = -1;
    StepProgress(caption);
}

void MakeDlg::StepProgress(const char* caption) {
    if (caption) {
        Gauge->SetCaption(caption);
        InvalidateRect(Gauge->HWindow, nullptr, TRUE);
    }
    ++ProgressStep;
    Gauge->SetValue(ProgressStep * 100 / LastProgressStep);
    PumpMessages();
}

// Lets painting and other applications through while the procedure holds the thread.
void MakeDlg::PumpMessages() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (GetMessage(&message, nullptr, 0, 0) && !IsDialogMessage(HWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
}

// ---- Images -----------------------------------------------------------------------------

int MakeDlg::LockImages() {
    char message[MessageSize];
    TestProgramData = static_cast<uint8_t*>(LockResource(TestProgramResource));
    TestProgramSize = int32_t(GlobalSize(TestProgramResource));
    bool usable = false;
    if (TestProgramSize < 1 || TestProgramSize > MaxTestProgramSize) {
        wsprintf(message, InvalidSizeText, testdisk::ProgramFileName);
    } else {
        LoaderData = static_cast<uint8_t*>(LockResource(LoaderResource));
        LoaderSize = int32_t(GlobalSize(LoaderResource));
        if (LoaderSize != testdisk::LoaderSize)
            wsprintf(message, InvalidSizeText, testdisk::LoaderFileName);
        else
            usable = true;
    }
    if (usable) return 1;
    MessageBox(message, ErrorCaption, MB_OK);
    if (TestProgramData) {
        GlobalUnlock(TestProgramResource);
        TestProgramData = nullptr;
    }
    if (LoaderData) {
        GlobalUnlock(LoaderResource);
        LoaderData = nullptr;
    }
    return 0;
}

// ---- The procedure ----------------------------------------------------------------------

namespace {

// The steps of one run between the images check and the closing steps.
class MakeSteps {
public:
    MakeSteps(MakeDlg& dialog, MakeRun& run, std::function<void(const char*)> step)
        : dialog_(dialog), run_(run), step_(std::move(step)) {}

    Outcome Run();

private:
    Outcome Check();
    Outcome Write();
    Outcome Verify();
    Outcome VerifyFileContents();

    // Formats the text into the run's message and shows it with OK only.
    Outcome Fail(const char* format, ...);
    // Takes back what the make wrote, its open file closed first.
    void PutBack();
    // Calls the operation at most three times; a status the prompt names asks the user
    // instead, and those answers do not count as attempts.
    template <class Operation>
    uint16_t Attempt(Operation operation, const RetryPrompt* prompt, bool& aborted);
    template <class Operation>
    uint16_t Attempt(Operation operation) {
        bool aborted = false;
        return Attempt(operation, nullptr, aborted);
    }
    uint16_t ReadSector(uint32_t sector, uint8_t* buffer) {
        return ReadLogicalSector(run_.geometry, sector, buffer);
    }
    uint16_t WriteSector(uint32_t sector, const uint8_t* buffer) {
        return WriteLogicalSector(run_.geometry, sector, buffer);
    }

    MakeDlg& dialog_;
    MakeRun& run_;
    std::function<void(const char*)> step_;
};

Outcome MakeSteps::Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    wvsprintf(run_.message, format, arguments);
    va_end(arguments);
    // The diskette is as it was before the box is shown: a user told to use a different disk
    // may take it out at once.
    PutBack();
    dialog_.MessageBox(run_.message, ErrorCaption, MB_OK);
    return Outcome::Failed;
}

void MakeSteps::PutBack() {
    if (run_.file) crt::Close(run_.file);
    run_.file = nullptr;
    dos::EndMake(uint8_t(run_.letter - 'A'), false);
}

template <class Operation>
uint16_t MakeSteps::Attempt(Operation operation, const RetryPrompt* prompt, bool& aborted) {
    uint16_t status = 0;
    for (int attempts = 0; attempts < AttemptsPerSectorOperation;) {
        status = operation();
        if (status == 0) break;
        if (prompt && status == prompt->status) {
            wsprintf(run_.message, prompt->text, run_.letter, run_.letter);
            if (dialog_.MessageBox(run_.message, ErrorCaption, MB_RETRYCANCEL) == IDCANCEL) {
                aborted = true;
                return status;
            }
            continue;
        }
        ++attempts;
    }
    return status;
}

Outcome MakeSteps::Run() {
    Outcome outcome = Check();
    if (outcome == Outcome::Done) outcome = Write();
    if (outcome == Outcome::Done) outcome = Verify();
    if (outcome != Outcome::Done) return outcome;
    dos::EndMake(run_.geometry.DriveNumber, true);
    step_("Verification Complete");
    dialog_.MessageBox(ReadyText, InstructionsCaption, MB_OK);
    return Outcome::Done;
}

// Nothing is written until the diskette has shown 512-byte sectors and an empty root.
Outcome MakeSteps::Check() {
    // {1, 1} maps sector 0 to cylinder 0, head 0, sector 1 whatever the diskette.
    run_.geometry = DriveGeometry{uint8_t(run_.letter - 'A'), 1, 1};
    if (uint16_t status = ResetDrive(run_.geometry.DriveNumber))
        return Fail(ResetFailedText, run_.letter, status);

    const RetryPrompt empty{firmware::disk_status::NotReady, DriveEmptyText};
    bool aborted = false;
    uint16_t status = Attempt([&] { return ReadSector(0, run_.bootAsRead); }, &empty, aborted);
    if (aborted) return Outcome::Aborted;
    if (status) return Fail(BootReadFailedText, status);
    step_(nullptr);

    if (testdisk::LoadWord(run_.bootAsRead + boot::BytesPerSector) != SectorSize)
        return Fail(SectorSizeText, int(SectorSize));
    run_.geometry.HeadCount = testdisk::LoadWord(run_.bootAsRead + boot::HeadCount);
    run_.geometry.SectorsPerTrack = testdisk::LoadWord(run_.bootAsRead + boot::SectorsPerTrack);
    run_.RootSector = testdisk::RootDirectoryStart(run_.bootAsRead);

    if ((status = Attempt([&] { return ReadSector(run_.RootSector, run_.directory); })))
        return Fail(RootReadFailedText, status);
    if (!testdisk::IsBlankRootSector(run_.directory)) return Fail(NotBlankText);
    step_(nullptr);
    return Outcome::Done;
}

Outcome MakeSteps::Write() {
    // The boot sector as found, written back unchanged: a probe for the write-protect tab.
    const RetryPrompt writeProtected{firmware::disk_status::WriteProtected, WriteProtectedText};
    bool aborted = false;
    uint16_t status = Attempt([&] { return WriteSector(0, run_.bootAsRead); }, &writeProtected, aborted);
    if (aborted) return Outcome::Aborted;
    if (status) return Fail(BootWriteFailedText, status);
    step_("Initializing Disk");

    status = WriteVolumeLabel(run_.geometry.DriveNumber, testdisk::InitialLabel);
    if (status == LabelCreateDenied) return Fail(WindowsNtLabelText);
    if (status) return Fail(LabelFailedText, status);
    step_(nullptr);

    testdisk::BuildBootSector(dialog_.LoaderData, run_.bootAsRead, run_.bootAsMade);
    if ((status = Attempt([&] { return WriteSector(0, run_.bootAsMade); })))
        return Fail(BootWriteFailedText, status);
    step_(nullptr);

    std::memset(run_.path, 0, sizeof run_.path);
    wsprintf(run_.path, "%c:\\%s", run_.letter, testdisk::ProgramFileName);
    run_.file = crt::OpenForWrite(run_.path);
    if (!run_.file) return Fail(OpenFailedText, run_.path);
    size_t count = uint16_t(dialog_.TestProgramSize);
    if (crt::Write(dialog_.TestProgramData, count, run_.file) != count) return Fail(WriteFailedText, run_.path);
    int closed = crt::Close(run_.file);
    run_.file = nullptr;
    if (closed != 0) return Fail(WriteFailedText, run_.path);
    step_(nullptr);
    return Outcome::Done;
}

Outcome MakeSteps::Verify() {
    step_("Verifying Disk");
    if (uint16_t status = ResetDrive(run_.geometry.DriveNumber))
        return Fail(VerifyResetFailedText, run_.letter, status);

    if (uint16_t status = Attempt([&] { return ReadSector(0, run_.bootAsRead); }))
        return Fail(VerifyBootReadFailedText, status);
    if (std::memcmp(run_.bootAsRead, run_.bootAsMade, SectorSize) != 0) return Fail(VerifyBootCorruptText);
    step_(nullptr);

    if (uint16_t status = Attempt([&] { return ReadSector(run_.RootSector, run_.directory); }))
        return Fail(VerifyRootReadFailedText, status);
    if (!LabelVerified(run_.directory)) return Fail(VerifyLabelCorruptText);
    if (!ProgramEntryVerified(run_.directory, dialog_.TestProgramSize))
        return Fail(VerifyEntryCorruptText, testdisk::ProgramFileName);
    step_(nullptr);

    return VerifyFileContents();
}

Outcome MakeSteps::VerifyFileContents() {
    uint16_t rootEntries = testdisk::LoadWord(run_.bootAsMade + boot::RootEntries);
    run_.DataStartSector = run_.RootSector + testdisk::RootDirectorySectorsRoundedDown(rootEntries);
    uint32_t first = FirstFileSector(run_.DataStartSector, run_.bootAsMade,
                                     testdisk::DirectoryEntry(run_.directory, 1));
    int32_t size = dialog_.TestProgramSize;
    int16_t sectors = int16_t((uint16_t(size) + SectorSize - 1) / SectorSize);
    for (int16_t k = 0; k < sectors; ++k) {
        if (Attempt([&] { return ReadSector(first + k, run_.data); }))
            return Fail(VerifyFileReadFailedText, testdisk::ProgramFileName);
        size_t length = k + 1 < sectors ? SectorSize : size_t(size - int32_t(SectorSize) * k);
        if (std::memcmp(run_.data, dialog_.TestProgramData + size_t(SectorSize) * k, length) != 0)
            return Fail(VerifyFileCorruptText, testdisk::ProgramFileName);
    }
    return Outcome::Done;
}

}  // namespace

void MakeDlg::MakeDisk(char letter) {
    if (!TestProgramData) {
        ResetProgress("Loading Data");
        if (!LockImages()) {
            Destroy(IDCANCEL);
            return;
        }
    }
    MakeAButton->EnableWindow(false);
    MakeBButton->EnableWindow(false);
    ExitButton->EnableWindow(false);
    ResetProgress("Checking Disk");

    MakeRun run{};
    run.letter = letter;
    // All or nothing: a make that does not end verified leaves the diskette as it was.
    dos::BeginMake(uint8_t(letter - 'A'));
    MakeSteps(*this, run, [this, letter](const char* caption) {
        dos::NextMakeStep(uint8_t(letter - 'A'));
        StepProgress(caption);
    }).Run();

    // Closing steps, after success, failure and abort alike.
    if (run.file) crt::Close(run.file);
    dos::EndMake(uint8_t(letter - 'A'), false);
    if (ProgressStep < LastProgressStep) ResetProgress("");
    GateDriveButtons();
    ExitButton->EnableWindow(true);
    (letter == 'B' ? MakeBButton : MakeAButton)->SetFocus();
}
