// Power-on, the reset entry, INT 19h, boot failures and interrupts without a service.
#include "testdisk/layout.h"
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

int SecondsOfDay(const DateTime& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }

class StartTest : public MachineTest {
protected:
    // A machine whose drive A: holds a boot sector of just that code.
    void StartWithBootCode(const std::string& imageName, const std::vector<uint8_t>& code) {
        PcConfig config;
        config.driveA = Scratch(imageName);
        WriteImage(config.driveA, BootSectorWith(code));
        pc = std::make_unique<EmulatedPc>(config);
    }
};

TEST_F(StartTest, PowerOnSetsUpTheDataAreaAndBootsDriveA) {
    Boot("service_call");
    EXPECT_EQ(pc->events().boots, 1);
    EXPECT_EQ(pc->RowText(0).substr(0, 22), "Booting from Floppy...");
    std::vector<uint8_t> area = pc->ReadMemory(0x400, 0x100);
    EXPECT_EQ(area[0x49], 0x03) << "video mode";
    EXPECT_EQ(testdisk::LoadWord(&area[0x4A]), 80);
    EXPECT_EQ(area[0x84], 24);
    EXPECT_EQ(testdisk::LoadWord(&area[0x72]), 0) << "warm-boot flag";
    EXPECT_EQ(Call(0x11, {}).ax & 0x00F1, 0x0021) << "one diskette drive, 80 x 25 colour";
    EXPECT_EQ(Call(0x12, {}).ax, 640);
}

TEST_F(StartTest, ResetEntryRestartsTheMachineAndTheClockCountsOn) {
    struct Case {
        const char* name;
        std::string key;
        int warmResets;
    };
    const Case cases[] = {{"warm-boot flag set", "w", 1}, {"no flag", "c", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot("warm_reset");
        EXPECT_EQ(pc->CursorShape(), 0x2000);
        DateTime before = pc->ClockNow();
        double start = pc->ElapsedSeconds();
        pc->TypeText(c.key);
        ASSERT_TRUE(StoppedWith(StopReason::BootLimit, pc->Run({.maxBoots = 1}), *pc));
        EXPECT_EQ(pc->events().resets, 1);
        EXPECT_EQ(pc->events().warmResets, c.warmResets);
        EXPECT_EQ(pc->events().boots, 2);
        EXPECT_EQ(testdisk::LoadWord(pc->ReadMemory(0x472, 2).data()), 0) << "flag cleared";
        std::vector<uint8_t> vector = pc->ReadMemory(0x78, 4);
        EXPECT_EQ(testdisk::LoadDword(vector.data()), pc->events().firmwareVector1E);
        EXPECT_EQ(pc->CursorShape(), 0x0607);
        EXPECT_EQ(pc->ScreenText().find('R'), std::string::npos) << "screen cleared";
        EXPECT_EQ(pc->CodeSegment(), 0);
        EXPECT_EQ(pc->InstructionPointer(), 0x7C00);
        double passed = pc->ElapsedSeconds() - start;
        EXPECT_NEAR(SecondsOfDay(pc->ClockNow()) - SecondsOfDay(before), passed, 1.0);
    }
}

TEST_F(StartTest, BootstrapLoadsTheBootSectorAgainAndNotesVectorOneE) {
    Boot("service_call");
    pc->WriteMemory(0x78, {0x78, 0x56, 0x34, 0x12});
    pc->WriteMemory(0x7C00, std::vector<uint8_t>(16, 0x90));  // spoil the loaded copy
    firmware::BiosRegs in{};
    in.dx = 0x1234;
    Call(0x19, in, StopReason::BootLimit, {.maxBoots = 1});
    EXPECT_EQ(pc->events().bootstraps, 1);
    EXPECT_EQ(pc->events().vector1EAtBootstrap, 0x12345678u);
    EXPECT_EQ(pc->events().boots, 2);
    EXPECT_EQ(pc->ReadMemory(0x7C00, 512), FixtureSector("service_call"));
    EXPECT_EQ(pc->Registers().dl, 0) << "boot drive";
    EXPECT_EQ(pc->InstructionPointer(), 0x7C00);
    EXPECT_EQ(pc->RowText(1).substr(0, 22), "Booting from Floppy...") << "no self-test, no clear";
}

TEST_F(StartTest, NothingToBootStopsWithAMessageUntilADiskIsThere) {
    enum class DriveA { None, MissingImage, NoSignature };
    const DriveA cases[] = {DriveA::None, DriveA::MissingImage, DriveA::NoSignature};
    for (DriveA drive : cases) {
        SCOPED_TRACE(int(drive));
        PcConfig config;
        if (drive != DriveA::None) config.driveA = Scratch("none.img");
        std::filesystem::remove(Scratch("none.img"));
        if (drive == DriveA::NoSignature) WriteImage(config.driveA, std::vector<uint8_t>(512, 0));
        pc = std::make_unique<EmulatedPc>(config);
        ASSERT_TRUE(StoppedWith(StopReason::NoBootDevice, pc->Run(), *pc));
        EXPECT_NE(pc->ScreenText().find("No bootable device."), std::string::npos);
        EXPECT_EQ(pc->events().boots, 0);
        WriteImage(Scratch("good.img"), FixtureSector("service_call"));
        pc->AttachDrive(0, std::make_unique<disk::DisketteDrive>(Scratch("good.img").string()));
        ASSERT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run(), *pc));
        EXPECT_EQ(pc->events().boots, 1);
    }
}

TEST_F(StartTest, InterruptsWithoutAServiceGetTheDefaultAnswer) {
    Boot("service_call");
    for (uint8_t vector : {0x15, 0x33, 0x80}) {
        SCOPED_TRACE(int(vector));
        firmware::BiosRegs out = Call(vector, Function(0x88));
        EXPECT_TRUE(Carry(out));
        EXPECT_EQ(out.ah, 0x86);
    }
}

TEST_F(StartTest, AProgramsOwnHandlerTakesItsVector) {
    Boot("service_call");
    pc->WriteMemory(0x0800, {0xB8, 0x34, 0x12, 0xCF});  // mov ax, 0x1234; iret
    pc->WriteMemory(0x60 * 4, {0x00, 0x08, 0x00, 0x00});
    EXPECT_EQ(Call(0x60, Function(0x00)).ax, 0x1234);
}

TEST_F(StartTest, ConditionStopsAfterTheFirmwareCallThatMetIt) {
    Boot("key_echo");
    pc->TypeText("a\ab");
    RunLimits limits;
    limits.until = [](const EmulatedPc& machine) { return machine.events().beeps > 0; };
    ASSERT_TRUE(StoppedWith(StopReason::Condition, pc->Run(limits), *pc));
    EXPECT_EQ(pc->PendingKeys(), 1u);
}

TEST_F(StartTest, ProcessorFaultStopsTheRunWithTheEngineError) {
    StartWithBootCode("ud2.img", {0x0F, 0x0B});  // ud2
    EXPECT_EQ(pc->Run(), StopReason::CpuFault);
    EXPECT_FALSE(pc->LastError().empty());
}

// INT n, INT3 and INTO go to the handler the program put into the vector and come back after
// the instruction; an exception of the processor itself ends the run, handler or not.
TEST_F(StartTest, InterruptInstructionsReachTheProgramsHandlerAndExceptionsEndTheRun) {
    struct Case {
        const char* name;
        uint8_t vector;
        std::vector<uint8_t> code;
        int handlerBx;  // BX after the run, or -1: a processor fault
    };
    const Case cases[] = {
        {"int3", 3, {0xCC}, 0x4321},
        {"int 3", 3, {0xCD, 0x03}, 0x4321},
        {"into on overflow", 4, {0xB0, 0x7F, 0x04, 0x01, 0xCE}, 0x4321},  // mov al, 7Fh; add al, 1; into
        {"into without overflow", 4, {0xB0, 0x01, 0x04, 0x01, 0xCE}, 0},
        {"divide by zero", 0, {0x31, 0xC9, 0xF7, 0xF1}, -1},  // xor cx, cx; div cx
    };
    constexpr uint16_t HandlerOffset = 0x7C40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t vector = uint8_t(c.vector * 4);
        std::vector<uint8_t> code = {0xC7, 0x06, vector, 0x00, uint8_t(HandlerOffset), uint8_t(HandlerOffset >> 8),
                                     0xC7, 0x06, uint8_t(vector + 2), 0x00, 0x00, 0x00};  // the vector: 0000:7C40
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.insert(code.end(), {0xB4, 0x00, 0xCD, 0x16});  // mov ah, 0; int 16h: wait for a key
        code.resize(HandlerOffset - 0x7C00, 0x90);
        code.insert(code.end(), {0xBB, 0x21, 0x43, 0xCF});  // mov bx, 4321h; iret
        StartWithBootCode("interrupts.img", code);
        StopReason reason = pc->Run({.maxSeconds = 3.0});
        if (c.handlerBx < 0) {
            EXPECT_TRUE(StoppedWith(StopReason::CpuFault, reason, *pc));
            EXPECT_EQ(pc->LastError().rfind("processor exception 0 at 0000:7C", 0), 0u) << pc->LastError();
            continue;
        }
        ASSERT_TRUE(StoppedWith(StopReason::KeyWait, reason, *pc)) << "back after the instruction";
        EXPECT_EQ(pc->Registers().bx, c.handlerBx);
    }
}

// The engine cannot translate a far call or jump through a register (it aborts the process
// instead); the run ends as a processor fault, and the next machine works as before.
TEST_F(StartTest, CodeTheEngineCannotTranslateEndsAsAProcessorFault) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"call far ax", {0xFF, 0xD8}},
        {"jmp far bx", {0xFF, 0xEB}},
        {"after other code", {0x31, 0xC0, 0x40, 0xFF, 0xDA}},  // xor ax, ax; inc ax; call far dx
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithBootCode("untranslatable.img", c.code);
        EXPECT_EQ(pc->Run({.maxSeconds = 2.0}), StopReason::CpuFault);
        EXPECT_NE(pc->LastError().find("at 0000:7C"), std::string::npos) << pc->LastError();
        EXPECT_EQ(pc->Run({.maxSeconds = 1.0}), StopReason::CpuFault) << "the machine stays stopped";
    }
    Boot("service_call");
    EXPECT_EQ(pc->events().boots, 1) << "a new machine boots";
}

TEST_F(StartTest, TimeLimitEndsAProgramThatNeverCallsTheFirmware) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"endless loop", {0xEB, 0xFE}},      // jmp $
        {"halt", {0xFA, 0xF4, 0xEB, 0xFD}},  // cli; hlt; jmp back to the hlt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithBootCode("stuck.img", c.code);
        EXPECT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 2.0}), *pc));
        EXPECT_NEAR(pc->ElapsedSeconds(), 2.0, 0.01);
        EXPECT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 1.0}), *pc)) << "and again";
        EXPECT_NEAR(pc->ElapsedSeconds(), 3.0, 0.01);
    }
}

// The silence of a program is counted from its last firmware call (or its boot) across Run
// calls; waits inside a firmware call and time passed from outside are not the program's.
TEST_F(StartTest, AProgramThatStopsCallingTheFirmwareIsStoppedAsHung) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        double slice;      // machine time of each Run
        double hungAfter;  // machine time of the hung stop; 0: none within 3 s
    };
    const Case cases[] = {
        {"endless loop", {0xEB, 0xFE}, 3.0, 1.0},
        {"endless loop, run in slices", {0xEB, 0xFE}, 0.3, 1.0},
        {"halt", {0xFA, 0xF4, 0xEB, 0xFD}, 3.0, 1.0},
        // mov ah, 0; int 1Ah (tick count); mov cx, 0; loop $ (65536 turns); jmp back to the start
        {"a call after every 65536 turns of a loop", {0xB4, 0x00, 0xCD, 0x1A, 0xB9, 0x00, 0x00, 0xE2, 0xFE, 0xEB, 0xF5},
         3.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithBootCode("quiet.img", c.code);
        StopReason reason;
        do reason = pc->Run({.maxSeconds = c.slice, .hangSeconds = 1.0});
        while (reason == StopReason::TimeLimit && pc->ElapsedSeconds() < 4.4);
        if (c.hungAfter == 0) {
            EXPECT_TRUE(StoppedWith(StopReason::TimeLimit, reason, *pc));
            continue;
        }
        ASSERT_TRUE(StoppedWith(StopReason::Hung, reason, *pc));
        EXPECT_NEAR(pc->ElapsedSeconds(), 1.5 + c.hungAfter, 0.01) << "after the self-test of 1.5 s";
        EXPECT_EQ(pc->LastError(), "no firmware call for 1.0 s of machine time");
        EXPECT_TRUE(StoppedWith(StopReason::Hung, pc->Run({.hangSeconds = 1.0}), *pc)) << "still silent";
    }
}

TEST_F(StartTest, TimePassedFromOutsideIsNoSilenceOfTheProgram) {
    StartWithBootCode("loop.img", {0xEB, 0xFE});  // jmp $
    EXPECT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 2.0, .hangSeconds = 1.0}), *pc));
    pc->AdvanceTime(10);
    EXPECT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 0.4, .hangSeconds = 1.0}), *pc));
    EXPECT_TRUE(StoppedWith(StopReason::Hung, pc->Run({.maxSeconds = 1.0, .hangSeconds = 1.0}), *pc));
    EXPECT_NEAR(pc->ElapsedSeconds(), 1.5 + 10 + 1.0, 0.01);
}

TEST_F(StartTest, AKeyWaitIsNoSilenceOfTheProgram) {
    Boot("key_echo", {}, StopReason::KeyWait, {.hangSeconds = 0.1});
    pc->PauseBeforeNextKey(5);
    pc->TypeText("a");
    EXPECT_TRUE(StoppedWith(StopReason::KeyWait, pc->Run({.hangSeconds = 0.1}), *pc));
}

// A Run that ends on its time limit between two firmware calls must go on exactly where the
// processor was, also inside a loop of a called routine.
TEST_F(StartTest, RunsCutIntoSlicesGoOnWhereTheyStopped) {
    std::vector<uint8_t> code = {
        0xB4, 0x0F,              // 7C00: mov ah, 0Fh
        0xCD, 0x10,              // 7C02: int 10h
        0xE8, 0x03, 0x00,        // 7C04: call 7C0A
        0xEB, 0xF7,              // 7C07: jmp 7C00
        0x90,                    // 7C09: nop
        0xB9, 0x28, 0x00,        // 7C0A: mov cx, 40
        0x66, 0xFF, 0x06, 0x00, 0x05,  // 7C0D: inc dword [0500]
        0xE2, 0xF9,                    // 7C12: loop 7C0D
        0x66, 0xFF, 0x06, 0x04, 0x05,  // 7C14: inc dword [0504]
        0xC3,                          // 7C19: ret
    };
    StartWithBootCode("calls.img", code);
    for (int slice = 0; slice < 100; ++slice)
        ASSERT_TRUE(StoppedWith(StopReason::TimeLimit, pc->Run({.maxSeconds = 0.005}), *pc)) << "slice " << slice;
    std::vector<uint8_t> counters = pc->ReadMemory(0x500, 8);
    int64_t steps = testdisk::LoadDword(&counters[0]), calls = testdisk::LoadDword(&counters[4]);
    EXPECT_GT(calls, 100);
    EXPECT_GE(steps, 40 * calls);
    EXPECT_LE(steps, 40 * (calls + 1)) << "a loop started again";
}

}  // namespace
}  // namespace pc::testing
