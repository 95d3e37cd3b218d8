// Guests that push the processor engine to its limits: the run ends as the machine says,
// never with the engine crashing. Slow by nature (the engine must translate about a gigabyte
// of code first), so these have their own label.
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

class EngineStressTest : public MachineTest {};

// Code that stores into itself is translated again after each store; the engine's buffer for
// translations fills within a few machine seconds, and the engine then crashed.
TEST_F(EngineStressTest, CodeThatKeepsRewritingItselfRunsToTheTimeLimit) {
    Boot("code_storm", {}, StopReason::TimeLimit, {.maxSeconds = 4.0});
    EXPECT_NEAR(pc->ElapsedSeconds(), 4.0, 0.01);
    EXPECT_EQ(pc->CodeSegment(), 0x1000) << "still in the rewritten code";
}

}  // namespace
}  // namespace pc::testing
