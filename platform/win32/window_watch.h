// What the program's own start-up sees of its windows on Windows. A run without a user
// (--batch, --script) keeps them hidden and runs its script over them: its steps are carried
// out whenever the message loop waits, its boxes read and answered as they open, and its
// record taken whenever the application looks at its queue.
#pragma once

#include <windows.h>

#include "platform/front_ends/script_run.h"

namespace win32 {

class WindowWatch : private win::ScriptWindows {
public:
    enum class Mode { Shown, Hidden };
    // Hidden: top-level windows are made invisible and the script runs; Shown: the user's.
    explicit WindowWatch(Mode mode);
    ~WindowWatch() override;
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    win::ScriptRun& Script() { return script_; }

private:
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MessageHook(int code, WPARAM wParam, LPARAM lParam);
    void BoxOpened(HWND box);
    bool FeedNextStep();

    std::vector<win::ShownWindow> ShownWindows() const override;
    std::vector<win::ShownWindow> Buttons() const override;
    bool Focus(win::ShownWindow* focus) const override;
    void Click(const win::ShownWindow& button) override;
    void PostKey(int virtualKey, bool shift) override;
    unsigned ChangeCount() const override { return ++looks_; }

    Mode mode_;
    win::ScriptRun script_;
    HHOOK creationHook_ = nullptr, messageHook_ = nullptr;
    bool inputEnded_ = false;
    bool shiftHeld_ = false;  // for a Shift-Tab posted, until the loop waits again
    mutable unsigned looks_ = 0;  // every look may see a change: no count of them is kept here
};

}  // namespace win32
