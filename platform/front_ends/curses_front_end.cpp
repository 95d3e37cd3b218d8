// The ncurses front end: draws the window tree and the modal boxes, reads keys and clicks.
#include "platform/front_ends/curses_front_end.h"

#include <curses.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace win {
namespace {

constexpr int ScreenColumns = ScreenWidth / BaseUnitX;  // 80
constexpr int ScreenRows = ScreenHeight / BaseUnitY;    // 30

struct CellRect {
    int left, top, right, bottom;  // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

CellRect ToCells(const RECT& r) {
    auto col = [](LONG x) { return int((x + BaseUnitX / 2) / BaseUnitX); };
    auto row = [](LONG y) { return int((y + BaseUnitY / 2) / BaseUnitY); };
    CellRect c{col(r.left), row(r.top), col(r.right), row(r.bottom)};
    if (c.right <= c.left) c.right = c.left + 1;
    if (c.bottom <= c.top) c.bottom = c.top + 1;
    return c;
}

// The nearest of the eight terminal colours.
short TerminalColour(COLORREF c) {
    short index = 0;
    if (GetRValue(c) >= 128) index |= COLOR_RED;
    if (GetGValue(c) >= 128) index |= COLOR_GREEN;
    if (GetBValue(c) >= 128) index |= COLOR_BLUE;
    return index;
}

attr_t Colours(short foreground, short background) {
    if (!has_colors()) return A_NORMAL;
    short pair = short(1 + foreground * 8 + background);
    init_pair(pair, foreground, background);
    return COLOR_PAIR(pair);
}

attr_t Colours(COLORREF foreground, COLORREF background) {
    return Colours(TerminalColour(foreground), TerminalColour(background));
}

// The part of the 80 x 30 screen that the terminal shows, as the cell at its top left corner:
// 0, 0 when the terminal is large enough, else moved so that the windows stay in sight (a
// standard 80 x 24 terminal is six rows short of the screen).
struct Viewport {
    int top = 0, left = 0;
    int rows = 0;  // the terminal rows above the footer
};
Viewport view;

int FittedOrigin(int windowsStart, int windowsEnd, int screenCells, int terminalCells) {
    int origin = std::min(windowsStart, windowsEnd - terminalCells);
    return std::clamp(origin, 0, std::max(0, screenCells - terminalCells));
}

void Put(int row, int col, const std::string& text, attr_t attributes, int limit = ScreenColumns) {
    if (row < 0 || row >= ScreenRows) return;
    int termRow = row - view.top;
    if (termRow < 0 || termRow >= view.rows) return;
    attron(attributes);
    for (size_t i = 0; i < text.size(); ++i) {
        int c = col + int(i);
        int termCol = c - view.left;
        if (c >= 0 && c < std::min(limit, ScreenColumns) && termCol >= 0 && termCol < COLS)
            mvaddch(termRow, termCol, static_cast<unsigned char>(text[i]));
    }
    attroff(attributes);
}

void Fill(const CellRect& r, attr_t attributes) {
    for (int row = r.top; row < r.bottom; ++row) Put(row, r.left, std::string(size_t(std::max(0, r.Width())), ' '), attributes);
}

// Plain characters, so the frame looks the same on every terminal and in a captured pane.
void Box(const CellRect& r, attr_t attributes) {
    for (int col = r.left + 1; col < r.right - 1; ++col) {
        Put(r.top, col, "-", attributes);
        Put(r.bottom - 1, col, "-", attributes);
    }
    for (int row = r.top + 1; row < r.bottom - 1; ++row) {
        Put(row, r.left, "|", attributes);
        Put(row, r.right - 1, "|", attributes);
    }
    for (int col : {r.left, r.right - 1}) {
        Put(r.top, col, "+", attributes);
        Put(r.bottom - 1, col, "+", attributes);
    }
}

std::string Centred(const std::string& text, int width) {
    if (int(text.size()) >= width) return text.substr(0, size_t(std::max(0, width)));
    int left = (width - int(text.size())) / 2;
    return std::string(size_t(left), ' ') + text + std::string(size_t(width - left - int(text.size())), ' ');
}

attr_t TitleBar() { return Colours(short(COLOR_WHITE), short(COLOR_BLUE)) | A_BOLD; }

bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Our font is wider than the proportional one of Windows, so a window whose title does not
// fit is drawn wider, border and all, rather than lose the end of its title.
CellRect WithRoomForTitle(CellRect r, const std::string& title) {
    int needed = int(title.size()) + 4;  // border and a space on each side
    if (r.Width() >= needed) return r;
    int extra = needed - r.Width();
    r.left -= extra / 2;
    r.right += extra - extra / 2;
    if (r.left < 0) r.right -= r.left, r.left = 0;
    return r;
}

// The caption bar: the row inside the top border, between the side borders.
void DrawTitleBar(const CellRect& r, const std::string& title) {
    Put(r.top + 1, r.left + 1, Centred(title, r.Width() - 2), TitleBar(), r.right - 1);
}

// A push button: [ text ], <text> when it is the one Enter presses; greyed buttons dim.
void DrawButton(HWND w, const CellRect& r, attr_t colours) {
    HWND dialog = DialogOf(w);
    bool isDefault = DefaultButton(dialog) == w;
    bool focused = GetFocus() == w;
    bool greyed = !IsEnabledAndVisible(w);
    std::string label;
    for (char c : w->text)
        if (c != '&') label += c;
    int width = std::max(r.Width(), int(label.size()) + 2);
    std::string face = Centred(label, width - 2);
    face = std::string(1, isDefault ? '<' : '[') + face + std::string(1, isDefault ? '>' : ']');
    attr_t attributes = colours;
    if (greyed) attributes = Colours(short(COLOR_CYAN), short(COLOR_WHITE)) | A_DIM;
    if (focused) attributes |= A_REVERSE;
    if (isDefault && !greyed) attributes |= A_BOLD;
    Put(r.top, r.left, face, attributes);
}

// The caption is drawn over the bar, as a gauge does, in the gauge's bottom row.
int GaugeRow(const CellRect& r) { return r.bottom - 1; }

void DrawGauge(HWND w, const CellRect& r, attr_t colours) {
    int width = std::max(3, r.Width());
    int row = GaugeRow(r);
    int inner = width - 2;
    int range = std::max(1, w->gaugeMax - w->gaugeMin);
    int filled = std::clamp((w->gaugeValue - w->gaugeMin) * inner / range, 0, inner);
    std::string bar = std::string(size_t(filled), '#') + std::string(size_t(inner - filled), '.');
    std::string caption = w->gaugeCaption.substr(0, size_t(inner));
    if (!caption.empty()) {
        size_t at = (size_t(inner) - caption.size()) / 2;
        bar.replace(at, caption.size(), caption);
    }
    attr_t done = Colours(short(COLOR_WHITE), short(COLOR_BLUE)) | A_BOLD;
    Put(row, r.left, "[", colours);
    Put(row, r.left + 1, bar.substr(0, size_t(filled)), done);
    Put(row, r.left + 1 + filled, bar.substr(size_t(filled)), colours);
    Put(row, r.left + 1 + inner, "]", colours);
}

// The first row a control draws on.
int DrawnTop(HWND w, const CellRect& r) { return w->kind == WindowKind::Gauge ? GaugeRow(r) : r.top; }

// Our cells are wider than the proportional system font, so a static text may need more
// rows than its rectangle has; it may run on into rows below that no sibling draws on.
int TextBottom(HWND w, const CellRect& r) {
    if (!w->parent) return r.bottom;
    CellRect parent = ToCells(ScreenRect(w->parent));
    RECT insets = ClientAreaInsets(w->parent->style);
    int bottom = parent.bottom - (insets.bottom >= FrameBorderY ? 1 : 0);
    for (HWND sibling : w->parent->children) {
        if (sibling == w || !(sibling->style & WS_VISIBLE)) continue;
        CellRect s = ToCells(ScreenRect(sibling));
        bool overlaps = s.left < r.right && s.right > r.left;
        int top = DrawnTop(sibling, s);
        if (overlaps && top >= r.top) bottom = std::min(bottom, top);
    }
    return std::max(bottom, r.bottom);
}

// Where a window draws itself, the title's room included.
CellRect Outline(HWND w) {
    CellRect r = ToCells(ScreenRect(w));
    bool framed = ClientAreaInsets(w->style).left >= FrameBorderX;
    return framed && HasCaption(w->style) ? WithRoomForTitle(r, w->text) : r;
}

// The cells the visible windows cover, or the whole screen when there are none.
CellRect WindowsExtent() {
    CellRect windows{ScreenColumns, ScreenRows, 0, 0};
    for (HWND top : TopLevelWindows()) {
        if (!(top->style & WS_VISIBLE)) continue;
        CellRect r = Outline(top);
        windows = {std::min(windows.left, r.left), std::min(windows.top, r.top), std::max(windows.right, r.right),
                   std::max(windows.bottom, r.bottom)};
    }
    if (windows.right <= windows.left) windows = {0, 0, ScreenColumns, ScreenRows};
    return windows;
}

void FitViewport(int footerRows) {
    CellRect windows = WindowsExtent();
    view.rows = std::max(0, LINES - footerRows);
    view.top = FittedOrigin(windows.top, windows.bottom, ScreenRows, view.rows);
    view.left = FittedOrigin(windows.left, windows.right, ScreenColumns, COLS);
}

// The footer's lines cut to the terminal's width, one row each.
constexpr int FooterRowsNeeded = 2;

void DrawTree(HWND w) {
    if (!(w->style & WS_VISIBLE)) return;
    CellRect r = ToCells(ScreenRect(w));
    ControlColours colours = ColoursOf(w);
    attr_t attributes = Colours(colours.text, colours.background);
    switch (w->kind) {
    case WindowKind::Frame:
    case WindowKind::Dialog: {
        attr_t face = Colours(GetSysColor(COLOR_WINDOWTEXT), w->kind == WindowKind::Dialog ? colours.background
                                                                                           : GetSysColor(COLOR_BTNFACE));
        bool framed = ClientAreaInsets(w->style).left >= FrameBorderX;
        CellRect outline = Outline(w);
        Fill(outline, face);
        if (framed) Box(outline, face);
        if (framed && HasCaption(w->style)) DrawTitleBar(outline, w->text);
        break;
    }
    case WindowKind::Button: DrawButton(w, r, attributes); break;
    case WindowKind::Gauge: DrawGauge(w, r, attributes); break;
    case WindowKind::Static: {
        std::vector<std::string> lines = WrapText(w->text, r.Width());
        int rows = TextBottom(w, r) - r.top;
        for (int i = 0; i < int(lines.size()) && i < rows; ++i)
            Put(r.top + i, r.left, lines[size_t(i)], attributes, r.right);
        break;
    }
    default: break;
    }
    for (HWND child : w->children) DrawTree(child);
}

struct BoxLayout {
    CellRect frame;
    std::vector<std::string> lines;
    std::vector<CellRect> buttons;
};

std::string ButtonFace(int answer) { return std::string("[ ") + AnswerName(answer) + " ]"; }

BoxLayout LayOut(const MessageBoxInfo& box) {
    BoxLayout layout;
    layout.lines = WrapText(box.text, 60);
    int width = int(box.caption.size()) + 4;
    for (const std::string& line : layout.lines) width = std::max(width, int(line.size()) + 4);
    int buttonsWidth = -2;
    for (int b : box.buttons) buttonsWidth += int(ButtonFace(b).size()) + 2;
    width = std::min(ScreenColumns, std::max(width, buttonsWidth + 4));
    // Border, caption, space, text, space, buttons, border.
    int height = std::min(ScreenRows, int(layout.lines.size()) + 6);
    int left = (ScreenColumns - width) / 2, top = (ScreenRows - height) / 2;
    layout.frame = {left, top, left + width, top + height};
    int col = left + (width - buttonsWidth) / 2;
    for (int b : box.buttons) {
        int w = int(ButtonFace(b).size());
        layout.buttons.push_back({col, top + height - 2, col + w, top + height - 1});
        col += w + 2;
    }
    return layout;
}

void DrawBox(const MessageBoxInfo& box, size_t focus) {
    BoxLayout layout = LayOut(box);
    attr_t face = Colours(GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW));
    Fill(layout.frame, face);
    Box(layout.frame, face);
    DrawTitleBar(layout.frame, box.caption);
    for (size_t i = 0; i < layout.lines.size(); ++i)
        Put(layout.frame.top + 3 + int(i), layout.frame.left + 2, layout.lines[i], face);
    for (size_t i = 0; i < box.buttons.size(); ++i)
        Put(layout.buttons[i].top, layout.buttons[i].left, ButtonFace(box.buttons[i]), face | (i == focus ? A_REVERSE : 0));
    move(layout.buttons[focus].top - view.top, layout.buttons[focus].left + 2 - view.left);
}

// The screen point under a terminal cell.
POINT CellCentre(int termRow, int termCol) {
    int row = termRow + view.top, col = termCol + view.left;
    return POINT{col * BaseUnitX + BaseUnitX / 2, row * BaseUnitY + BaseUnitY / 2};
}

bool CanPlaceCursor() {
    const char* cup = tigetstr(const_cast<char*>("cup"));
    return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

}  // namespace

CursesFrontEnd::CursesFrontEnd() {
    // Not initscr, which ends the process on a terminal it does not know.
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return;
    if (!CanPlaceCursor()) {
        // TERM=dumb and its kind would draw the dialog as a stream of text.
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        return;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
    mouseinterval(0);
    if (has_colors()) start_color();
}

CursesFrontEnd::~CursesFrontEnd() {
    if (!screen_) return;
    endwin();
    delscreen(screen_);
}

bool CursesFrontEnd::DrawTooSmallNotice() {
    CellRect windows = WindowsExtent();
    int footerRows = footer_ ? FooterRowsNeeded : 0;
    int columns = windows.Width(), rows = windows.Height() + footerRows;
    if (COLS >= columns && LINES >= rows) return false;
    erase();
    std::string notice = "This terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                         "; the dialog needs at least " + std::to_string(columns) + " x " + std::to_string(rows) +
                         ".\n\nMake the terminal larger to see it, or press Esc to quit.";
    std::vector<std::string> lines = WrapText(notice, std::max(1, COLS - 2));
    for (int i = 0; i < int(lines.size()) && i < LINES; ++i) mvaddnstr(i, 1, lines[size_t(i)].c_str(), COLS - 1);
    refresh();
    return true;
}

namespace {

// Each line wrapped to the terminal's width, the longest cut (ending in "...") until they fit
// the rows; every line keeps at least its first row.
std::vector<std::string> FittedFooter(const std::vector<std::string>& lines, int rows, int columns) {
    std::vector<std::vector<std::string>> wrapped;
    size_t total = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> parts = WrapText(line, std::max(1, columns));
        if (parts.size() > 1) {
            // The rest goes on indented rows.
            std::string rest = line.substr(parts[0].size());
            rest.erase(0, rest.find_first_not_of(' '));
            parts.resize(1);
            for (const std::string& part : WrapText(rest, std::max(1, columns - 4))) parts.push_back("    " + part);
        }
        total += parts.size();
        wrapped.push_back(parts);
    }
    while (total > size_t(std::max(0, rows))) {
        auto longest = std::max_element(wrapped.begin(), wrapped.end(),
                                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (longest->size() <= 1) break;
        longest->pop_back();
        std::string& last = longest->back();
        last = last.substr(0, size_t(std::max(0, columns - 3))) + "...";
        --total;
    }
    std::vector<std::string> fitted;
    for (const auto& parts : wrapped) fitted.insert(fitted.end(), parts.begin(), parts.end());
    return fitted;
}

}  // namespace

void CursesFrontEnd::DrawFooter(const std::vector<std::string>& lines) {
    for (int i = 0; i < int(lines.size()) && view.rows + i < LINES; ++i) {
        move(view.rows + i, 0);
        clrtoeol();
        mvaddnstr(view.rows + i, 0, lines[size_t(i)].c_str(), COLS);
    }
}

void CursesFrontEnd::Draw() {
    drawnChanges_ = ChangeCount();
    tooSmall_ = DrawTooSmallNotice();
    if (tooSmall_) return;
    // The windows keep the rows they need; the footer takes what is left below them.
    int spare = std::max(0, LINES - WindowsExtent().Height());
    std::vector<std::string> footer = FittedFooter(footer_ ? footer_() : std::vector<std::string>{}, spare, COLS);
    int footerRows = std::min(int(footer.size()), spare);
    attr_t desktop = Colours(short(COLOR_BLACK), short(COLOR_CYAN));
    erase();
    FitViewport(footerRows);
    Fill(CellRect{0, 0, ScreenColumns, ScreenRows}, desktop);
    for (HWND top : TopLevelWindows()) DrawTree(top);
    DrawFooter(footer);
    refresh();
}

void CursesFrontEnd::DrawNow() {
    if (screen_) Draw();
}

void CursesFrontEnd::LeaveTerminal() {
    if (screen_) endwin();
}

void CursesFrontEnd::TakeKey(int key) {
    if (tooSmall_ && key != 27 && key != KEY_RESIZE) return;  // nothing to press that the user cannot see
    switch (key) {
    case '\t':
    case KEY_RIGHT:
    case KEY_DOWN: PostKey(VK_TAB); break;
    case KEY_BTAB:
    case KEY_LEFT:
    case KEY_UP: PostKey(VK_TAB, true); break;
    case '\r':
    case '\n':
    case KEY_ENTER: PostKey(VK_RETURN); break;
    case 27: PostKey(VK_ESCAPE); break;
    case ' ': PostKey(VK_SPACE); break;
    case KEY_RESIZE: drawnChanges_ = ~0u; break;
    case KEY_MOUSE: {
        MEVENT event;
        if (getmouse(&event) == OK && (event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)))
            PostClick(CellCentre(event.y, event.x));
        break;
    }
    default: break;
    }
}

bool CursesFrontEnd::FeedInput(bool wait) {
    if (drawnChanges_ != ChangeCount()) Draw();
    nodelay(stdscr, wait ? FALSE : TRUE);
    int key = getch();
    if (key == ERR) return true;
    TakeKey(key);
    return true;
}

int CursesFrontEnd::RunMessageBox(const MessageBoxInfo& box) {
    size_t focus = 0;
    nodelay(stdscr, FALSE);
    BoxLayout layout = LayOut(box);
    for (;;) {
        Draw();
        if (!tooSmall_) {
            DrawBox(box, focus);
            refresh();
        }
        int key = getch();
        if (tooSmall_ && key != 27) continue;
        switch (key) {
        case '\t':
        case KEY_RIGHT: focus = (focus + 1) % box.buttons.size(); break;
        case KEY_BTAB:
        case KEY_LEFT: focus = (focus + box.buttons.size() - 1) % box.buttons.size(); break;
        case '\r':
        case '\n':
        case ' ':
        case KEY_ENTER: return box.buttons[focus];
        case 27: {
            bool cancel = std::find(box.buttons.begin(), box.buttons.end(), IDCANCEL) != box.buttons.end();
            if (cancel) return IDCANCEL;
            if (box.buttons.size() == 1) return box.buttons.front();
            break;
        }
        case KEY_MOUSE: {
            MEVENT event;
            if (getmouse(&event) != OK || !(event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED))) break;
            for (size_t i = 0; i < layout.buttons.size(); ++i) {
                const CellRect& b = layout.buttons[i];
                int row = event.y + view.top, col = event.x + view.left;
                if (row >= b.top && row < b.bottom && col >= b.left && col < b.right)
                    return box.buttons[i];
            }
            break;
        }
        default:
            // The first letter of a button's label answers with it.
            for (int b : box.buttons)
                if (key < 256 && std::toupper(key) == AnswerName(b)[0]) return b;
            break;
        }
    }
}

}  // namespace win
