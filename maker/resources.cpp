// The maker's resource file for the stand-in: DIALOG 100 and the two embedded images
// (a Windows build takes kestrin.rc).
#include "maker/resources.h"

#include "platform/winapi/resources.h"

extern const unsigned char TestProgramImage[];
extern const size_t TestProgramImageSize;
extern const unsigned char LoaderImage[];
extern const size_t LoaderImageSize;

namespace resource {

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
    registry.AddStaticData(ImageType, TestProgramImageId, TestProgramImage, TestProgramImageSize);
    registry.AddStaticData(ImageType, LoaderImageId, LoaderImage, LoaderImageSize);
}

const win::ResourceScript Script(Fill);

}  // namespace
}  // namespace resource
