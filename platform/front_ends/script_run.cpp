// The script run: steps in, a record of the visible state out.
#include "platform/front_ends/script_run.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <strings.h>

#include <windows.h>

#include "platform/common/dialog_words.h"

namespace win {
namespace {

// Plays a scripted user: queued steps go in, and lines telling what that user would have seen come
// out. Steps added by the Press, Key and Answer calls or by a loaded script wait in one list,
// which FeedInput works through when the program waits for input and MessageBoxShown draws on when
// a box needs an answer. Both first call Snapshot, which compares the visible state with the
// previous look and records only what differs, so the effects seen since one step are told before
// the next. Lines pass through Add, which hands them to the listener or stores them.
struct KeyName {
    const char* name;
    int virtualKey;
    bool shift;
};
// Read in both directions: LoadScript finds a key by name, ignoring case, and KeyLabel finds the
// name by code and shift. Tab has two entries that differ only in shift.
constexpr KeyName KeyNames[] = {{"Tab", VK_TAB, false},      {"Shift-Tab", VK_TAB, true}, {"Enter", VK_RETURN, false},
                                {"Esc", VK_ESCAPE, false},   {"Space", VK_SPACE, false}};

// Code and shift must both match, so Enter with shift is not found as "Enter" and gets its number
// instead.
std::string KeyLabel(int virtualKey, bool shift) {
    for (const KeyName& k : KeyNames)
        if (k.virtualKey == virtualKey && k.shift == shift) return k.name;
    return "key " + std::to_string(virtualKey);
}

// The label is also the part of a fact's key before the '|', by which Snapshot tells whether a
// window is still there. It must therefore contain no '|' and stay the same while the window is
// shown.
std::string Label(ShownWindow::Kind kind, int id) {
    switch (kind) {
    case ShownWindow::Kind::Frame: return "frame";
    case ShownWindow::Kind::Dialog: return "dialog";
    case ShownWindow::Kind::Button: return "button " + std::to_string(id);
    case ShownWindow::Kind::Static: return "static " + std::to_string(id);
    case ShownWindow::Kind::Gauge: return "gauge " + std::to_string(id);
    default: return "window " + std::to_string(id);
    }
}

std::string Label(const ShownWindow& w) { return Label(w.kind, w.id); }

// Stripping '\r' lets scripts with CRLF line ends load, since getline leaves it on the line. A
// blank string gives an empty one.
std::string Trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

// Keeps a recorded text on one line. The backslash is escaped too, so that a real line break and
// the two characters \n in a text stay distinguishable.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

void ScriptWindows::VisitShownGauges(const GaugeVisit& visit) const {
    for (const ShownWindow& w : ShownWindows())
        if (w.kind == ShownWindow::Kind::Gauge) visit(w.id, w.gaugeCaption);
}

// The first match in the order of Buttons() wins, whether or not it can be pressed; the caller has
// to check usable.
std::optional<ShownWindow> ScriptWindows::FindButton(const ButtonMatch& matches) const {
    for (ShownWindow& button : Buttons())
        if (matches(button.id, button.text)) return std::move(button);
    return std::nullopt;
}

// These calls only queue a step; whether the button exists or the answer is offered is found out
// when its turn comes.
void ScriptRun::Press(int controlId) { steps_.push_back({StepKind::PressId, controlId}); }
void ScriptRun::Press(const std::string& controlText) { steps_.push_back({StepKind::PressText, 0, false, controlText}); }
void ScriptRun::Key(int virtualKey, bool shift) { steps_.push_back({StepKind::Key, virtualKey, shift}); }
void ScriptRun::Answer(int answer) { steps_.push_back({StepKind::Answer, answer}); }
// The answerer is run only once a box is up, and is given that box; the step's value of 0 is then
// not used.
void ScriptRun::AnswerNext(Answerer answerer) { steps_.push_back({StepKind::Answer, 0, false, {}, std::move(answerer)}); }

// With no escape answer the first button is taken, so such a box must have at least one button.
int ScriptRun::DefaultAnswer(const ShownBox& box) {
    int escape = EscapeAnswer(box.buttons);
    return escape ? escape : box.buttons.front();
}

bool ScriptRun::LoadScript(const std::string& script, std::string* error) {
    std::istringstream in(script);
    std::string raw;
    int number = 0;
    std::vector<Step> loaded;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why + ": " + Trim(raw);
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        // A '#' starts a comment anywhere, even between quotes. Without one, find gives npos and
        // the whole line is kept.
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        size_t space = line.find_first_of(" \t");
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
        if (rest.empty()) return fail("missing argument");
        if (verb == "press") {
            // Tested before the quotes come off, so press 12 means the button with id 12, while
            // press "12" means the button labelled 12. Other texts work with or without quotes.
            bool numeric = std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
            if (numeric) loaded.push_back({StepKind::PressId, std::stoi(rest)});
            else loaded.push_back({StepKind::PressText, 0, false, rest});
        } else if (verb == "key") {
            auto key = std::find_if(std::begin(KeyNames), std::end(KeyNames),
                                    [&](const KeyName& k) { return strcasecmp(k.name, rest.c_str()) == 0; });
            if (key == std::end(KeyNames)) return fail("unknown key");
            loaded.push_back({StepKind::Key, key->virtualKey, key->shift});
        } else if (verb == "answer") {
            int answer = AnswerFromName(rest);
            if (answer == 0) return fail("unknown answer");
            loaded.push_back({StepKind::Answer, answer});
        } else {
            return fail("unknown step");
        }
    }
    steps_.insert(steps_.end(), loaded.begin(), loaded.end());
    return true;
}

bool ScriptRun::LoadScriptFile(const std::string& path, std::string* error) {
    std::error_code ignored;
    // Asked separately because opening a directory as a stream can succeed on some systems. The
    // error code overload keeps a bad path from throwing.
    bool directory = std::filesystem::is_directory(path, ignored);
    std::ifstream in(path, std::ios::binary);
    if (!in || directory) {
        if (error) *error = "cannot read script " + path + (directory ? ": a directory" : "");
        return false;
    }
    std::stringstream text;
    // An empty file loads as a script without steps, which counts as success.
    text << in.rdbuf();
    if (LoadScript(text.str(), error)) return true;
    // LoadScript has already set the message; the path goes in front of its line number.
    if (error) *error = path + ": " + *error;
    return false;
}

std::string ScriptRun::RecordText() const {
    std::string text;
    for (const RecordLine& r : record_) text += r.line + "\n";
    return text;
}

// With a listener set, nothing is stored, so RecordText does not contain the lines it received.
void ScriptRun::Add(RecordLine&& line) {
    if (listener_) listener_(line);
    else record_.push_back(std::move(line));
}

void ScriptRun::Add(RecordKind kind, std::string line, std::string caption, std::string text) {
    Add(RecordLine{kind, std::move(line), std::move(caption), std::move(text)});
}

// Counts the problem as well as recording it. FeedInput adds its end of script line directly
// through Add to keep it out of this count.
void ScriptRun::Problem(ProblemKind kind, const std::string& what, int controlId) {
    ++problems_;
    RecordLine line{RecordKind::Problem, "problem: " + what};
    line.problem = kind;
    line.controlId = controlId;
    Add(std::move(line));
}

// Lists the visible state as pairs of "label|what" and value, such as "button 1|state" with
// "enabled, default". Snapshot compares values by these keys; raw carries a gauge's caption
// unquoted for the record line's text field.
std::vector<std::pair<std::string, ScriptRun::Fact>> ScriptRun::CurrentFacts() const {
    std::vector<std::pair<std::string, Fact>> facts;
    for (const ShownWindow& w : windows_.ShownWindows()) {
        std::string label = Label(w);
        auto add = [&](const char* what, RecordKind kind, std::string value, std::string raw = {}) {
            facts.push_back({label + "|" + what, Fact{kind, std::move(value), std::move(raw)}});
        };
        switch (w.kind) {
        case ShownWindow::Kind::Frame: add("title", RecordKind::Window, "title " + Quote(w.text)); break;
        case ShownWindow::Kind::Dialog:
            add("open", RecordKind::Window, "open");
            if (!w.text.empty()) add("caption", RecordKind::Text, "caption " + Quote(w.text));
            break;
        case ShownWindow::Kind::Button:
            add("text", RecordKind::Text, "text " + Quote(w.text));
            add("state", RecordKind::State, std::string(w.enabled ? "enabled" : "disabled") + (w.isDefault ? ", default" : ""));
            break;
        case ShownWindow::Kind::Gauge:
            add("value", RecordKind::GaugeValue, "value " + std::to_string(w.gaugeValue));
            add("caption", RecordKind::GaugeCaption, "caption " + Quote(w.gaugeCaption), w.gaugeCaption);
            break;
        default: add("text", RecordKind::Text, "text " + Quote(w.text)); break;
        }
    }
    ShownWindow focus;
    bool focused = windows_.Focus(&focus);
    // Always present, even without a focus, so Snapshot never reports "focus" as closed.
    facts.push_back({"focus|", Fact{RecordKind::Focus, focused ? Label(focus) + " " + Quote(focus.text) : "none"}});
    return facts;
}

void ScriptRun::LookAtGaugeCaptions() {
    // The look before last's entries take this look's, so that a look in the steady state
    // allocates nothing.
    size_t count = 0;
    // Captures of two pointers: the visit is held without an allocation.
    windows_.VisitShownGauges([this, &count](int id, const std::string& caption) {
        // The older list is overwritten in place as the new look, while gaugeCaptions_ still holds
        // the previous look for comparison.
        std::vector<std::pair<int, std::string>>& now = gaugeCaptionsBefore_;
        auto before = std::find_if(gaugeCaptions_.begin(), gaugeCaptions_.end(),
                                   [&](const auto& shown) { return shown.first == id; });
        if (before == gaugeCaptions_.end() || before->second != caption) {
            Add(RecordKind::GaugeCaption,
                Line([&] { return Label(ShownWindow::Kind::Gauge, id) + ": caption " + Quote(caption); }), {}, caption);
        }
        if (count < now.size()) {
            now[count].first = id;
            now[count].second.assign(caption);
        } else {
            now.emplace_back(id, caption);
        }
        ++count;
    });
    // Drops leftovers when fewer gauges are shown: with three old entries and two gauges, the
    // third goes. Left in, it would pass for a shown gauge, and its return with the same caption
    // would go unrecorded.
    gaugeCaptionsBefore_.resize(count);
    gaugeCaptions_.swap(gaugeCaptionsBefore_);
}

void ScriptRun::Snapshot() {
    // Nothing a user could see (nothing of the gauges, when only they are looked at) has
    // changed since the last look.
    unsigned changes = gaugeCaptionsOnly_ ? windows_.GaugeChangeCount() : windows_.ChangeCount();
    if (snapshotChanges_ == changes) return;
    snapshotChanges_ = changes;
    if (gaugeCaptionsOnly_) return LookAtGaugeCaptions();
    auto facts = CurrentFacts();
    std::set<std::string> labelsNow;
    for (const auto& [key, fact] : facts) labelsNow.insert(key.substr(0, key.find('|')));
    // Windows that went away are told once, before what changed.
    std::set<std::string> closed;
    // Walks the kept order because the map is sorted by key. A dialog with a caption has two keys
    // here, and the set reduces them to one closed line.
    for (const std::string& key : shownOrder_) {
        std::string label = key.substr(0, key.find('|'));
        if (!labelsNow.count(label) && closed.insert(label).second) Add(RecordKind::Closed, "closed " + label);
    }
    std::map<std::string, Fact> now;
    std::vector<std::string> order;
    for (const auto& [key, fact] : facts) {
        auto before = shown_.find(key);
        // Only new or changed values are told. A fact that vanishes while its window stays, such
        // as a dialog's caption becoming empty, adds no line.
        if (before == shown_.end() || before->second.value != fact.value) {
            std::string label = key.substr(0, key.find('|'));
            Add(fact.kind, label + ": " + fact.value, {}, fact.raw);
        }
        now[key] = fact;
        order.push_back(key);
    }
    // Replaced as a whole, so a window that goes away and comes back is told again in full.
    shown_ = std::move(now);
    shownOrder_ = std::move(order);
}

// True means input was given to the windows; false means a problem was recorded and the step had
// no effect.
bool ScriptRun::CarryOut(const Step& step) {
    switch (step.kind) {
    case StepKind::PressId:
    case StepKind::PressText: {
        std::string name = step.kind == StepKind::PressId ? std::to_string(step.value) : Quote(step.text);
        std::optional<ShownWindow> control = windows_.FindButton([&](int id, const std::string& text) {
            return step.kind == StepKind::PressId ? id == step.value : LabelOf(text).text == step.text;
        });
        if (!control) {
            Problem(ProblemKind::NoSuchButton, "press " + name + ": no such button");
            return false;
        }
        if (!control->usable) {
            Problem(ProblemKind::GreyedOut, "press " + Label(*control) + " " + Quote(control->text) + ": greyed out",
                    control->id);
            return false;
        }
        // Recorded before the click, so that lines added while Click runs come after the press
        // that caused them.
        Add(RecordKind::Press, Line([&] { return "press " + Label(*control) + " " + Quote(control->text); }));
        windows_.Click(*control);
        return true;
    }
    case StepKind::Key:
        Add(RecordKind::Key, Line([&] { return "key " + KeyLabel(step.value, step.shift); }));
        windows_.PostKey(step.value, step.shift);
        return true;
    case StepKind::Answer:
        // Answers are normally taken by MessageBoxShown; one that comes up here has no box
        // waiting, and is used up.
        Problem(ProblemKind::NoBoxToAnswer, std::string("answer ") + (step.answerer ? "chosen" : AnswerName(step.value)) +
                ": no message box to answer");
        return false;
    }
    return false;
}

// Without wait it only looks and takes no step. Otherwise failed steps are passed over until one
// gives input: if the first names a missing button and the second is a key, one call records the
// problem and posts the key. False means the steps ran out.
bool ScriptRun::FeedInput(bool wait) {
    Snapshot();
    if (!wait) return true;
    while (StepsLeft()) {
        Step step = TakeStep();
        if (CarryOut(step)) return true;
    }
    RecordLine end{RecordKind::Problem, "end of script"};
    end.problem = ProblemKind::EndOfScript;
    Add(std::move(end));
    return false;
}

int ScriptRun::MessageBoxShown(const ShownBox& box) {
    Snapshot();
    RecordLine shown{RecordKind::MessageBox, Line([&] {
                         std::string buttons;
                         for (int b : box.buttons) buttons += std::string(" [") + AnswerName(b) + "]";
                         return "message box " + Quote(box.caption) + ": " + Quote(box.text) + buttons;
                     }),
                     box.caption, box.text};
    shown.boxType = box.type;
    Add(std::move(shown));
    int answer = 0;
    // Looks at the next step without taking it. If it is a press or key, it stays queued for after
    // the box, which then gets the fallback answer.
    if (StepsLeft() && steps_[nextStep_].kind == StepKind::Answer) {
        Step step = TakeStep();
        answer = step.answerer ? step.answerer(box) : step.value;
        // An answer the box does not offer is used up and recorded as a problem; resetting it to 0
        // leads to the fallback below.
        if (std::find(box.buttons.begin(), box.buttons.end(), answer) == box.buttons.end()) {
            Problem(ProblemKind::AnswerNotOffered, std::string("answer ") + AnswerName(answer) + ": not offered");
            answer = 0;
        }
    }
    // Here 0 stands for no answer yet. The result of answerer_ is not checked against the buttons,
    // so it has to pick an offered one itself.
    if (answer == 0) answer = answerer_ ? answerer_(box) : DefaultAnswer(box);
    Add(RecordKind::Answer, Line([&] { return std::string("answer ") + AnswerName(answer); }), {}, AnswerName(answer));
    return answer;
}

}  // namespace win
