// The interactive front end: draws the windows on a terminal (one cell = 8 x 16 pixels, so
// the 640 x 480 screen is 80 x 30 cells) and feeds keys and mouse clicks.
#pragma once

#include "platform/win/window_system.h"

struct screen;  // ncurses' SCREEN

namespace win {

class CursesFrontEnd : public FrontEnd {
public:
    CursesFrontEnd();  // takes over the terminal, if it can
    ~CursesFrontEnd() override;
    // False when the terminal could not be used (no TERM, an unknown type).
    bool Ready() const { return screen_ != nullptr; }
    CursesFrontEnd(const CursesFrontEnd&) = delete;
    CursesFrontEnd& operator=(const CursesFrontEnd&) = delete;

    // A line of the platform's own below the dialog (what happened to a diskette), shown at once.
    void ShowNotice(const std::string& line);
    // Gives the terminal back as it was; for a signal handler on the way out.
    void LeaveTerminal();

    bool FeedInput(bool wait) override;
    int RunMessageBox(const MessageBoxInfo& box) override;

private:
    void Draw();
    void TakeKey(int key);

    void DrawNotice();

    std::string notice_;
    unsigned drawnChanges_ = ~0u;
    ::screen* screen_ = nullptr;
};

// Word wrap as a left-aligned static control does it: at spaces within the width, at line
// breaks always, a word longer than the width cut.
std::vector<std::string> WrapText(const std::string& text, int width);

}  // namespace win
