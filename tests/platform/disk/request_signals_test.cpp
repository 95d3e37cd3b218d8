// Signals that end a make: held while a request runs, raised once the last one ends.
#include "platform/disk/request_signals.h"

#include <gtest/gtest.h>

namespace disk {
namespace {

// Raises SIGUSR1 in the test's own process, inside and outside HeldSignals scopes, and counts in
// this variable the signals that the handler acts on. The handler first offers a signal to
// DeferSignalInRequest and counts it only when that declines, so a held one appears in the count
// after the outermost guard has gone.
volatile sig_atomic_t taken = 0;

void Handler(int signal) {
    if (DeferSignalInRequest(signal)) return;
    taken = taken + 1;
}

class RequestSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        taken = 0;
        // The earlier handler is kept so that TearDown can put it back.
        previous_ = ::signal(SIGUSR1, Handler);
    }
    void TearDown() override { ::signal(SIGUSR1, previous_); }

private:
    void (*previous_)(int) = nullptr;
};

TEST_F(RequestSignalsTest, ASignalOutsideRequestsIsTakenAtOnce) {
    ::raise(SIGUSR1);
    // raise returns after the handler has run, so the count is already settled here.
    EXPECT_EQ(taken, 1);
    {
        HeldSignals none(false);
        ::raise(SIGUSR1);
        EXPECT_EQ(taken, 2) << "a guard that holds nothing";
    }
}

TEST_F(RequestSignalsTest, ASignalInARequestWaitsForTheOutermostToEnd) {
    {
        HeldSignals outer(true);
        {
            HeldSignals inner(true);
            ::raise(SIGUSR1);
            EXPECT_EQ(taken, 0);
        }
        EXPECT_EQ(taken, 0) << "the outer request still runs";
    }
    EXPECT_EQ(taken, 1);
    { HeldSignals next(true); }
    EXPECT_EQ(taken, 1) << "raised once only";
}

TEST_F(RequestSignalsTest, AWaitInARequestTakesSignalsMeanwhile) {
    HeldSignals request(true);
    {
        SignalsTakenMeanwhile wait;
        ::raise(SIGUSR1);
        EXPECT_EQ(taken, 1);
    }
    ::raise(SIGUSR1);
    EXPECT_EQ(taken, 1) << "after the wait the request holds signals again";
}

}  // namespace
}  // namespace disk
