// The counter of running requests and the signal deferred during one.
#include "platform/disk/request_signals.h"

#include <atomic>

namespace disk {
namespace {

// Keeps two variables that a signal handler and the request code share. While HeldSignals objects
// keep the count above zero, DeferSignalInRequest records the signal instead of letting the
// handler act, and the last holder to end raises it.
volatile sig_atomic_t requestsRunning = 0;
volatile sig_atomic_t deferredSignal = 0;

}  // namespace

bool DeferSignalInRequest(int signal) {
    if (requestsRunning == 0) return false;
    deferredSignal = signal;
    return true;
}

HeldSignals::HeldSignals(bool held) : held_(held) {
    if (!held_) return;
    requestsRunning = requestsRunning + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

HeldSignals::~HeldSignals() {
    if (!held_) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    requestsRunning = requestsRunning - 1;
    if (requestsRunning == 0 && deferredSignal != 0) {
        int signal = deferredSignal;
        // Cleared before raise, which runs the handler before it returns: a request made in there
        // would otherwise raise the signal again.
        deferredSignal = 0;
        ::raise(signal);
    }
}

SignalsTakenMeanwhile::SignalsTakenMeanwhile() : running_(requestsRunning) {
    requestsRunning = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalsTakenMeanwhile::~SignalsTakenMeanwhile() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    requestsRunning = running_;
}

}  // namespace disk
