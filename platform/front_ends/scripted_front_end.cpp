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
    shown.isDefault = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    shown.usable = usable;
    shown.gaugeValue = w->gaugeValue;
    shown.gaugeCaption = w->gaugeCaption;
    return shown;
}

// Each window before its children; with shownOnly, none that is hidden nor inside one; with
// only, none of another kind. Whether a window is usable follows from its parent's, on the way
// down.
void Collect(HWND w, bool shownOnly, std::optional<WindowKind> only, std::vector<ShownWindow>& into,
             bool parentUsable = true) {
    if (shownOnly && !(w->style & WS_VISIBLE)) return;
    bool usable = parentUsable && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
    if (!only || w->kind == *only) into.push_back(Shown(w, usable));
    for (HWND child : w->children) Collect(child, shownOnly, only, into, usable);
}

}  // namespace

void ScriptedFrontEnd::AnswerNext(Answerer answerer) {
    ScriptRun::AnswerNext([this, answerer](const ShownBox&) { return answerer(*box_); });
}

void ScriptedFrontEnd::AnswerBoxesWith(Answerer answerer) {
    ScriptRun::AnswerBoxesWith([this, answerer](const ShownBox&) { return answerer(*box_); });
}

int ScriptedFrontEnd::DefaultAnswer(const MessageBoxInfo& box) {
    return ScriptRun::DefaultAnswer({box.caption, box.text, int(box.type), box.buttons});
}

int ScriptedFrontEnd::RunMessageBox(const MessageBoxInfo& box) {
    box_ = &box;
    int answer = MessageBoxShown({box.caption, box.text, int(box.type), box.buttons});
    box_ = nullptr;
    return answer;
}

std::vector<ShownWindow> ScriptedFrontEnd::ShownWindows() const {
    std::vector<ShownWindow> shown;
    for (HWND top : TopLevelWindows()) Collect(top, true, std::nullopt, shown);
    return shown;
}

std::vector<ShownWindow> ScriptedFrontEnd::ShownGauges() const {
    std::vector<ShownWindow> gauges;
    for (HWND top : TopLevelWindows()) Collect(top, true, WindowKind::Gauge, gauges);
    return gauges;
}

std::vector<ShownWindow> ScriptedFrontEnd::Buttons() const {
    std::vector<ShownWindow> buttons;
    for (HWND top : TopLevelWindows()) Collect(top, false, WindowKind::Button, buttons);
    return buttons;
}

bool ScriptedFrontEnd::Focus(ShownWindow* focus) const {
    HWND window = GetFocus();
    if (window) *focus = Shown(window, IsEnabledAndVisible(window));
    return window != nullptr;
}

void ScriptedFrontEnd::Click(const ShownWindow& button) { PostClickOn(static_cast<HWND>(const_cast<void*>(button.handle))); }

void ScriptedFrontEnd::PostKey(int virtualKey, bool shift) { win::PostKey(virtualKey, shift); }

unsigned ScriptedFrontEnd::ChangeCount() const { return win::ChangeCount(); }

unsigned ScriptedFrontEnd::GaugeChangeCount() const { return win::GaugeChangeCount(); }

}  // namespace win
