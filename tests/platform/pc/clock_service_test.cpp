// INT 1Ah: the clock chip read and set in BCD, failures, and the timer tick count.
#include <cmath>

#include "testdisk/layout.h"
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

// The PC timer's input clock divided by its full 16-bit count of 65536, about 18.2065 ticks a
// second; the expected tick counts below are worked out from it.
constexpr double TicksPerSecond = 1193182.0 / 65536.0;

class ClockServiceTest : public MachineTest {
protected:
    // Joins the two halves of the count: CX is the high word and DX the low, so CX 0018h with DX
    // 00B0h gives 0x1800B0. The same call hands over the midnight flag in AL and clears it, so a
    // test that cares about AL must take it through out on the first read.
    uint32_t Ticks(firmware::BiosRegs* out = nullptr) {
        firmware::BiosRegs r = Call(0x1A, Function(0x00));
        if (out) *out = r;
        return uint32_t(r.cx) << 16 | r.dx;
    }
};

TEST_F(ClockServiceTest, ReadsGiveTheChipRegistersInBcd) {
    Boot("service_call");
    // The order is century, year, month, day, hours, minutes, seconds, all in BCD. The seven
    // values differ from one another, so two registers swapped by the service would show.
    pc->SetClockRegisters(0x20, 0x04, 0x02, 0x28, 0x12, 0x34, 0x56);
    firmware::BiosRegs time = Call(0x1A, Function(0x02));
    EXPECT_FALSE(Carry(time));
    EXPECT_EQ(time.ch, 0x12);
    EXPECT_EQ(time.cl, 0x34);
    EXPECT_EQ(time.dh, 0x56);
    EXPECT_EQ(time.dl, 0) << "standard time";
    firmware::BiosRegs date = Call(0x1A, Function(0x04));
    EXPECT_FALSE(Carry(date));
    EXPECT_EQ(date.ch, 0x20);
    EXPECT_EQ(date.cl, 0x04);
    EXPECT_EQ(date.dh, 0x02);
    EXPECT_EQ(date.dl, 0x28);
}

TEST_F(ClockServiceTest, ImpossibleRegistersArePassedOnAsTheyAre) {
    Boot("service_call");
    // Month 13, day 0 and 25:61:61 are valid BCD digits but no real date or time; the service must
    // neither correct them nor report an error.
    pc->SetClockRegisters(0x21, 0x00, 0x13, 0x00, 0x25, 0x61, 0x61);
    firmware::BiosRegs date = Call(0x1A, Function(0x04));
    EXPECT_EQ(date.ch, 0x21);
    EXPECT_EQ(date.dh, 0x13);
    EXPECT_EQ(date.dl, 0x00);
    EXPECT_EQ(Call(0x1A, Function(0x02)).ch, 0x25);
    pc->AdvanceTime(2 * 86400);  // and the chip ticks on from them without harm
    EXPECT_EQ(pc->ClockRegisters().century, 0x21);
}

TEST_F(ClockServiceTest, SetsChangeTheClockWhichRunsOn) {
    Boot("service_call");
    // Sets 23:59:30 on 31 December 1999, so the 40 seconds that follow must carry through every
    // field, to about 00:00:10 on 1 January 2000. Century 20h, day 01h and minutes 00h together
    // show that the whole carry took place.
    firmware::BiosRegs time = Function(0x03);
    time.ch = 0x23;
    time.cl = 0x59;
    time.dh = 0x30;
    time.dl = 1;
    Call(0x1A, time);
    firmware::BiosRegs date = Function(0x05);
    date.ch = 0x19;
    date.cl = 0x99;
    date.dh = 0x12;
    date.dl = 0x31;
    Call(0x1A, date);
    pc->AdvanceTime(40);
    EXPECT_EQ(pc->ClockRegisters().century, 0x20);
    EXPECT_EQ(pc->ClockRegisters().day, 0x01);
    EXPECT_EQ(pc->ClockRegisters().minutes, 0x00);
    EXPECT_EQ(Call(0x1A, Function(0x02)).dl, 1) << "daylight saving kept";
}

TEST_F(ClockServiceTest, FailedReadsSetCarryForTheCountGiven) {
    Boot("service_call");
    // Time and date reads draw on one shared count: the first two calls use it up, whichever
    // function they ask for, and the third succeeds.
    pc->FailClockReads(2);
    EXPECT_TRUE(Carry(Call(0x1A, Function(0x02))));
    EXPECT_TRUE(Carry(Call(0x1A, Function(0x04))));
    EXPECT_FALSE(Carry(Call(0x1A, Function(0x02))));
}

TEST_F(ClockServiceTest, FunctionsNotProvidedFailLikeAFirmware) {
    Boot("service_call");
    firmware::BiosRegs alarm = Call(0x1A, Function(0x06));
    EXPECT_TRUE(Carry(alarm));
    EXPECT_EQ(alarm.ah, 0x86);
}

TEST_F(ClockServiceTest, TickCountStartsFromTheClockAtPowerOn) {
    PcConfig config;
    config.clockStart = {1998, 7, 3, 10, 20, 31};
    Boot("service_call", config);
    // 10:20:31 is 10 * 3600 + 20 * 60 + 31 = 37231 seconds after midnight. The time already run is
    // added because the boot has moved the count on. The check accepts from one second and two
    // ticks below this value to two ticks above it.
    double expected = (37231 + pc->ElapsedSeconds()) * TicksPerSecond;
    // The clock gives whole seconds, so the count may start up to one second short.
    EXPECT_NEAR(double(Ticks()), expected - TicksPerSecond / 2, TicksPerSecond / 2 + 2);
}

TEST_F(ClockServiceTest, TickCountRunsAtEighteenPointTwoEvenWhenTheClockStands) {
    PcConfig config;
    config.clockModel = "frozen";
    Boot("service_call", config);
    uint32_t first = Ticks();
    double start = pc->ElapsedSeconds();
    pc->AdvanceTime(100);
    uint32_t second = Ticks();
    double passed = pc->ElapsedSeconds() - start;
    // About 100 seconds give some 1821 ticks. Each reading is a whole number of ticks, so the
    // difference may be off by up to one.
    EXPECT_NEAR(double(second - first), passed * TicksPerSecond, 1.0);
    EXPECT_EQ(pc->ClockRegisters().seconds, 0x31) << "the chip itself stood";
}

TEST_F(ClockServiceTest, TickCountWrapsAtMidnightAndReportsItOnce) {
    Boot("service_call");
    firmware::BiosRegs set = Function(0x01);
    set.cx = 0x0018;
    set.dx = 0x00B0 - 2;  // two ticks before 0x1800B0
    Call(0x1A, set);
    // One second is about 18 ticks: two reach midnight and the rest count up from zero, which
    // leaves the new count well below 40.
    pc->AdvanceTime(1);
    firmware::BiosRegs read;
    uint32_t count = Ticks(&read);
    EXPECT_EQ(read.al, 1) << "midnight passed";
    EXPECT_LT(count, 40u);
    // The count that the service returns must be the one kept in the BIOS data area at 0x46C,
    // where programs may read it directly.
    EXPECT_EQ(testdisk::LoadDword(pc->ReadMemory(0x46C, 4).data()), count);
    Ticks(&read);
    EXPECT_EQ(read.al, 0) << "reported once";
}

// clock_wait reads the time back to back until the seconds have changed this often.
TEST_F(ClockServiceTest, BackToBackReadsLetTimePassAndSurviveTheUpdateCycle) {
    struct Case {
        const char* model;
        bool failuresExpected;
    };
    const Case cases[] = {{"y2k", false}, {"flaky", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        PcConfig config;
        config.clockModel = c.model;
        config.driveA = Scratch("a.img");
        WriteImage(config.driveA, FixtureSector("clock_wait"));
        // The machine is built by hand because the guest needs its target in memory before it
        // first runs: the word at 0x502, low byte first, asks for 20 changes of the seconds.
        pc = std::make_unique<EmulatedPc>(config);
        pc->WriteMemory(0x502, {20, 0});
        ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run({.maxSeconds = 60}), *pc));
        std::vector<uint8_t> counters = pc->ReadMemory(0x500, 8);
        EXPECT_EQ(testdisk::LoadWord(&counters[0]), 20);
        // Takes off 1.5 seconds for the self-test. The first change comes partway through a
        // second, so 20 changes take between 19 and 20 seconds; the limits leave a little room on
        // both sides.
        double afterPost = pc->ElapsedSeconds() - 1.5;
        EXPECT_GT(afterPost, 18.0);
        EXPECT_LT(afterPost, 20.5);
        EXPECT_EQ(testdisk::LoadWord(&counters[4]) > 0, c.failuresExpected);
        EXPECT_LT(testdisk::LoadWord(&counters[6]), 10) << "failures in a row";
    }
}

}  // namespace
}  // namespace pc::testing
