// What the window lets a user put in drive A: or B: while the dialog waits: an image file, a
// new blank image, a removable diskette drive the kernel lists, or no drive. Every choice
// goes into the drive bay as a path given on the command line would, and only while the
// drive is not held by a make or a lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace win {

// The label of the button beside a drive's line in the window: "Choose B:".
inline std::string DriveChoiceLabel(char letter) { return std::string("Choose ") + letter + ":"; }

// The path in the drive (firmware number) now; empty for no drive.
std::string DrivePath(int number);

// A make or a lock holds one of the drives: nothing may be put in any of them.
bool DrivesBusy();

// A removable block device the kernel lists (/sys/block/*/removable, /dev/fdN), with what is
// wrong with it now ("no medium in the drive"), empty when nothing is.
struct DisketteDevice {
    std::string path;
    std::string problem;
};
// Only what the drive model takes as a removable drive: a fixed disk or a loop device never.
std::vector<DisketteDevice> RemovableDiskettes(const std::string& sysBlock = "/sys/block",
                                               const std::string& dev = "/dev");

// What a choice says to the user: a box's text and type, none (type 0) when all went well.
struct ChoiceMessage {
    std::string text;
    UINT type = 0;
};
// The caption of those boxes: "Drive B:".
std::string ChoiceCaption(int number);

// Puts the path (empty: no drive) in the drive. On success the windows hear WM_DEVICECHANGE
// and the handler below is told; else why not, for a stop box, and the drive is unchanged.
ChoiceMessage PutInDrive(int number, const std::string& path);

// A new image for the drive: a blank 1.44 MB image made where the path is free (then an
// information box to show once it is in the drive). A file already there is never overwritten:
// a question whether to put it in as it is. A failure: a stop box.
enum class NewImage { Made, AlreadyThere, Failed };
struct NewImageOutcome {
    NewImage outcome;
    ChoiceMessage message;
};
NewImageOutcome MakeBlankImage(int number, const std::string& path);

// Told of every drive that was given another path (one handler for the process; null: none).
void OnDriveChanged(std::function<void(int number)> handler);

}  // namespace win
