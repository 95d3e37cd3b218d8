// A run without a user, whichever window system shows the windows: the script's steps, carried
// out one at a time whenever the application waits for input, and a record as lines of
// everything a user would have seen. The window system is behind ScriptWindows.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/front_ends/record_line.h"

namespace win {

// Record lines, each window named by kind and id ("frame", "dialog", "button 102",
// "static 104", "gauge 101"), texts quoted:
//   button 102: text "Make A:"          button 102: enabled, default / disabled
//   gauge 101: value 10                 gauge 101: caption "Checking Disk"
//   focus: button 102 "Make A:"         focus: none
//   press button 102 "Make A:"          key Tab
//   message box "Error": "..." [Retry] [Cancel]      answer Cancel
//   closed frame                        problem: press button 103 "Make B:": greyed out
// A window's facts are recorded when it appears and then only when they change; the state
// is looked at whenever the application lets the user see it (it pumps or waits for input,
// or shows a message box).

// Quoted with C escapes, so that a line always stays one line.
std::string Quote(const std::string& text);

// One window as a user sees it.
struct ShownWindow {
    enum class Kind { Frame, Dialog, Button, Static, Gauge, Other };
    const void* handle = nullptr;  // the window system's own
    Kind kind = Kind::Other;
    int id = 0;
    std::string text;
    bool enabled = true;        // its own state; for a button
    bool isDefault = false;     // the dialog's default push button
    bool usable = true;         // enabled and shown, with every window it lies in
    int gaugeValue = 0;
    std::string gaugeCaption;   // as drawn
};

// A message box as it opens.
struct ShownBox {
    std::string caption, text;
    int type = 0;              // its MB_ type
    std::vector<int> buttons;  // IDOK, IDCANCEL ..., left to right
};

// What the run needs of a window system.
class ScriptWindows {
public:
    virtual ~ScriptWindows() = default;
    // The shown windows, each after the one it lies in, in creation order.
    virtual std::vector<ShownWindow> ShownWindows() const = 0;
    // The shown gauges alone, in the same order, by id and caption as drawn: all that a batch
    // run looks at, at every pump. By default from ShownWindows.
    using GaugeVisit = std::function<void(int id, const std::string& caption)>;
    virtual void VisitShownGauges(const GaugeVisit& visit) const;
    // Every button, shown or not, in the same order.
    virtual std::vector<ShownWindow> Buttons() const = 0;
    // The first of Buttons whose id and text match; by default from Buttons.
    using ButtonMatch = std::function<bool(int id, const std::string& text)>;
    virtual std::optional<ShownWindow> FindButton(const ButtonMatch& matches) const;
    // The window with the keyboard focus; false for none.
    virtual bool Focus(ShownWindow* focus) const = 0;
    // Input as a user gives it: a click on a button, a key to the focus or the active window.
    virtual void Click(const ShownWindow& button) = 0;
    virtual void PostKey(int virtualKey, bool shift) = 0;
    // Moves whenever anything a user could see may have changed.
    virtual unsigned ChangeCount() const = 0;
    // Moves whenever the shown gauges or their captions may have changed; it may move more
    // often (by default it is ChangeCount).
    virtual unsigned GaugeChangeCount() const { return ChangeCount(); }
};

class ScriptRun {
public:
    // The answer for a box, chosen while it shows.
    using Answerer = std::function<int(const ShownBox&)>;

    explicit ScriptRun(ScriptWindows& windows) : windows_(windows) {}

    void Press(int controlId);
    void Press(const std::string& controlText);
    void Key(int virtualKey, bool shift = false);
    // The answer for the next message box; must come right after the step that opens it.
    void Answer(int answer);
    void AnswerNext(Answerer answerer);
    // For boxes that meet no Answer step; by default OK boxes get OK and others Cancel.
    void AnswerBoxesWith(Answerer answerer) { answerer_ = std::move(answerer); }
    static int DefaultAnswer(const ShownBox& box);

    // Script lines: "press <id or text>", "key Tab|Shift-Tab|Enter|Esc|Space",
    // "answer OK|Cancel|Retry|Yes|No|Abort|Ignore"; '#' starts a comment. False with a
    // message naming the line for anything else.
    bool LoadScript(const std::string& script, std::string* error);
    // The same from a file; the message names the file too.
    bool LoadScriptFile(const std::string& path, std::string* error);

    // Each line goes to the listener as it is recorded; only without one are the lines kept,
    // for Record and RecordText.
    void OnRecord(std::function<void(const RecordLine&)> listener) { listener_ = std::move(listener); }
    const std::vector<RecordLine>& Record() const { return record_; }
    std::string RecordText() const;
    bool StepsLeft() const { return nextStep_ < steps_.size(); }
    // Steps that could not be carried out: a missing or greyed control, an answer not offered.
    int Problems() const { return problems_; }
    // A run's exit status: the application's, unless a step could not be carried out.
    int ExitStatus(int applicationResult) const { return problems_ == 0 ? applicationResult : 1; }

    // Records what changed since the last look.
    void Snapshot();
    // From now on the looks see the gauges' captions only, and only a problem's record has its
    // line: all that batch mode reports of the windows and the steps (a look at every window was
    // a tenth of a batch make). The other records keep their caption and text.
    void FollowGaugeCaptionsOnly() {
        gaugeCaptionsOnly_ = true;
        snapshotChanges_ = ~0u;  // a count of the other kind
    }

    // The application looks for input: a look, then with wait the next step that can be done.
    // False once the script has run out (recorded as "end of script").
    bool FeedInput(bool wait);
    // A box opens: it is recorded and answered.
    int MessageBoxShown(const ShownBox& box);

private:
    enum class StepKind { PressId, PressText, Key, Answer };
    struct Step {
        StepKind kind;
        int value = 0;
        bool shift = false;
        std::string text;
        Answerer answerer;  // for an Answer step without a fixed answer
    };
    struct Fact {
        RecordKind kind;
        std::string value;
        std::string raw;  // the unquoted text, for listeners
    };

    void Add(RecordLine&& line);
    void Add(RecordKind kind, std::string line, std::string caption = {}, std::string text = {});
    void Problem(ProblemKind kind, const std::string& what, int controlId = 0);
    bool CarryOut(const Step& step);  // false when the step could not be done
    Step TakeStep() { return std::move(steps_[nextStep_++]); }
    std::vector<std::pair<std::string, Fact>> CurrentFacts() const;
    // The look of FollowGaugeCaptionsOnly: a caption is told when it changed or its gauge came back.
    void LookAtGaugeCaptions();
    // A record line other than a problem's, or none after FollowGaugeCaptionsOnly.
    std::string Line(const std::function<std::string()>& line) const { return gaugeCaptionsOnly_ ? std::string() : line(); }

    ScriptWindows& windows_;
    std::vector<Step> steps_;
    size_t nextStep_ = 0;  // the steps before it are done
    Answerer answerer_;
    std::function<void(const RecordLine&)> listener_;
    std::vector<RecordLine> record_;  // without a listener
    unsigned snapshotChanges_ = ~0u;  // ChangeCount() (GaugeChangeCount() for the gauges alone) at the last look
    std::map<std::string, Fact> shown_;
    std::vector<std::string> shownOrder_;
    int problems_ = 0;
    bool gaugeCaptionsOnly_ = false;
    std::vector<std::pair<int, std::string>> gaugeCaptions_;  // of the gauges shown, by id
    std::vector<std::pair<int, std::string>> gaugeCaptionsBefore_;  // the look before's, reused
};

}  // namespace win
