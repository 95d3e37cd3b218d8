// The listener for the makes' outcomes.
#include "maker/make_outcome.h"

namespace {
MakeEndedListener& Listener() {
    static MakeEndedListener listener;
    return listener;
}
}  // namespace

void OnMakeEnded(MakeEndedListener listener) { Listener() = std::move(listener); }

void TellMakeEnded(char letter, MakeOutcome outcome) {
    if (Listener()) Listener()(letter, outcome);
}
