// The words of the dialogs as a user names them, whichever window system shows them: the
// answers of message boxes ("OK", "Retry" ...) and a control's label without its "&" marks.
#pragma once

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

#include <windows.h>

namespace win {

struct AnswerLabel {
    int answer;
    const char* label;
};
inline constexpr AnswerLabel AnswerLabels[] = {{IDOK, "OK"},         {IDCANCEL, "Cancel"}, {IDABORT, "Abort"},
                                               {IDRETRY, "Retry"},   {IDIGNORE, "Ignore"}, {IDYES, "Yes"},
                                               {IDNO, "No"}};

// The label of an answer; "?" for none.
inline const char* AnswerName(int answer) {
    for (const AnswerLabel& a : AnswerLabels)
        if (a.answer == answer) return a.label;
    return "?";
}

// IDOK ... from a label, ignoring case; 0 for an unknown label.
inline int AnswerFromName(const std::string& name) {
    for (const AnswerLabel& a : AnswerLabels)
        if (strcasecmp(a.label, name.c_str()) == 0) return a.answer;
    return 0;
}

// The answer Esc and a box's close button give: Cancel where the box has it, the only button
// of a one-button box, else none (0): the box stays.
inline int EscapeAnswer(const std::vector<int>& buttons) {
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
    return buttons.size() == 1 ? buttons.front() : 0;
}

// A control's text as shown: "&" marks the next letter as its mnemonic and is not shown, "&&"
// shows one "&".
struct ShownLabel {
    std::string text;
    size_t mnemonic = std::string::npos;  // where in text the marked letter is; npos for none
};
inline ShownLabel LabelOf(const std::string& text) {
    ShownLabel label;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            label.text += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            label.text += '&';
            ++i;
        } else if (label.mnemonic == std::string::npos && i + 1 < text.size()) {
            label.mnemonic = label.text.size();
        }
    }
    return label;
}

}  // namespace win
