/*
 * Runs the emulated PC in short slices and, between them, paints its text screen with curses and
 * passes the terminal's keys on to it. RunLive owns the cycle: set up the terminal, then run, draw
 * and read keys until something ends it, then restore the terminal. Drawing and the status text
 * share one calculation of the visible part, so they agree on small terminals. Signals only set a
 * flag that the loop polls, which lets the terminal be restored before the caller acts on them.
 */
#include "platform/pc/live_terminal.h"

#include <ncurses.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <thread>

#include "platform/pc/cp437.h"
#include "platform/pc/keyboard_keys.h"

namespace pc {
namespace {

constexpr int ScreenRows = 25, ScreenColumns = 80;
constexpr int ViewRows = ScreenRows + 1;  // the status row below the PC's screen
// In raw mode Ctrl-C arrives as a character rather than as a signal; both quit.
constexpr int CtrlC = 0x03, CtrlRightBracket = 0x1D;

// Text-mode colours in the order of the attribute bits, as curses numbers them.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The handler does nothing but store the number, as little else is allowed inside one; 0 means no
// signal yet.
volatile std::sig_atomic_t signalSeen = 0;
void NoteSignal(int number) { signalSeen = number; }
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The part of the PC's screen that the terminal shows: its bottom rows (where the test
// program keeps its own status line) and its left columns.
struct Window {
    // top is the PC row, counted from 0, that appears in the terminal's first row.
    int top, rows, columns;
};
Window VisiblePart(int terminalRows, int terminalColumns) {
    // One terminal row is kept for the status line: 24 rows show 23 of the PC's, from row index 2
    // on, while 26 or more show all 25 from index 0.
    int rows = std::clamp(terminalRows - 1, 0, ScreenRows);
    return {ScreenRows - rows, rows, std::min(terminalColumns, ScreenColumns)};
}

SCREEN* SetUpTerminal() {
    // Must precede newterm: curses takes the character encoding from the locale, and the cells are
    // drawn as UTF-8.
    std::setlocale(LC_ALL, "");
    // Shortens the wait, in milliseconds, in which curses decides whether Esc begins a key
    // sequence. The final 0 keeps a value the user has already set.
    setenv("ESCDELAY", "25", 0);
    // Not initscr, which ends the process on a terminal it cannot use.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) return nullptr;
    raw();
    noecho();
    // Makes curses deliver arrows and function keys as single KEY_ codes, which the key table
    // relies on.
    keypad(stdscr, TRUE);
    // getch then returns ERR at once when no key is waiting; otherwise reading keys would halt the
    // machine.
    nodelay(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        // Pair 0 is reserved by curses, so the 64 combinations use pairs 1 to 64. DrawScreen
        // computes the same number and must change along with this.
        for (int background = 0; background < 8; ++background)
            for (int foreground = 0; foreground < 8; ++foreground)
                init_pair(short(background * 8 + foreground + 1), CursesColour[foreground], CursesColour[background]);
    }
    // Cleared before the handlers go in, so a signal left from an earlier run does not end this
    // one at once.
    signalSeen = 0;
    for (int number : EndingSignals) std::signal(number, NoteSignal);
    return screen;
}

void RestoreTerminal(SCREEN* screen) {
    endwin();
    delscreen(screen);
    for (int number : EndingSignals) std::signal(number, SIG_DFL);
}

void DrawStatus(int rows, int columns) {
    std::string text = LiveStatusText(rows, columns);
    // Pads or cuts to the exact width, so the reversed bar spans the row and old text is
    // overwritten.
    text.resize(size_t(columns), ' ');
    attrset(A_REVERSE);
    // On a tall terminal the bar sits right beneath the PC's screen, at row index 25; on a shorter
    // one it takes the last row.
    mvaddstr(std::min(rows, ViewRows) - 1, 0, text.c_str());
    attrset(A_NORMAL);
}

void DrawScreen(const EmulatedPc& machine) {
    Window part = VisiblePart(LINES, COLS);
    for (int row = 0; row < part.rows; ++row) {
        for (int column = 0; column < part.columns; ++column) {
            Cell cell = machine.CellAt(part.top + row, column);
            // Attribute 0x1F has background 1 and foreground 7, so pair 1 * 8 + 7 + 1 = 16; its
            // bit 3 is the intensity, shown as bold below.
            int pair = ((cell.attribute >> 4) & 7) * 8 + (cell.attribute & 7) + 1;
            attr_t attributes = has_colors() ? COLOR_PAIR(pair) : A_NORMAL;
            if (cell.attribute & 0x08) attributes |= A_BOLD;
            attrset(attributes);
            mvaddstr(row, column, Cp437ToUtf8(cell.character));
        }
    }
    attrset(A_NORMAL);
    DrawStatus(LINES, COLS);
    int cursorRow = machine.CursorRow() - part.top, cursorColumn = machine.CursorColumn();
    // Bit 0x2000 of the shape is how PC programs hide the cursor. A negative cursorRow means it
    // stands above the part shown.
    bool visible = !(machine.CursorShape() & 0x2000) && cursorRow >= 0 && cursorColumn < part.columns;
    curs_set(visible ? 1 : 0);
    // Has to follow all drawing, since each mvaddstr moves the curses cursor too.
    if (visible) move(cursorRow, cursorColumn);
    refresh();
}

// Terminal keys as the keyboard service gives them; false for a quit key, which goes no further.
bool FeedTerminalKeys(EmulatedPc& machine) {
    struct Special {
        int curses;
        uint8_t character, scanCode;
    };
    // The last two entries cover terminals that send plain characters: Enter arrives as a line
    // feed but must reach the PC as 0x0D, and Backspace often arrives as 127.
    static const Special specials[] = {
        {KEY_UP, 0, 0x48},   {KEY_DOWN, 0, 0x50},  {KEY_LEFT, 0, 0x4B},     {KEY_RIGHT, 0, 0x4D},
        {KEY_HOME, 0, 0x47}, {KEY_END, 0, 0x4F},   {KEY_PPAGE, 0, 0x49},    {KEY_NPAGE, 0, 0x51},
        {KEY_IC, 0, 0x52},   {KEY_DC, 0, 0x53},    {KEY_ENTER, 0x0D, 0x1C}, {KEY_BACKSPACE, 0x08, 0x0E},
        {'\n', 0x0D, 0x1C},  {127, 0x08, 0x0E},
    };
    // Takes every key waiting, not one per slice, so fast typing or a paste does not lag behind.
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == CtrlC || key == CtrlRightBracket) return false;
        if (key == KEY_RESIZE) {
            erase();  // what the old size left behind
            continue;
        }
        auto special = std::find_if(std::begin(specials), std::end(specials),
                                    [key](const Special& s) { return s.curses == key; });
        // The table goes first because its plain characters would also match the last branch. F3
        // gives 0x3B + 2 = 0x3D.
        if (special != std::end(specials))
            machine.PressKey(special->character, special->scanCode);
        else if (key >= KEY_F(1) && key <= KEY_F(10))
            machine.PressKey(0, uint8_t(0x3B + key - KEY_F(1)));
        else if (key >= 0 && key < 0x100)
            machine.PressKey(uint8_t(key), ScanCodeOf(uint8_t(key)));
    }
    return true;
}

}  // namespace

std::string LiveStatusText(int rows, int columns) {
    if (rows >= ViewRows && columns >= ScreenColumns) return " Ctrl-C or Ctrl-] quits";
    // An 80 x 24 terminal gives " Ctrl-C quits | 80x24 too small | rows 3-25, cols 1-80 shown".
    Window part = VisiblePart(rows, columns);
    std::string shown = part.rows == 0 || part.columns == 0
                            ? "nothing of the PC's screen shown"
                            : "rows " + std::to_string(part.top + 1) + "-25, cols 1-" + std::to_string(part.columns) +
                                  " shown";
    return " Ctrl-C quits | " + std::to_string(columns) + "x" + std::to_string(rows) + " too small | " + shown;
}

LiveEnd RunLive(EmulatedPc& machine, const LiveLimits& limits) {
    SCREEN* screen = SetUpTerminal();
    if (!screen) return {};
    int boots = 0;
    LiveEnd end;
    while (!end.reason && !signalSeen) {
        RunLimits slice;
        // In real time this redraws the screen and reads keys about 25 times a second.
        slice.maxSeconds = 0.04;
        slice.hangSeconds = limits.hangSeconds;
        // Each slice gets only the boots still left: with a limit of 3 and one seen, 2.
        if (limits.maxBoots > 0) slice.maxBoots = limits.maxBoots - boots;
        // The machine's counter runs on across slices, so the difference gives this slice's boots.
        int bootsBefore = machine.events().boots;
        StopReason reason = machine.Run(slice);
        boots += machine.events().boots - bootsBefore;
        DrawScreen(machine);
        // Leaves reason empty, which tells the caller that the user quit.
        if (!FeedTerminalKeys(machine)) break;
        // Other reasons do not end the view: a time limit here is merely the end of the slice, and
        // a key wait may be answered by the next key typed.
        if (reason == StopReason::CpuFault || reason == StopReason::BootLimit || reason == StopReason::Hung)
            end.reason = reason;
        if (limits.maxSeconds && machine.ElapsedSeconds() >= *limits.maxSeconds) end.reason = StopReason::TimeLimit;
        // In these states a slice may end early, so the pause keeps the loop from using a whole
        // processor while idle.
        if (reason == StopReason::KeyWait || reason == StopReason::NoBootDevice)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    end.signal = signalSeen;
    RestoreTerminal(screen);
    return end;
}

}  // namespace pc
