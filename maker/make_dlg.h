// The main dialog of the disk maker: instruction text, progress gauge, the Make A:, Make B:
// and Exit buttons, and the two embedded images that a make writes to the diskette.
#pragma once

#include <cstdint>

#include "maker/dialog.h"
#include "maker/make_outcome.h"

class MakeDlg : public Dialog {
public:
    MakeDlg(TWindow* parent, TResId resId);
    ~MakeDlg() override;

    void SetupWindow() override;

    void CmMakeA();
    void CmMakeB();
    void EvDeviceChange();

    // Turns the blank diskette in drive A: or B: into a test disk and verifies it, in the
    // gauge and the boxes of the dialog; returns how the make ended.
    MakeOutcome MakeDisk(char letter);

    DECLARE_RESPONSE_TABLE(MakeDlg);

    // Fields in this order; the images are locked on the first make and released by the destructor.
    HGLOBAL TestProgramResource;  // 0 when the resource is missing
    uint8_t* TestProgramData;     // null while not locked
    int32_t TestProgramSize;      // 0 until locked
    TButton* ExitButton;
    TGauge* Gauge;                // null until SetupWindow
    TButton* MakeAButton;
    TButton* MakeBButton;
    int16_t ProgressStep;         // the gauge's step; set by ResetProgress before each use
    HGLOBAL LoaderResource;
    uint8_t* LoaderData;
    int32_t LoaderSize;
    TStatic* InstructionText;

private:
    class Prompts;
    // 1 when both images are locked and of a usable size; otherwise 0, after the message.
    int LockImages();
    void ResetProgress(const char* caption);
    // The gauge at step of stepCount; a caption, when given, replaces the gauge's.
    void ShowProgress(const char* caption, int step, int stepCount);
    void PumpMessages();
    void PlaceGauge();
    // Enables a Make button only for a removable drive.
    void GateDriveButtons();
};
