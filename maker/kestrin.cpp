// The application object and the program's main function.
#include "maker/kestrin.h"

#include "maker/make_dlg.h"
#include "maker/resources.h"

namespace {

constexpr char MainWindowTitle[] = "Make Brimwaldeck BIOS Test Disk (Retail Version 1.0.0)";
// No system menu, no maximize box and no sizing border: the dialog's own way out is "Exit".
constexpr DWORD FrameStylesRemoved = WS_MAXIMIZEBOX | WS_THICKFRAME | WS_SYSMENU;

}  // namespace

void Kestrin::InitMainWindow() {
    MakeDlg* dialog = new MakeDlg(nullptr, resource::MainDialogId);
    TFrameWindow* frame = new TFrameWindow(nullptr, MainWindowTitle, dialog, true);
    SetMainWindow(frame);
    frame->Attr.Style &= ~FrameStylesRemoved;
}

int OwlMain(int, char*[]) {
    Kestrin application("Kestrin");
    return application.Run();
}
