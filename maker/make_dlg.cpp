// The main dialog: its controls, the images it owns, gauge placement and drive gating, and
// the make shown in its gauge and boxes.
#include "maker/make_dlg.h"

#include "maker/make_disk.h"
#include "maker/resources.h"
#include "testdisk/layout.h"

// Runs a make from the dialog's two buttons: a command locks the images if they are not locked
// yet, disables the buttons, hands the images to MakeTestDisk and tells the listener how it ended.
// Prompts carries the make's callbacks back to the dialog, so steps reach the gauge and failures
// and questions become message boxes. All this runs on the thread that owns the window, so each
// progress step pumps messages to keep it painted. SetupWindow has to come first, because it makes
// the gauge that ShowProgress uses without a check.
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
    // A non-null data pointer doubles as the mark that the handle is locked, so an image that was
    // never locked is only freed.
    if (data) GlobalUnlock(handle);
    FreeResource(handle);
}

constexpr int GaugeMargin = 2;
constexpr int32_t MaxTestProgramSize = testdisk::MaxProgramSize;

constexpr char ErrorCaption[] = "Error";
constexpr char InstructionsCaption[] = "Instructions";
constexpr char InvalidSizeText[] = "Invalid size for file %s";

}  // namespace

// The make's progress in the gauge, its failures and questions in boxes.
class MakeDlg::Prompts : public MakePrompts {
public:
    explicit Prompts(MakeDlg& dialog) : dialog_(dialog) {}
    void Progress(const char* caption, int step, int stepCount) override { dialog_.ShowProgress(caption, step, stepCount); }
    void Failure(const char* text) override { dialog_.MessageBox(text, ErrorCaption, MB_OK); }
    bool Retry(const char* text) override { return dialog_.MessageBox(text, ErrorCaption, MB_RETRYCANCEL) != IDCANCEL; }
    void Ready(const char* text) override { dialog_.MessageBox(text, InstructionsCaption, MB_OK); }

private:
    MakeDlg& dialog_;
};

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
    // Passing this registers each control as a child of the dialog. The objects have no window
    // until the dialog creates its children and binds them by id to the template's controls.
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
    // With the text ending at 160 and a button at 210 that is 24 tall, y is (160 + 210 - 24) / 2 =
    // 173. The gauge then covers 173 to 197 and leaves 13 on either side.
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
    // MakeDisk pumps messages, so this can arrive in the middle of a make. A disabled Exit button
    // marks that state, and the Make buttons then stay off.
    if (ExitButton->IsWindowEnabled()) GateDriveButtons();
}

void MakeDlg::CmMakeA() { TellMakeEnded('A', MakeDisk('A')); }
void MakeDlg::CmMakeB() { TellMakeEnded('B', MakeDisk('B')); }

// ---- Progress ---------------------------------------------------------------------------

void MakeDlg::ResetProgress(const char* caption) { ShowProgress(caption, 0, 1); }

void MakeDlg::ShowProgress(const char* caption, int step, int stepCount) {
    if (caption) {
        Gauge->SetCaption(caption);
        // SetCaption only stores the text and does not repaint, and SetValue does nothing when the
        // value is unchanged, so a new caption needs this to show.
        InvalidateRect(Gauge->HWindow, nullptr, TRUE);
    }
    ProgressStep = int16_t(step);
    // The gauge runs from 0 to 100, so step 3 of 8 gives 300 / 8 = 37. stepCount must not be 0;
    // ResetProgress passes 1.
    Gauge->SetValue(step * 100 / stepCount);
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
    // A missing resource has size 0 and is caught here too.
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
    // MakeDisk takes a null TestProgramData to mean that the images are not locked, so a failure
    // has to undo both locks and clear both pointers.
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

// ---- The make ---------------------------------------------------------------------------

MakeOutcome MakeDlg::MakeDisk(char letter) {
    if (!TestProgramData) {
        ResetProgress("Loading Data");
        if (!LockImages()) {
            // The dialog closes here, so the return skips the button and gauge calls below.
            Destroy(IDCANCEL);
            return MakeOutcome::Failed;
        }
    }
    MakeAButton->EnableWindow(false);
    MakeBButton->EnableWindow(false);
    ExitButton->EnableWindow(false);
    ResetProgress("Checking Disk");

    Prompts prompts(*this);
    MakeOutcome outcome = MakeTestDisk(letter, {TestProgramData, TestProgramSize, LoaderData}, prompts);

    // Only a made disk leaves the gauge full.
    if (outcome != MakeOutcome::Made) ResetProgress("");
    // Enabling comes before SetFocus, since a disabled window cannot take the focus.
    GateDriveButtons();
    ExitButton->EnableWindow(true);
    (letter == 'B' ? MakeBButton : MakeAButton)->SetFocus();
    return outcome;
}
