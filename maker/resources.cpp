// The maker's resource file: DIALOG 100, the instruction text and the two embedded images.
#include "maker/resources.h"

#include "platform/winapi/resources.h"

extern const unsigned char TestProgramImage[];
extern const size_t TestProgramImageSize;
extern const unsigned char LoaderImage[];
extern const size_t LoaderImageSize;

namespace resource {

const char InstructionText[] =
    "Brimwaldeck BIOS Test Disk Maker 1.0.0\n"
    "Makes one test disk per blank diskette.\n"
    "\n"
    "This program will make a BIOS Test disk to test your system for Year-2000 problems with the "
    "real-time clock.\n"
    "\n"
    "If you wish to quit, press \"Exit\".  Otherwise, either insert a blank, formatted disk into "
    "drive A:, then press \"Make A:\", or insert a blank, formatted disk into drive B:, then press "
    "\"Make B:\".\n"
    "\n"
    "Note:  The disk must not be write protected.";

namespace {

constexpr DWORD DialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME;  // 0x90C00080
constexpr DWORD ButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;                   // 0x50010000
constexpr DWORD TextStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;             // 0x50020000

// In tab order; dialog units.
win::DialogTemplate MainDialog() {
    return {DialogStyle, 35, 25, 200, 150, "",
            {
                {"BUTTON", MakeAButtonId, "Make A:", 12, 129, 50, 15, ButtonStyle | BS_DEFPUSHBUTTON},
                {"BUTTON", MakeBButtonId, "Make B:", 75, 129, 50, 15, ButtonStyle | BS_PUSHBUTTON},
                {"BUTTON", ExitButtonId, "Exit", 138, 129, 50, 15, ButtonStyle | BS_PUSHBUTTON},
                {"STATIC", InstructionTextId, "", 12, 6, 176, 96, TextStyle},
            }};
}

void Fill(win::ResourceRegistry& registry) {
    registry.AddDialog(MainDialogId, MainDialog());
    registry.AddData(ImageType, TestProgramImageId, TestProgramImage, TestProgramImageSize);
    registry.AddData(ImageType, LoaderImageId, LoaderImage, LoaderImageSize);
}

const win::ResourceScript Script(Fill);

}  // namespace
}  // namespace resource
