// The GTK 3 front end: a desktop window for every top-level window, a GtkFixed holding each
// control at its pixels, message boxes as modal GTK dialogs. Widgets only show the window
// tree; keys and clicks go back into the queue, so the dialog keys, the focus and the greyed
// states stay the window system's.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/front_ends/drive_choice.h"
#include "platform/front_ends/window_front_end.h"

namespace win {
namespace {

// The dialogs are laid out in units of a system font 16 pixels high; 12-pixel text keeps a
// line within that and the instruction text within its rectangle.
constexpr int FontPixels = BaseUnitY * 3 / 4;
// A pixel less for the bold title, so that the product's title and the caption bar's button
// fit in the width of its dialog.
constexpr int CaptionFontPixels = FontPixels - 1;
// Around the lines under the dialog, and how far their wrapped parts are indented.
constexpr int FooterMargin = 4;
constexpr int FooterHangingIndent = 16;
// Each row under the dialog (a drive's line, the notices) has room for this many wrapped
// lines, whatever it says, so that the window keeps its height; more is cut with an ellipsis.
constexpr int FooterRowLines = 2;
constexpr int DriveRows = 2;
// How far below the top of its owner's client a message box's top is put.
constexpr int BoxTopInClient = 8;
// How long a pump waits for the changed window to reach the screen: at least one frame.
constexpr gint64 PaintWaitMicroseconds = 50 * 1000;

std::string Css(COLORREF c) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A control's label in GTK's form: "_" before the mnemonic, other underscores doubled.
std::string MnemonicLabel(const std::string& text) {
    ShownLabel shown = LabelOf(text);
    std::string label;
    for (size_t i = 0; i < shown.text.size(); ++i) {
        if (i == shown.mnemonic) label += '_';
        label += shown.text[i] == '_' ? std::string("__") : std::string(1, shown.text[i]);
    }
    return label;
}

RECT Moved(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void DrainPending() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// The part of a top-level window that GTK's window shows: the client area when the desktop
// draws the caption and border, else the whole window.
RECT ContentRect(HWND top) {
    RECT r = ScreenRect(top);
    if (!HasCaption(top->style)) return r;
    RECT insets = ClientAreaInsets(top->style);
    return RECT{r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
}

// The caption bar's buttons, as the window's style asks for them.
std::string DecorationLayout(DWORD style) {
    std::string layout;
    auto add = [&](const char* name) { layout += (layout.empty() ? "" : ",") + std::string(name); };
    if (style & WS_MINIMIZEBOX) add("minimize");
    if (style & WS_MAXIMIZEBOX) add("maximize");
    if (style & WS_SYSMENU) add("close");
    return ":" + layout;
}

// Our own caption bar, so that the title shows with any desktop or none: the title at its
// left (a centred one would keep the buttons' width free on its other side too), the
// buttons the layout names at its right.
GtkWidget* NewCaptionBar(const std::string& layout, GtkWidget** title) {
    GtkWidget* header = gtk_header_bar_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(header), "kestrin-caption");
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), layout.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), layout != ":");
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    *title = gtk_label_new("");
    gtk_style_context_add_class(gtk_widget_get_style_context(*title), "kestrin-title");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), *title);
    gtk_widget_show_all(header);
    return header;
}

const char* IconName(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "dialog-error";
    case MB_ICONQUESTION: return "dialog-question";
    case MB_ICONEXCLAMATION: return "dialog-warning";
    case MB_ICONASTERISK: return "dialog-information";
    default: return nullptr;
    }
}

struct KeyMapping {
    guint keyval;
    int virtualKey;
    bool shift;  // Shift-Tab whatever the Shift key says
};
// Tab takes Shift as it is held; the arrows move through the buttons as on the terminal.
constexpr KeyMapping KeyMappings[] = {
    {GDK_KEY_Tab, VK_TAB, false},       {GDK_KEY_KP_Tab, VK_TAB, false},   {GDK_KEY_ISO_Left_Tab, VK_TAB, true},
    {GDK_KEY_Right, VK_RIGHT, false},   {GDK_KEY_Down, VK_DOWN, false},    {GDK_KEY_Left, VK_LEFT, false},
    {GDK_KEY_Up, VK_UP, false},         {GDK_KEY_Return, VK_RETURN, false}, {GDK_KEY_KP_Enter, VK_RETURN, false},
    {GDK_KEY_ISO_Enter, VK_RETURN, false}, {GDK_KEY_Escape, VK_ESCAPE, false}, {GDK_KEY_space, VK_SPACE, false},
    {GDK_KEY_KP_Space, VK_SPACE, false},
};

// The dialog key a key press is, with its Shift; false for none.
bool DialogKey(const GdkEventKey* event, int* virtualKey, bool* shift) {
    for (const KeyMapping& k : KeyMappings) {
        if (k.keyval != event->keyval) continue;
        *virtualKey = k.virtualKey;
        *shift = k.shift || (k.virtualKey == VK_TAB && (event->state & GDK_SHIFT_MASK) != 0);
        return true;
    }
    return false;
}

// Shapes that hold in every theme: controls exactly as large as their rectangles, flat
// faces in the application's colours, the default button's heavier border; no fading, so
// what a pump shows is the state itself.
constexpr char BaseCss[] =
    ".kestrin-client { font-size: %dpx; }\n"
    ".kestrin-client * { transition: none; }\n"
    ".kestrin-client button { min-height: 0; min-width: 0; padding: 0 4px; border-radius: 2px;"
    " background-image: none; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }\n"
    ".kestrin-client button.kestrin-default { border-width: 2px; }\n"
    ".kestrin-client progressbar { font-size: inherit; }\n"
    ".kestrin-footer { font-size: %dpx; }\n"
    ".kestrin-footer button { min-height: 0; min-width: 0; padding: 1px 6px; }\n"
    // The caption bar no wider than the window the application sized: the title at its left,
    // the buttons small.
    "headerbar.kestrin-caption { min-height: 0; padding: 2px 4px; }\n"
    "headerbar.kestrin-caption .kestrin-title { font-size: %dpx; font-weight: bold; padding: 0 2px; }\n"
    "headerbar.kestrin-caption button.titlebutton { min-height: 0; min-width: 0; padding: 2px; }\n"
    ".kestrin-client progressbar trough { border-radius: 0; background-image: none; box-shadow: none; }\n"
    ".kestrin-client progressbar progress { border-radius: 0; background-image: none; box-shadow: none; }\n";

// A panel is a dialog or frame inside a window: drawn as its background and border.
struct Panel {
    RECT rect;  // in the content's coordinates
    COLORREF background;
    bool border;
};

struct Control {
    HWND window;
    WindowKind kind;
    std::string name;  // the widget's CSS name
    GtkWidget* widget = nullptr;
    RECT rect{};
    std::string text;
    std::string caption;  // a gauge's
    double fraction = -1;
    COLORREF textColour = 0, highlight = 0, highlightText = 0;
    COLORREF background = 0;
    bool transparent = true;
    DWORD align = SS_LEFT;  // a static text's
};

// One row under the client: a drive's line with the button that chooses the drive, or the
// notices (drive -1).
struct FooterRow {
    int drive = -1;
    HWND top = nullptr;
    GtkWidget* text = nullptr;  // a drawing area
    GtkWidget* button = nullptr;
    std::string shown;
};

// A pick from a drive's menu.
struct DriveChoice {
    enum Kind { None, ImageFile, NewImageFile, Device, NoDrive } kind = None;
    int drive = -1;
    HWND top = nullptr;
    std::string path;  // a device's
};

struct TopWindow {
    GtkWidget* window = nullptr;
    GtkWidget* caption = nullptr;  // the title in the caption bar, if it has one
    GtkWidget* client = nullptr;  // the GtkFixed
    GtkWidget* footer = nullptr;  // the rows under the client, in a window with a caption
    std::vector<FooterRow> footerRows;  // the drives' rows, then the notices'
    RECT content{};
    std::string title;
    COLORREF background = 0;
    std::vector<Panel> panels;
};

class GtkFrontEnd : public FrontEnd {
public:
    explicit GtkFrontEnd(FooterLines footer);
    ~GtkFrontEnd() override;
    GtkFrontEnd(const GtkFrontEnd&) = delete;
    GtkFrontEnd& operator=(const GtkFrontEnd&) = delete;

    bool FeedInput(bool wait) override;
    int RunMessageBox(const MessageBoxInfo& box) override;

private:
    bool Sync();
    void SyncTop(HWND top);
    void SyncChildren(TopWindow& t, HWND parent);
    void SyncControl(TopWindow& t, Control& c);
    Control* ControlFor(TopWindow& t, HWND w);
    void SyncFocus();
    void SyncFooter(TopWindow& t);
    void AddFooterRows(TopWindow& t, HWND top);
    void RunChosenDrive();
    void UpdateCss();
    void WaitForPaint();
    TopWindow* TopOf(HWND w);

    static void DrainEvents();
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer);
    static gboolean OnBoxKey(GtkWidget* dialog, GdkEventKey* event, gpointer);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer control);
    static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer control);
    static gboolean DrawClient(GtkWidget* widget, cairo_t* cr, gpointer top);
    static gboolean DrawStatic(GtkWidget* widget, cairo_t* cr, gpointer control);
    static gboolean DrawGaugeCaption(GtkWidget* widget, cairo_t* cr, gpointer control);
    static gboolean DrawFooterRow(GtkWidget* widget, cairo_t* cr, gpointer row);
    static void OnChooseDrive(GtkWidget* button, gpointer row);
    static void OnDriveMenuItem(GtkWidget* item, gpointer);

    FooterLines footerLines_;
    // What a user picked in a drive's menu, done once the application waits for input again:
    // never in the middle of a make's own look at the queue.
    static inline DriveChoice chosen_;
    std::map<HWND, TopWindow> tops_;
    std::map<HWND, Control> controls_;
    GtkCssProvider* css_ = nullptr;
    std::string cssText_;
    unsigned synced_ = ~0u;
    unsigned serial_ = 0;
    static inline unsigned paints_ = 0;
};

GtkFrontEnd::GtkFrontEnd(FooterLines footer) : footerLines_(std::move(footer)) {
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_window_set_default_icon_name("kestrin");
}

GtkFrontEnd::~GtkFrontEnd() {
    for (auto& [hwnd, t] : tops_) gtk_widget_destroy(t.window);
    tops_.clear();
    controls_.clear();
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
    DrainEvents();
    gdk_display_flush(gdk_display_get_default());
}

void GtkFrontEnd::DrainEvents() { DrainPending(); }

// The window tree changed: bring the widgets in line. True when there was anything to do.
bool GtkFrontEnd::Sync() {
    if (synced_ == ChangeCount()) return false;
    synced_ = ChangeCount();
    auto gone = [](const std::pair<const HWND, Control>& c) { return !IsWindow(c.first) || c.first->kind != c.second.kind; };
    bool controlsGone = std::any_of(controls_.begin(), controls_.end(), gone);
    // GTK's window would keep pointing at a focused widget destroyed here; SyncFocus below
    // gives the focus back.
    if (controlsGone)
        for (auto& [hwnd, t] : tops_) gtk_window_set_focus(GTK_WINDOW(t.window), nullptr);
    for (auto it = controls_.begin(); it != controls_.end();) {
        if (gone(*it)) {
            gtk_widget_destroy(it->second.widget);
            it = controls_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = tops_.begin(); it != tops_.end();) {
        if (!IsWindow(it->first) || it->first->parent) {
            gtk_widget_destroy(it->second.window);
            it = tops_.erase(it);
        } else {
            ++it;
        }
    }
    for (HWND top : TopLevelWindows()) SyncTop(top);
    UpdateCss();
    // After the style sheet, as the footer's height follows from its font.
    for (auto& [hwnd, t] : tops_) SyncFooter(t);
    SyncFocus();
    // Shown only now, so that the first frame already has the style sheet.
    for (auto& [hwnd, t] : tops_) gtk_widget_set_visible(t.window, (hwnd->style & WS_VISIBLE) != 0);
    return true;
}

void GtkFrontEnd::SyncTop(HWND top) {
    TopWindow& t = tops_[top];
    if (!t.window) {
        t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_resizable(GTK_WINDOW(t.window), (top->style & WS_THICKFRAME) != 0);
        gtk_window_set_position(GTK_WINDOW(t.window), GTK_WIN_POS_CENTER);
        if (HasCaption(top->style)) {
            gtk_window_set_titlebar(GTK_WINDOW(t.window), NewCaptionBar(DecorationLayout(top->style), &t.caption));
        } else {
            gtk_window_set_decorated(GTK_WINDOW(t.window), FALSE);
        }
        t.client = gtk_fixed_new();
        // A title wider than the client widens the window; the client stays its size, centred.
        gtk_widget_set_halign(t.client, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(t.client, GTK_ALIGN_CENTER);
        gtk_style_context_add_class(gtk_widget_get_style_context(t.client), "kestrin-client");
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(column), t.client, TRUE, TRUE, 0);
        if (footerLines_ && HasCaption(top->style)) {
            t.footer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_style_context_add_class(gtk_widget_get_style_context(t.footer), "kestrin-footer");
            gtk_box_pack_start(GTK_BOX(column), t.footer, FALSE, FALSE, 0);
            AddFooterRows(t, top);
        }
        gtk_container_add(GTK_CONTAINER(t.window), column);
        gtk_widget_show_all(column);
        g_signal_connect(t.client, "draw", G_CALLBACK(DrawClient), &t);
        g_signal_connect(t.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
        g_signal_connect(t.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    }
    if (t.title != top->text) {
        t.title = top->text;
        gtk_window_set_title(GTK_WINDOW(t.window), t.title.c_str());
        if (t.caption) gtk_label_set_text(GTK_LABEL(t.caption), t.title.c_str());
    }
    t.content = ContentRect(top);
    gtk_widget_set_size_request(t.client, int(t.content.right - t.content.left), int(t.content.bottom - t.content.top));
    t.background = top->kind == WindowKind::Dialog ? ColoursOf(top).background : GetSysColor(COLOR_BTNFACE);
    t.panels.clear();
    SyncChildren(t, top);
    gtk_widget_queue_draw(t.client);
}

void GtkFrontEnd::SyncChildren(TopWindow& t, HWND parent) {
    for (HWND child : parent->children) {
        if (child->kind == WindowKind::Dialog || child->kind == WindowKind::Frame) {
            RECT r = Moved(ScreenRect(child), -t.content.left, -t.content.top);
            if (child->style & WS_VISIBLE) {
                t.panels.push_back({r, ColoursOf(child).background, (child->style & WS_BORDER) != 0});
            }
        } else if (Control* c = ControlFor(t, child)) {
            SyncControl(t, *c);
        }
        SyncChildren(t, child);
    }
}

// The widget of a control window, made on first sight; null for kinds not shown.
Control* GtkFrontEnd::ControlFor(TopWindow& t, HWND w) {
    auto found = controls_.find(w);
    if (found != controls_.end()) return &found->second;
    GtkWidget* widget = nullptr;
    switch (w->kind) {
    case WindowKind::Button: widget = gtk_button_new_with_label(""); break;
    // Drawn with Pango into exactly its rectangle: a GtkFixed asks a GtkLabel for its size
    // without the width it wraps at, and a window that cannot be resized takes that size.
    case WindowKind::Static: widget = gtk_drawing_area_new(); break;
    case WindowKind::Gauge: widget = gtk_progress_bar_new(); break;
    default: return nullptr;
    }
    Control& c = controls_[w];
    c.window = w;
    c.kind = w->kind;
    c.widget = widget;
    c.name = "kestrin-control-" + std::to_string(++serial_);
    gtk_widget_set_name(widget, c.name.c_str());
    gtk_widget_set_can_focus(widget, w->kind == WindowKind::Button);
    if (w->kind == WindowKind::Button) {
        // The window system presses buttons; GTK's own click handling stays out.
        gtk_button_set_use_underline(GTK_BUTTON(widget), TRUE);
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButtonPress), &c);
        g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButtonRelease), &c);
    }
    if (w->kind == WindowKind::Static) g_signal_connect(widget, "draw", G_CALLBACK(DrawStatic), &c);
    if (w->kind == WindowKind::Gauge) g_signal_connect_after(widget, "draw", G_CALLBACK(DrawGaugeCaption), &c);
    gtk_fixed_put(GTK_FIXED(t.client), widget, 0, 0);
    return &c;
}

void GtkFrontEnd::SyncControl(TopWindow& t, Control& c) {
    HWND w = c.window;
    RECT r = Moved(ScreenRect(w), -t.content.left, -t.content.top);
    if (!SameRect(r, c.rect)) {
        c.rect = r;
        gtk_fixed_move(GTK_FIXED(t.client), c.widget, int(r.left), int(r.top));
        gtk_widget_set_size_request(c.widget, int(r.right - r.left), int(r.bottom - r.top));
    }
    gtk_widget_set_visible(c.widget, IsWindowVisible(w));
    gtk_widget_set_sensitive(c.widget, IsEnabledWithAncestors(w));
    switch (c.kind) {
    case WindowKind::Button: {
        if (c.text != w->text) {
            c.text = w->text;
            gtk_button_set_label(GTK_BUTTON(c.widget), MnemonicLabel(c.text).c_str());
        }
        GtkStyleContext* style = gtk_widget_get_style_context(c.widget);
        if (DefaultButton(DialogOf(w)) == w) gtk_style_context_add_class(style, "kestrin-default");
        else gtk_style_context_remove_class(style, "kestrin-default");
        break;
    }
    case WindowKind::Static:
        if (c.text != w->text) {
            c.text = w->text;
            c.align = w->style & (SS_CENTER | SS_RIGHT);
            gtk_widget_queue_draw(c.widget);
            // Drawn rather than a GtkLabel, so a screen reader is told the text.
            AtkObject* accessible = gtk_widget_get_accessible(c.widget);
            atk_object_set_role(accessible, ATK_ROLE_LABEL);
            atk_object_set_name(accessible, c.text.c_str());
        }
        break;
    case WindowKind::Gauge: {
        int range = std::max(1, w->gaugeMax - w->gaugeMin);
        double fraction = std::clamp(double(w->gaugeValue - w->gaugeMin) / range, 0.0, 1.0);
        if (fraction != c.fraction) {
            c.fraction = fraction;
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c.widget), fraction);
        }
        if (c.caption != w->gaugeCaption) {
            c.caption = w->gaugeCaption;
            gtk_widget_queue_draw(c.widget);
            atk_object_set_name(gtk_widget_get_accessible(c.widget), c.caption.c_str());
        }
        break;
    }
    default: break;
    }
}

// One style sheet for all controls: the theme's shapes made to fit, the colours each
// control's dialog answers for it.
void GtkFrontEnd::UpdateCss() {
    char base[sizeof BaseCss + 16];
    std::snprintf(base, sizeof base, BaseCss, FontPixels, FontPixels, CaptionFontPixels);
    std::string text = base;
    COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    for (auto& [hwnd, c] : controls_) {
        ControlColours colours = ColoursOf(hwnd);
        c.textColour = colours.text;
        c.background = colours.background;
        c.transparent = colours.transparent;
        c.highlight = GetSysColor(COLOR_HIGHLIGHT);
        c.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
        std::string id = "#" + c.name;
        std::string fg = Css(colours.text), bg = Css(colours.background);
        switch (c.kind) {
        case WindowKind::Button:
            text += id + " { background-color: " + bg + "; color: " + fg + "; border-color: " + Css(GetSysColor(COLOR_BTNSHADOW)) +
                    "; }\n" + id + ".kestrin-default { border-color: " + fg + "; }\n" + id + ":hover { background-color: shade(" +
                    bg + ", 1.06); }\n" + id + ":active { background-color: shade(" + bg + ", 0.85); }\n" + id + ":disabled, " +
                    id + ":disabled label { color: " + Css(grey) + "; }\n" + id + ".kestrin-default:disabled { border-color: " +
                    Css(grey) + "; }\n";
            break;
        case WindowKind::Gauge: {
            int inner = std::max(1, int(c.rect.bottom - c.rect.top) - 2);
            text += id + " trough { min-height: " + std::to_string(inner) + "px; background-color: " +
                    Css(GetSysColor(COLOR_WINDOW)) + "; border: 1px solid " + fg + "; }\n" + id +
                    " progress { min-height: " + std::to_string(inner) + "px; background-color: " + Css(c.highlight) +
                    "; border: none; }\n";
            break;
        }
        default: break;
        }
    }
    if (text == cssText_) return;
    cssText_ = text;
    gtk_css_provider_load_from_data(css_, text.c_str(), -1, nullptr);
}

void GtkFrontEnd::SyncFocus() {
    HWND focus = GetFocus();
    for (auto& [hwnd, t] : tops_) {
        gtk_window_set_focus_visible(GTK_WINDOW(t.window), TRUE);
        auto c = focus ? controls_.find(focus) : controls_.end();
        bool here = c != controls_.end() && gtk_widget_get_toplevel(c->second.widget) == t.window;
        GtkWidget* wanted = here ? c->second.widget : nullptr;
        if (gtk_window_get_focus(GTK_WINDOW(t.window)) != wanted) gtk_window_set_focus(GTK_WINDOW(t.window), wanted);
    }
}

// Each line wrapped under its own start, and not at the hyphens of an option's name; no more
// than a row's lines.
PangoLayout* FooterLayout(GtkWidget* row, const std::string& text, int width) {
    std::string shown;
    for (char c : text) shown += c == '-' ? std::string("\u2011") : std::string(1, c);
    PangoLayout* layout = gtk_widget_create_pango_layout(row, shown.c_str());
    pango_layout_set_width(layout, std::max(1, width - 2 * FooterMargin) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_indent(layout, -FooterHangingIndent * PANGO_SCALE);
    pango_layout_set_height(layout, -FooterRowLines);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    return layout;
}

// A row as high as its lines in the footer's font.
int FooterRowHeight(GtkWidget* row) {
    std::string lines = "X";
    for (int n = 1; n < FooterRowLines; ++n) lines += "\nX";
    PangoLayout* layout = gtk_widget_create_pango_layout(row, lines.c_str());
    int width, height;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return height + 2 * FooterMargin;
}

void GtkFrontEnd::AddFooterRows(TopWindow& t, HWND top) {
    t.footerRows.resize(DriveRows + 1);
    for (int n = 0; n <= DriveRows; ++n) {
        FooterRow& row = t.footerRows[size_t(n)];
        row.drive = n < DriveRows ? n : -1;
        row.top = top;
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        row.text = gtk_drawing_area_new();
        gtk_box_pack_start(GTK_BOX(line), row.text, TRUE, TRUE, 0);
        g_signal_connect(row.text, "draw", G_CALLBACK(DrawFooterRow), &row);
        if (row.drive >= 0) {
            row.button = gtk_button_new_with_label(DriveChoiceLabel(char('A' + row.drive)).c_str());
            gtk_widget_set_valign(row.button, GTK_ALIGN_CENTER);
            gtk_widget_set_margin_end(row.button, FooterMargin);
            gtk_widget_set_can_focus(row.button, FALSE);
            gtk_box_pack_end(GTK_BOX(line), row.button, FALSE, FALSE, 0);
            g_signal_connect(row.button, "clicked", G_CALLBACK(OnChooseDrive), &row);
        }
        gtk_box_pack_start(GTK_BOX(t.footer), line, FALSE, FALSE, 0);
    }
}

// The footer's rows at the client's width and their fixed height: the window is as wide as the
// client and as high whatever the lines say. A drive's button is there while no make holds
// the drives.
void GtkFrontEnd::SyncFooter(TopWindow& t) {
    if (!t.footer) return;
    std::vector<std::string> texts(t.footerRows.size());
    for (const FooterLine& line : footerLines_()) {
        std::string& text = texts[line.drive >= 0 && line.drive < DriveRows ? size_t(line.drive) : size_t(DriveRows)];
        text += (text.empty() ? "" : "\n") + line.text;
    }
    int width = int(t.content.right - t.content.left);
    gtk_widget_set_size_request(t.footer, width, -1);
    bool choosable = !DrivesBusy() && !ActiveMessageBox();
    for (size_t n = 0; n < t.footerRows.size(); ++n) {
        FooterRow& row = t.footerRows[n];
        gtk_widget_set_size_request(row.text, -1, FooterRowHeight(row.text));
        if (row.button) gtk_widget_set_sensitive(row.button, choosable);
        if (texts[n] == row.shown) continue;
        row.shown = texts[n];
        gtk_widget_set_tooltip_text(row.text, row.shown.empty() ? nullptr : row.shown.c_str());
        atk_object_set_name(gtk_widget_get_accessible(row.text), row.shown.c_str());
        gtk_widget_queue_draw(row.text);
    }
}

// What changed is on the screen before the application goes back to work: a pump that
// changed something waits for the frame that shows it.
void GtkFrontEnd::WaitForPaint() {
    bool shown = std::any_of(tops_.begin(), tops_.end(), [](auto& t) { return gtk_widget_get_mapped(t.second.window); });
    if (!shown) return;
    unsigned before = paints_;
    gint64 deadline = g_get_monotonic_time() + PaintWaitMicroseconds;
    while (paints_ == before && g_get_monotonic_time() < deadline) {
        if (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        else g_usleep(1000);
    }
    DrainEvents();
}

bool GtkFrontEnd::FeedInput(bool wait) {
    bool changed = Sync();
    DrainEvents();
    if (changed) WaitForPaint();
    if (wait) {
        gtk_main_iteration_do(TRUE);
        DrainEvents();
        // The application waits for input: a drive may be changed now.
        RunChosenDrive();
    }
    gdk_display_flush(gdk_display_get_default());
    return true;
}

TopWindow* GtkFrontEnd::TopOf(HWND w) {
    while (w && w->parent) w = w->parent;
    auto t = w ? tops_.find(w) : tops_.end();
    return t == tops_.end() ? nullptr : &t->second;
}

// A box over the top of its owner's client, where the dialog's text is, rather than centred
// on the whole window: the gauge and the buttons below stay in sight. Where the desktop
// places dialogs itself, it does.
void PlaceOver(GtkWindow* box, const TopWindow& owner) {
    GdkWindow* ownerWindow = gtk_widget_get_window(owner.window);
    int x, y;
    if (!ownerWindow || !gtk_widget_translate_coordinates(owner.client, owner.window, 0, 0, &x, &y)) return;
    int rootX, rootY;
    gdk_window_get_origin(ownerWindow, &rootX, &rootY);
    GtkRequisition size;
    gtk_widget_get_preferred_size(GTK_WIDGET(box), nullptr, &size);
    int clientWidth = gtk_widget_get_allocated_width(owner.client);
    gtk_window_move(box, rootX + x + (clientWidth - size.width) / 2, rootY + y + BoxTopInClient);
}

int GtkFrontEnd::RunMessageBox(const MessageBoxInfo& box) {
    Sync();
    DrainEvents();
    GtkWidget* dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    TopWindow* owner = TopOf(box.owner);
    if (owner) gtk_window_set_transient_for(window, GTK_WINDOW(owner->window));
    else gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    int escape = EscapeAnswer(box);
    GtkWidget* title;
    gtk_window_set_titlebar(window, NewCaptionBar(escape != 0 ? ":close" : ":", &title));
    // After the caption bar, which would otherwise name the window for the application.
    gtk_window_set_title(window, box.caption.c_str());
    gtk_label_set_text(GTK_LABEL(title), box.caption.c_str());

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    if (const char* icon = IconName(box.type))
        gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
    GtkWidget* text = gtk_label_new(box.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
    // A click answers at once and moves no focus: the focus shown is always the box's.
    for (int answer : box.buttons)
        gtk_widget_set_focus_on_click(gtk_dialog_add_button(GTK_DIALOG(dialog), AnswerName(answer), answer), FALSE);
    // The first button is the default, as MB_DEFBUTTON1.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), box.buttons.front());
    if (owner) {
        gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
        PlaceOver(window, *owner);
    }
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), box.buttons[box.focus]));
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnBoxKey), nullptr);

    int answer = 0;
    while (answer == 0) {
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (std::find(box.buttons.begin(), box.buttons.end(), response) != box.buttons.end()) answer = response;
        else if (response == GTK_RESPONSE_DELETE_EVENT) answer = escape;
    }
    gtk_widget_destroy(dialog);
    DrainEvents();
    return answer;
}

gboolean GtkFrontEnd::OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
    int virtualKey;
    bool shift;
    if (DialogKey(event, &virtualKey, &shift)) PostKey(virtualKey, shift);
    // Every key is the dialog's: GTK moves no focus of its own.
    return TRUE;
}

// A key in a message box goes to the box's keys; GTK only shows their focus and answer.
gboolean GtkFrontEnd::OnBoxKey(GtkWidget* dialog, GdkEventKey* event, gpointer) {
    int virtualKey;
    bool shift = false;
    if (!DialogKey(event, &virtualKey, &shift)) {
        guint letter = gdk_keyval_to_upper(event->keyval);
        if (letter < 'A' || letter > 'Z') return TRUE;
        virtualKey = int(letter);
    }
    const MessageBoxInfo* box = ActiveMessageBox();
    if (!box) return TRUE;
    if (int answer = MessageBoxKey(virtualKey, shift)) {
        gtk_dialog_response(GTK_DIALOG(dialog), answer);
        return TRUE;
    }
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), box->buttons[box->focus]));
    return TRUE;
}

// The desktop's close (a keyboard shortcut; the caption has no close button) acts as Esc,
// so it ends the application only where "Exit" could.
gboolean GtkFrontEnd::OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    if (!ActiveMessageBox()) PostKey(VK_ESCAPE);
    return TRUE;
}

gboolean GtkFrontEnd::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_ACTIVE, FALSE);
    return TRUE;
}

gboolean GtkFrontEnd::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer control) {
    if (event->button != 1) return TRUE;
    gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_ACTIVE);
    auto* c = static_cast<Control*>(control);
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    bool inside = event->x >= 0 && event->y >= 0 && event->x < width && event->y < height;
    if (inside && IsWindow(c->window)) {
        RECT r = ScreenRect(c->window);
        PostClick(POINT{LONG(r.left + LONG(event->x)), LONG(r.top + LONG(event->y))});
    }
    return TRUE;
}

gboolean GtkFrontEnd::DrawClient(GtkWidget*, cairo_t* cr, gpointer top) {
    auto* t = static_cast<TopWindow*>(top);
    ++paints_;
    SetSource(cr, t->background);
    cairo_paint(cr);
    for (const Panel& p : t->panels) {
        double x = p.rect.left, y = p.rect.top, w = p.rect.right - p.rect.left, h = p.rect.bottom - p.rect.top;
        if (p.border) {
            SetSource(cr, GetSysColor(COLOR_WINDOWTEXT));
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
            x += ThinBorder, y += ThinBorder, w -= 2 * ThinBorder, h -= 2 * ThinBorder;
        }
        SetSource(cr, p.background);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    }
    return FALSE;
}

// Word-wrapped at the rectangle's width, line breaks kept, cut at its bottom.
gboolean GtkFrontEnd::DrawStatic(GtkWidget* widget, cairo_t* cr, gpointer control) {
    auto* c = static_cast<Control*>(control);
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    if (!c->transparent) {
        SetSource(cr, c->background);
        cairo_paint(cr);
    }
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, c->text.c_str());
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, c->align == SS_CENTER  ? PANGO_ALIGN_CENTER
                                       : c->align == SS_RIGHT ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    SetSource(cr, c->textColour);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return FALSE;
}

// The caption centred over the bar: in the highlight's text colour where the bar is filled,
// in the control's text colour beyond.
gboolean GtkFrontEnd::DrawGaugeCaption(GtkWidget* widget, cairo_t* cr, gpointer control) {
    auto* c = static_cast<Control*>(control);
    if (c->caption.empty()) return FALSE;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, c->caption.c_str());
    int textWidth, textHeight;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    double x = (width - textWidth) / 2.0, y = (height - textHeight) / 2.0;
    double filled = 1 + (width - 2) * std::max(0.0, c->fraction);
    for (bool over : {true, false}) {
        cairo_save(cr);
        if (over) cairo_rectangle(cr, 0, 0, filled, height);
        else cairo_rectangle(cr, filled, 0, width - filled, height);
        cairo_clip(cr);
        SetSource(cr, over ? c->highlightText : c->textColour);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    }
    g_object_unref(layout);
    return FALSE;
}

gboolean GtkFrontEnd::DrawFooterRow(GtkWidget* widget, cairo_t* cr, gpointer row) {
    auto* r = static_cast<FooterRow*>(row);
    PangoLayout* layout = FooterLayout(widget, r->shown, gtk_widget_get_allocated_width(widget));
    gtk_render_layout(gtk_widget_get_style_context(widget), cr, FooterMargin, FooterMargin, layout);
    g_object_unref(layout);
    return FALSE;
}

// The drive's menu: an image file, a new one, each removable diskette drive the kernel lists,
// or none.
void GtkFrontEnd::OnChooseDrive(GtkWidget* button, gpointer row) {
    auto* r = static_cast<FooterRow*>(row);
    GtkWidget* menu = gtk_menu_new();
    auto add = [&](const std::string& label, DriveChoice::Kind kind, const std::string& path, bool sensitive) {
        GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
        gtk_widget_set_sensitive(item, sensitive);
        auto* choice = new DriveChoice{kind, r->drive, r->top, path};
        g_object_set_data_full(G_OBJECT(item), "kestrin-choice", choice, [](gpointer c) { delete static_cast<DriveChoice*>(c); });
        g_signal_connect(item, "activate", G_CALLBACK(OnDriveMenuItem), nullptr);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };
    add("Image File...", DriveChoice::ImageFile, "", true);
    add("New Image File...", DriveChoice::NewImageFile, "", true);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    std::vector<DisketteDevice> devices = RemovableDiskettes();
    for (const DisketteDevice& device : devices)
        add(device.path + (device.problem.empty() ? "" : " (" + device.problem + ")"), DriveChoice::Device, device.path, true);
    if (devices.empty()) add("No removable diskette drive found", DriveChoice::None, "", false);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add("No Drive " + std::string(1, char('A' + r->drive)) + ":", DriveChoice::NoDrive, "", !DrivePath(r->drive).empty());
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* m, gpointer) {
                         g_idle_add([](gpointer m) { gtk_widget_destroy(GTK_WIDGET(m)); return G_SOURCE_REMOVE; }, m);
                     }), nullptr);
    gtk_menu_popup_at_widget(GTK_MENU(menu), button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkFrontEnd::OnDriveMenuItem(GtkWidget* item, gpointer) {
    chosen_ = *static_cast<DriveChoice*>(g_object_get_data(G_OBJECT(item), "kestrin-choice"));
}

// A file picked in GTK's chooser for the drive; empty when the user cancelled.
std::string PickFile(GtkWindow* owner, int drive, bool newFile) {
    std::string title = std::string(newFile ? "New Image File for Drive " : "Image File for Drive ") + char('A' + drive) + ":";
    GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), owner,
                                                     newFile ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, newFile ? "_Make" : "_Choose",
                                                     GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    // Never written over: an existing file is asked about and taken as it is.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), FALSE);
    std::string current = DrivePath(drive);
    if (!current.empty()) {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), current.c_str());
    } else if (const char* home = g_get_home_dir()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), home);
    }
    if (newFile) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "BIOSTEST.IMG");
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            path = file;
            g_free(file);
        }
    }
    gtk_widget_destroy(chooser);
    DrainPending();
    return path;
}

// The choice made in a drive's menu, with the boxes it calls for.
void GtkFrontEnd::RunChosenDrive() {
    DriveChoice choice = chosen_;
    chosen_ = {};
    if (choice.kind == DriveChoice::None || !IsWindow(choice.top)) return;
    TopWindow* top = TopOf(choice.top);
    GtkWindow* owner = top ? GTK_WINDOW(top->window) : nullptr;
    std::string caption = ChoiceCaption(choice.drive);
    auto say = [&](const ChoiceMessage& m) {
        return m.type ? ::MessageBox(choice.top, m.text.c_str(), caption.c_str(), m.type) : 0;
    };
    std::string path = choice.path;
    ChoiceMessage made;
    switch (choice.kind) {
    case DriveChoice::ImageFile:
        path = PickFile(owner, choice.drive, false);
        if (path.empty()) return;
        break;
    case DriveChoice::NewImageFile: {
        path = PickFile(owner, choice.drive, true);
        if (path.empty()) return;
        NewImageOutcome image = MakeBlankImage(choice.drive, path);
        if (image.outcome == NewImage::Failed) return (void)say(image.message);
        if (image.outcome == NewImage::AlreadyThere && say(image.message) != IDYES) return;
        if (image.outcome == NewImage::Made) made = image.message;
        break;
    }
    default: break;
    }
    ChoiceMessage refused = PutInDrive(choice.drive, path);
    say(refused.type ? refused : made);
}

}  // namespace

std::unique_ptr<FrontEnd> OpenWindowFrontEnd(std::string* whyNot, FooterLines footer) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        if (whyNot) *whyNot = "no display: DISPLAY is not set";
        return nullptr;
    }
    // The program's name is its window class, which ties the window to the desktop entry.
    static bool named = [] {
        g_set_prgname("kestrin");
        g_set_application_name("Kestrin");
        return true;
    }();
    (void)named;
    if (!gtk_init_check(nullptr, nullptr)) {
        if (whyNot) *whyNot = std::string("cannot open the display ") + (display && *display ? display : wayland);
        return nullptr;
    }
    return std::make_unique<GtkFrontEnd>(std::move(footer));
}

}  // namespace win
