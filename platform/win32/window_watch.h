// What the program's own start-up sees of its windows on Windows: the message boxes as they
// open (and, for a run without a user, answered at once and never shown), the gauge's caption
// as it changes, and presses of the dialog's buttons while the message loop waits.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/front_ends/record_line.h"

namespace win32 {

struct ShownBox {
    std::string caption, text;
    std::vector<int> buttons;  // IDOK, IDRETRY, IDCANCEL, ... in the box's order
};

class WindowWatch {
public:
    enum class Mode { Shown, Hidden };
    // Hidden: top-level windows are made invisible and every box is answered by Answer.
    explicit WindowWatch(Mode mode);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Steps carried out whenever the message loop waits: press the button with this id.
    void Press(int controlId) { presses_.push_back(controlId); }
    bool StepsLeft() const { return !presses_.empty(); }
    int Problems() const { return problems_; }

    void OnRecord(std::function<void(const win::RecordLine&)> listener) { listener_ = std::move(listener); }

    // The answer a run without a user gives: OK for a box with OK alone, else Cancel.
    static int DefaultAnswer(const ShownBox& box);

private:
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MessageHook(int code, WPARAM wParam, LPARAM lParam);
    void BoxOpened(HWND box);
    void TextSet(HWND window, const char* text);
    bool FeedNextStep();
    void Add(const win::RecordLine& record);

    Mode mode_;
    HHOOK creationHook_ = nullptr, messageHook_ = nullptr;
    std::deque<int> presses_;
    std::string gaugeCaption_;
    std::function<void(const win::RecordLine&)> listener_;
    int problems_ = 0;
};

}  // namespace win32
