// The window's choice of drives, through the drive bay and the drive diagnosis.
#include "platform/front_ends/drive_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/disk/diskette_drive.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/dos/machine.h"
#include "platform/winapi/window_system.h"
#include "testdisk/diskette.h"

namespace win {
namespace {

// A function-local static is built at first use, so the slot exists however early OnDriveChanged
// runs. It is returned by reference, so setting and calling go to the same object.
std::function<void(int)>& ChangeHandler() {
    static std::function<void(int)> handler;
    return handler;
}

std::string Letter(int number) { return std::string(1, char('A' + number)) + ":"; }

bool ValidNumber(int number) { return number >= 0 && number < disk::DriveBay::DriveCount; }

ChoiceMessage Stop(const std::string& text) { return {text, MB_OK | MB_ICONHAND}; }

// "fd0", "fd1" ...: the kernel's diskette drives. /dev/fd itself is the process's open files.
bool IsDisketteDeviceName(const std::string& name) {
    // The length test turns away a bare "fd", for which all_of over no characters would be true.
    // "fd0" passes; "fd0u1440" fails at the "u".
    return name.size() > 2 && name.compare(0, 2, "fd") == 0 &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing or unreadable attribute makes the extraction fail, which counts as not removable.
bool SysfsSaysRemovable(const std::filesystem::path& entry) {
    std::ifstream in(entry / "removable");
    int value = 0;
    return bool(in >> value) && value == 1;
}

void TellWindowsOfTheChange() {
    std::vector<HWND> windows = TopLevelWindows();
    // The list grows while it is walked, so children, grandchildren and so on are reached too. An
    // index is used because push_back may reallocate and would invalidate iterators.
    for (size_t i = 0; i < windows.size(); ++i)
        for (HWND child : windows[i]->children) windows.push_back(child);
    for (HWND window : windows) PostMessage(window, WM_DEVICECHANGE, 0, 0);
    NoteChange();
}

}  // namespace

std::string DrivePath(int number) {
    const disk::DisketteDrive* drive = dos::Drives().Drive(number);
    return drive ? drive->Path() : std::string();
}

bool DrivesBusy() {
    // A number with no drive in it is skipped and does not count as busy.
    for (int n = 0; n < disk::DriveBay::DriveCount; ++n)
        if (const disk::DisketteDrive* drive = dos::Drives().Drive(n); drive && (drive->MakeInProgress() || drive->Locked()))
            return true;
    return false;
}

std::vector<DisketteDevice> RemovableDiskettes(const std::string& sysBlock, const std::string& dev) {
    // A set, because a drive such as fd0 can turn up in both scans; it is listed once, and the
    // result is in name order.
    std::set<std::string> names;
    // With an error code, a directory that cannot be opened gives no entries instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sysBlock, error))
        if (SysfsSaysRemovable(entry.path())) names.insert(entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(dev, error))
        if (IsDisketteDeviceName(entry.path().filename().string())) names.insert(entry.path().filename().string());
    std::vector<DisketteDevice> devices;
    for (const std::string& name : names) {
        std::string path = (std::filesystem::path(dev) / name).string();
        // The names are only candidates so far; the drive object for the path decides. A drive
        // with a problem stays listed, with its problem beside it.
        disk::DisketteDrive drive(path);
        if (drive.Kind() == disk::MediumKind::BlockDevice && drive.IsRemovable())
            devices.push_back({path, disk::DriveProblem(path)});
    }
    return devices;
}

std::string ChoiceCaption(int number) { return "Drive " + Letter(number); }

// Every refusal returns before the windows or the handler are told. An empty path skips the
// removable test, as there is no medium to judge.
ChoiceMessage PutInDrive(int number, const std::string& path) {
    if (!ValidNumber(number)) return Stop("There is no drive " + std::to_string(number) + ".");
    std::string unchanged = "\nDrive " + Letter(number) + " is left as it was.";
    if (DrivesBusy()) return Stop("A make is running; choose again when it is done." + unchanged);
    if (!path.empty() && !disk::DisketteDrive(path).IsRemovable()) {
        std::string problem = disk::DriveProblem(path);
        return Stop(path + " cannot be drive " + Letter(number) + " " + (problem.empty() ? "it is no diskette drive" : problem) +
                    "." + unchanged);
    }
    // This can still refuse although DrivesBusy found nothing, so its result decides.
    if (!dos::ChangeDrive(uint8_t(number), path))
        return Stop("Drive " + Letter(number) + " is in use; choose again when it is done." + unchanged);
    TellWindowsOfTheChange();
    // Calling an empty std::function would throw, hence the test.
    if (ChangeHandler()) ChangeHandler()(number);
    return {};
}

NewImageOutcome MakeBlankImage(int number, const std::string& path) {
    // Claimed first, so that a file that appears meanwhile is never written over.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes the check and the creation one step, so EEXIST means that this call has touched
    // nothing.
    if (fd < 0 && errno == EEXIST)
        return {NewImage::AlreadyThere,
                {path + " is there already; it is not written over.\nPut it in drive " + Letter(number) + " as it is?",
                 MB_YESNO | MB_ICONQUESTION}};
    if (fd < 0) return {NewImage::Failed, Stop("Cannot make the image " + path + ": " + std::strerror(errno) + ".")};
    ::close(fd);
    if (!dos::FormatDiskette(path, testdisk::HighDensityFormat.bytes)) {
        // Saved first, as unlink may overwrite errno. Removing the claimed file lets another try
        // at the same path start afresh instead of ending in AlreadyThere.
        int error = errno;
        ::unlink(path.c_str());
        return {NewImage::Failed, Stop("Cannot make the image " + path + ": " + std::strerror(error) + ".")};
    }
    // The image is not in the drive yet: the caller passes the path to PutInDrive and shows this
    // text only if that succeeds.
    return {NewImage::Made,
            {"Made a blank 1.44 MB image " + path + " for drive " + Letter(number) + ".", MB_OK | MB_ICONASTERISK}};
}

// Replaces the earlier handler and takes effect from the next successful PutInDrive; changes
// already made are not reported.
void OnDriveChanged(std::function<void(int number)> handler) { ChangeHandler() = std::move(handler); }

}  // namespace win
