// Shell commands for tests: run one and keep what it printed, find a tool, quote a word.
#pragma once

#include <string>

namespace testsupport {

struct CommandResult {
    int exitCode;        // -1 when the shell could not start or the command did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs the command with /bin/sh, standard error joined to standard output.
CommandResult RunCommand(const std::string& command);

// True when an executable of that name is on PATH.
bool HaveTool(const std::string& name);

// The word in single quotes, so that the shell takes it as one argument whatever it holds.
std::string Quoted(const std::string& word);

}  // namespace testsupport
