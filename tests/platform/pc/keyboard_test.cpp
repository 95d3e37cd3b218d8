// INT 16h: keys from the script, the stop when the program waits, peeking.
#include "testdisk/layout.h"
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

class KeyboardTest : public MachineTest {
protected:
    // Character and scan code of the n-th logged key of key_echo (or pairs of key_poll).
    std::pair<uint8_t, uint8_t> Logged(int n) const {
        // The guest logs two bytes a key from 0x500, character first, so key 3 is at 0x506.
        std::vector<uint8_t> entry = pc->ReadMemory(0x500 + 2 * n, 2);
        return {entry[0], entry[1]};
    }
};

TEST_F(KeyboardTest, ScriptedKeysArriveInOrderWithTheirScanCodes) {
    Boot("key_echo");
    pc->PressKey(0, 0x48);  // cursor up: no character
    pc->TypeText("Hi\r");
    ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(), *pc));
    using Key = std::pair<uint8_t, uint8_t>;
    EXPECT_EQ(Logged(0), Key(0x00, 0x48));
    EXPECT_EQ(Logged(1), Key('H', 0x23));
    EXPECT_EQ(Logged(2), Key('i', 0x17));
    EXPECT_EQ(Logged(3), Key(0x0D, 0x1C));
    EXPECT_EQ(pc->PendingKeys(), 0u);
    EXPECT_NE(pc->ScreenText().find("Hi"), std::string::npos);
}

TEST_F(KeyboardTest, WaitingStopsTheRunAndTheNextRunIssuesTheReadAgain) {
    Boot("key_echo");
    // Boot has already run the guest to its first key wait. The instruction pointer must still be
    // on the two bytes of INT 16h, so that the next Run executes the call again and picks up a key
    // typed meanwhile.
    std::vector<uint8_t> at = pc->ReadMemory((uint32_t(pc->CodeSegment()) << 4) + pc->InstructionPointer(), 2);
    EXPECT_EQ(at, (std::vector<uint8_t>{0xCD, 0x16})) << "stopped on the INT 16h itself";
    EXPECT_EQ(pc->events().keyWaits, 1);
    EXPECT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(), *pc)) << "still no key";
    pc->TypeText("a");
    ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(), *pc));
    EXPECT_EQ(Logged(0).first, 'a');
    // One wait is the first read, stopped twice but counted once; the other is the read after the
    // a was taken.
    EXPECT_EQ(pc->events().keyWaits, 2) << "a read issued again is one read";
}

TEST_F(KeyboardTest, ScriptedPausesAndTypingCostMachineTime) {
    Boot("key_echo");
    double before = pc->ElapsedSeconds();
    pc->TypeText("a");
    pc->PauseBeforeNextKey(30);
    pc->TypeText("b");
    ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(), *pc));
    EXPECT_EQ(Logged(1).first, 'b');
    double passed = pc->ElapsedSeconds() - before;
    // The pause accounts for 30 seconds; the typing of the two keys must add more than 0.2 seconds
    // but keep the total under 31.
    EXPECT_GT(passed, 30.2);
    EXPECT_LT(passed, 31.0);
}

TEST_F(KeyboardTest, PeekShowsTheKeyWithoutTakingIt) {
    // This guest polls and never blocks, so its runs end at the time limit and not at a key wait.
    Boot("key_poll", {}, StopReason::TimeLimit, {.maxSeconds = 3});  // the self-test takes its time
    EXPECT_GT(testdisk::LoadWord(pc->ReadMemory(0x4FC, 2).data()), 0) << "peeks that found nothing";
    pc->PressKey('k', 0x25);
    ASSERT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 0.5}), *pc));
    std::vector<uint8_t> log = pc->ReadMemory(0x500, 8);
    // The low byte is the character, 6Bh for k, and the high byte its scan code 25h. The peek and
    // the read must log the same word, and the zero after them shows that the key was not
    // delivered again.
    EXPECT_EQ(testdisk::LoadWord(&log[0]), 0x256B) << "peeked";
    EXPECT_EQ(testdisk::LoadWord(&log[2]), 0x256B) << "then read";
    EXPECT_EQ(testdisk::LoadWord(&log[4]), 0) << "and gone";
}

}  // namespace
}  // namespace pc::testing
