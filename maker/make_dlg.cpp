// The main dialog: its controls, the images it owns, gauge placement and drive gating.
#include "maker/make_dlg.h"

#include "maker/resources.h"

DEFINE_RESPONSE_TABLE1(MakeDlg, Dialog)
    EV_COMMAND(resource::MakeAButtonId, CmMakeA),
    EV_COMMAND(resource::MakeBButtonId, CmMakeB),
    EV_MESSAGE(WM_DEVICECHANGE, EvDeviceChange),
END_RESPONSE_TABLE;

namespace {

HGLOBAL LoadImageResource(TModule* module, int id) {
    HINSTANCE instance = module ? module->GetInstance() : nullptr;
    HRSRC found = FindResource(instance, MAKEINTRESOURCE(WORD(id)), resource::ImageType);
    return LoadResource(instance, found);
}

// Held and unlocked by handle; freed once.
void ReleaseImage(HGLOBAL handle, uint8_t* data) {
    if (handle == 0) return;
    if (data) GlobalUnlock(handle);
    FreeResource(handle);
}

constexpr int GaugeMargin = 2;

}  // namespace

MakeDlg::MakeDlg(TWindow* parent, TResId resId)
    : Dialog(parent, resId),
      TestProgramResource(LoadImageResource(GetModule(), resource::TestProgramImageId)),
      TestProgramData(nullptr),
      TestProgramSize(0),
      ExitButton(nullptr),
      Gauge(nullptr),
      MakeAButton(nullptr),
      MakeBButton(nullptr),
      LoaderResource(LoadImageResource(GetModule(), resource::LoaderImageId)),
      LoaderData(nullptr),
      LoaderSize(0),
      InstructionText(nullptr) {
    ExitButton = new TButton(this, resource::ExitButtonId);
    MakeAButton = new TButton(this, resource::MakeAButtonId);
    MakeBButton = new TButton(this, resource::MakeBButtonId);
    InstructionText = new TStatic(this, resource::InstructionTextId, 0);
}

// The control objects are the class library's to delete.
MakeDlg::~MakeDlg() {
    ReleaseImage(TestProgramResource, TestProgramData);
    ReleaseImage(LoaderResource, LoaderData);
}

void MakeDlg::SetupWindow() {
    Dialog::SetupWindow();
    InstructionText->SetText(resource::InstructionText);
    PlaceGauge();
    GateDriveButtons();
}

// As wide as the text, as tall as a button, centred in the gap between them.
void MakeDlg::PlaceGauge() {
    const TWindowAttr& s = InstructionText->Attr;
    const TWindowAttr& b = MakeAButton->Attr;
    int x = s.X, w = s.W, h = b.H;
    int y = (s.Y + s.H + b.Y - b.H) / 2;
    Gauge = new TGauge(this, "", resource::GaugeId, x, y, w, h, true, GaugeMargin);
    Gauge->Create();
    Gauge->SetRange(0, 100);
}

void MakeDlg::GateDriveButtons() {
    MakeAButton->EnableWindow(GetDriveType(0) == DRIVE_REMOVABLE);
    MakeBButton->EnableWindow(GetDriveType(1) == DRIVE_REMOVABLE);
}

// Another medium in a drive: its button follows it, as at the start. A make gates the
// buttons itself at its end.
void MakeDlg::EvDeviceChange() {
    if (ExitButton->IsWindowEnabled()) GateDriveButtons();
}

void MakeDlg::CmMakeA() { TellMakeEnded('A', MakeDisk('A')); }
void MakeDlg::CmMakeB() { TellMakeEnded('B', MakeDisk('B')); }
