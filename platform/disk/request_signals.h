// Signals that end a make, held while a drive request runs. A signal that ends a make is
// taken only between requests, when what the drive and its undo log hold agree; a counter,
// not a signal mask, as a request is a few microseconds and two more system calls each were
// a tenth of a make.
#pragma once

#include <signal.h>

namespace disk {

// For the handler of a signal that ends a make: true when a drive request is running, which
// then raises the signal again once it is done; false when the handler may act at once.
bool DeferSignalInRequest(int signal);

// One request of a make, from construction to destruction; held false is no request at all.
// A signal deferred meanwhile is raised when the last request ends.
class HeldSignals {
public:
    explicit HeldSignals(bool held);
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    bool held_;
};

// A wait within a request that is no request: a signal that ends the make is taken meanwhile.
class SignalsTakenMeanwhile {
public:
    SignalsTakenMeanwhile();
    ~SignalsTakenMeanwhile();
    SignalsTakenMeanwhile(const SignalsTakenMeanwhile&) = delete;
    SignalsTakenMeanwhile& operator=(const SignalsTakenMeanwhile&) = delete;

private:
    sig_atomic_t running_;
};

}  // namespace disk
