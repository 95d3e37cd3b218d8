// One line of what a user would have seen, as a front end without a screen records it
// (the lines are listed in scripted_front_end.h).
#pragma once

#include <string>

namespace win {

enum class RecordKind { Window, Text, State, Focus, GaugeValue, GaugeCaption, Closed, Press, Key, MessageBox, Answer, Problem };
// What a Problem line is about; the end of the script is recorded as one but counts as none.
enum class ProblemKind { None, NoSuchButton, GreyedOut, NoBoxToAnswer, AnswerNotOffered, EndOfScript };

struct RecordLine {
    RecordKind kind;
    std::string line;     // the whole line as recorded
    std::string caption;  // a message box's caption
    std::string text;     // a message box's text, a gauge's caption, an answer's name
    int boxType = 0;      // a message box's MB_ type
    ProblemKind problem = ProblemKind::None;
    int controlId = 0;    // the button of a GreyedOut problem
};

}  // namespace win
