// The scripted front end: the stand-in's window tree as the script run sees it.
#include "platform/front_ends/scripted_front_end.h"

#include <optional>

namespace win {
namespace {

ShownWindow::Kind KindOf(WindowKind kind) {
    switch (kind) {
    case WindowKind::Frame: return ShownWindow::Kind::Frame;
    case WindowKind::Dialog: return ShownWindow::Kind::Dialog;
    case WindowKind::Button: return ShownWindow::Kind::Button;
    case WindowKind::Static: return ShownWindow::Kind::Static;
    case WindowKind::Gauge: return ShownWindow::Kind::Gauge;
    default: return ShownWindow::Kind::Other;
    }
}

// usable: as IsEnabledAndVisible(w) says.
ShownWindow Shown(HWND w, bool usable) {
    ShownWindow shown;
    shown.handle = w;
    shown.kind = KindOf(w->kind);
    shown.id = w->id;
    shown.text = w->text;
    shown.enabled = !(w->style & WS_DISABLED);
    // The button type is a number in the low style bits, not a flag, so it is masked out and
    // compared whole.
    shown.isDefault = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    shown.usable = usable;
    shown.gaugeValue = w->gaugeValue;
    shown.gaugeCaption = w->gaugeCaption;
    return shown;
}

// Each window before its children, with whether it is usable (as IsEnabledAndVisible says,
// followed from its parent's on the way down), until visit says it is done; with shownOnly,
// none that is hidden nor inside one.
template <typename Visit>
bool Walk(HWND w, bool shownOnly, const Visit& visit, bool parentUsable = true) {
    // False here skips the hidden window with its whole subtree, yet lets the walk go on to its
    // siblings.
    if (shownOnly && !(w->style & WS_VISIBLE)) return false;
    // An enabled button in a disabled dialog thus has enabled true but usable false.
    bool usable = parentUsable && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
    if (visit(w, usable)) return true;
    for (HWND child : w->children)
        if (Walk(child, shownOnly, visit, usable)) return true;
    return false;
}

template <typename Visit>
void WalkAll(bool shownOnly, const Visit& visit) {
    VisitTopLevelWindows([&](HWND top) { return Walk(top, shownOnly, visit); });
}

// With only, none of another kind.
std::vector<ShownWindow> Collect(bool shownOnly, std::optional<WindowKind> only) {
    std::vector<ShownWindow> into;
    WalkAll(shownOnly, [&](HWND w, bool usable) {
        if (!only || w->kind == *only) into.push_back(Shown(w, usable));
        // Never done, so the walk covers the whole tree.
        return false;
    });
    return into;
}

}  // namespace

void ScriptedFrontEnd::AnswerNext(Answerer answerer) {
    // The run's own ShownBox is ignored in favour of box_, which is set only while RunMessageBox
    // runs; the answerer is captured by value because it is called later.
    ScriptRun::AnswerNext([this, answerer](const ShownBox&) { return answerer(*box_); });
}

void ScriptedFrontEnd::AnswerBoxesWith(Answerer answerer) {
    ScriptRun::AnswerBoxesWith([this, answerer](const ShownBox&) { return answerer(*box_); });
}

int ScriptedFrontEnd::DefaultAnswer(const MessageBoxInfo& box) {
    return ScriptRun::DefaultAnswer({box.caption, box.text, int(box.type), box.buttons});
}

int ScriptedFrontEnd::RunMessageBox(const MessageBoxInfo& box) {
    // Set before MessageBoxShown, which calls the answerers, and cleared after it because the box
    // belongs to the caller.
    box_ = &box;
    int answer = MessageBoxShown({box.caption, box.text, int(box.type), box.buttons});
    box_ = nullptr;
    return answer;
}

std::vector<ShownWindow> ScriptedFrontEnd::ShownWindows() const { return Collect(true, std::nullopt); }

void ScriptedFrontEnd::VisitShownGauges(const GaugeVisit& visit) const {
    WalkAll(true, [&](HWND w, bool) {
        if (w->kind == WindowKind::Gauge) visit(w->id, w->gaugeCaption);
        return false;
    });
}

std::vector<ShownWindow> ScriptedFrontEnd::Buttons() const { return Collect(false, WindowKind::Button); }

std::optional<ShownWindow> ScriptedFrontEnd::FindButton(const ButtonMatch& matches) const {
    std::optional<ShownWindow> found;
    WalkAll(false, [&](HWND w, bool usable) {
        if (w->kind == WindowKind::Button && matches(w->id, w->text)) found = Shown(w, usable);
        // True at the first match ends the walk, so one button alone is converted.
        return found.has_value();
    });
    return found;
}

bool ScriptedFrontEnd::Focus(ShownWindow* focus) const {
    HWND window = GetFocus();
    // The focus is reached directly rather than by a walk, so usability has to be asked for;
    // without a focus *focus stays untouched.
    if (window) *focus = Shown(window, IsEnabledAndVisible(window));
    return window != nullptr;
}

// The handle is the HWND that Shown stored, so the window must still exist.
void ScriptedFrontEnd::Click(const ShownWindow& button) { PostClickOn(static_cast<HWND>(const_cast<void*>(button.handle))); }

// Without win:: the name would find this member and call itself for ever; the two counts below
// need it likewise.
void ScriptedFrontEnd::PostKey(int virtualKey, bool shift) { win::PostKey(virtualKey, shift); }

unsigned ScriptedFrontEnd::ChangeCount() const { return win::ChangeCount(); }

unsigned ScriptedFrontEnd::GaugeChangeCount() const { return win::GaugeChangeCount(); }

}  // namespace win
