// A front end without a screen: presses controls and answers message boxes from a script,
// and records as lines everything a user would have seen (script_run.h), over the stand-in's
// windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/front_ends/record_line.h"
#include "platform/front_ends/script_run.h"
#include "platform/winapi/window_system.h"

namespace win {

class ScriptedFrontEnd : public FrontEnd, private ScriptWindows, public ScriptRun {
public:
    using Answerer = std::function<int(const MessageBoxInfo&)>;

    ScriptedFrontEnd() : ScriptRun(static_cast<ScriptWindows&>(*this)) {}

    // The same, with the answer chosen by a function that sees the box.
    void AnswerNext(Answerer answerer);
    // For boxes that meet no Answer step; by default OK boxes get OK and others Cancel.
    void AnswerBoxesWith(Answerer answerer);
    static int DefaultAnswer(const MessageBoxInfo& box);

    bool FeedInput(bool wait) override { return ScriptRun::FeedInput(wait); }
    int RunMessageBox(const MessageBoxInfo& box) override;

private:
    std::vector<ShownWindow> ShownWindows() const override;
    void VisitShownGauges(const GaugeVisit& visit) const override;
    std::vector<ShownWindow> Buttons() const override;
    std::optional<ShownWindow> FindButton(const ButtonMatch& matches) const override;
    bool Focus(ShownWindow* focus) const override;
    void Click(const ShownWindow& button) override;
    void PostKey(int virtualKey, bool shift) override;
    unsigned ChangeCount() const override;
    unsigned GaugeChangeCount() const override;
    // The stand-in's box showing now, for the answerers that see it.
    const MessageBoxInfo* box_ = nullptr;
};

}  // namespace win
