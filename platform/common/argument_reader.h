// Walks a program's command line: each word in turn, and the value of an option that takes one.
#pragma once

#include <string>

namespace platform {

class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // The next word, or false at the end.
    bool Next(std::string& word) {
        if (next_ >= argc_) return false;
        word = argv_[next_++];
        return true;
    }
    // The word after the option just read; false when the command line ends first.
    bool Value(std::string& value) { return Next(value); }

private:
    int argc_;
    char** argv_;
    int next_ = 1;  // argv[0] is the program
};

}  // namespace platform
