// The interactive front end: draws the windows on a terminal (one cell = 8 x 16 pixels, so
// the 640 x 480 screen is 80 x 30 cells) and feeds keys and mouse clicks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/common/text_wrap.h"
#include "platform/winapi/window_system.h"

struct screen;  // ncurses' SCREEN

namespace win {

class CursesFrontEnd : public FrontEnd {
public:
    CursesFrontEnd();  // takes over the terminal, if it can
    ~CursesFrontEnd() override;
    // False when the terminal could not be used (no TERM, an unknown type, or one that cannot
    // place the cursor, as TERM=dumb).
    bool Ready() const { return screen_ != nullptr; }
    // Lines shown under the dialog on the terminal's last rows (a line about each drive),
    // asked for again at every redraw.
    void ShowFooter(std::function<std::vector<std::string>()> footer) { footer_ = std::move(footer); }
    CursesFrontEnd(const CursesFrontEnd&) = delete;
    CursesFrontEnd& operator=(const CursesFrontEnd&) = delete;

    // Draws the windows and the footer now, for a footer line that changed while the dialog
    // may not draw again for a while (a make waiting for another program's lock).
    void DrawNow();
    // Gives the terminal back as it was; for a signal handler on the way out.
    void LeaveTerminal();

    bool FeedInput(bool wait) override;
    int RunMessageBox(const MessageBoxInfo& box) override;

private:
    void Draw();
    void TakeKey(int key);
    // The terminal cannot show the windows: says so instead and true.
    bool DrawTooSmallNotice();
    void DrawFooter(const std::vector<std::string>& lines);

    std::function<std::vector<std::string>()> footer_;
    unsigned drawnChanges_ = ~0u;
    bool tooSmall_ = false;
    ::screen* screen_ = nullptr;
};

}  // namespace win
