// How a make ended, for whoever runs the program: the host turns the outcomes into its exit
// status and its closing lines.
#pragma once

#include <functional>

enum class MakeOutcome { Made, Failed, Aborted };

// Called at the end of every make with the drive's letter, 'A' or 'B'.
using MakeEndedListener = std::function<void(char letter, MakeOutcome outcome)>;
// The one listener; null for none.
void OnMakeEnded(MakeEndedListener listener);
void TellMakeEnded(char letter, MakeOutcome outcome);
