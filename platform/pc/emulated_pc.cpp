// The emulated PC: the machine around the processor, machine time, and the run loop that
// hands every software interrupt to the firmware model.
#include "platform/pc/emulated_pc.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/pc/clock_model.h"
#include "platform/pc/cpu_engine.h"
#include "platform/pc/firmware_model.h"
#include "platform/pc/keyboard_keys.h"

namespace pc {

namespace map = firmware_map;
using firmware::BiosRegs;

namespace {

// The highest address a segment and a 16-bit offset can form, FFFF:FFFF, is FFFF0h + FFFFh =
// 10FFEFh, so it still falls inside this array.
constexpr uint32_t MemoryBytes = 0x110000;  // 1 MiB and the 64 KiB above it that FFFF:xxxx reaches
constexpr uint32_t VideoMemoryStart = 0xA0000;
constexpr uint32_t VideoMemoryEnd = 0xC0000;
// INT 21h, for example, has its offset at 84h and its segment at 86h.
constexpr uint32_t VectorAddress(uint8_t number) { return number * 4u; }  // offset, then segment
constexpr uint32_t ResetAddress = map::Linear(firmware::ResetSegment, firmware::ResetOffset);
constexpr uint32_t PostAddress = map::Linear(map::BiosSegment, map::PostEntryOffset);
// A 386 of a few MIPS: about 4 million instructions a second, about 3 bytes an instruction.
constexpr int64_t NanosPerInstruction = 250;
constexpr int64_t BytesPerInstruction = 3;
constexpr int BlocksPerWallCheck = 4096;  // on real time, the wall clock is read this seldom

// The boot sector's 4 KiB page; the stack below 7C00h shares it.
constexpr uint32_t PageBits = 12;
// With the boot sector at 7C00h this is page 7, that is 7000h to 7FFFh.
constexpr uint32_t BootPage = map::BootSectorAddress >> PageBits;
constexpr uint32_t FirmwareCodeStart = uint32_t(map::BiosSegment) << 4;

// What StartPending has to do before the processor may run; None lets it run. The value outlives a
// Run, so a start-up step that could not be finished is taken up again by the next one.
enum class Pending { None, PowerOn, Reset, Boot, NoBootDevice };

// Machine time since power-on, ns: counted from the instructions run and the firmware's costs
// (virtual), or the wall clock's (real).
class MachineTime {
public:
    explicit MachineTime(TimeMode mode) : virtual_(mode == TimeMode::Virtual), wallStart_(Clock::now()) {}
    bool Virtual() const { return virtual_; }
    int64_t Now() const {
        if (virtual_) return virtualNow_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wallStart_).count() + realOffset_;
    }
    // Work done; real time passes by itself.
    void Pass(int64_t nanos) {
        // Zero and negative amounts are dropped, so a caller whose limit has already passed cannot
        // turn virtual time back.
        if (nanos > 0 && virtual_) virtualNow_ += nanos;
    }
    // As if the PC had stood switched on that long, on either time.
    void StandFor(int64_t nanos) { (virtual_ ? virtualNow_ : realOffset_) += nanos; }

private:
    using Clock = std::chrono::steady_clock;
    bool virtual_;
    Clock::time_point wallStart_;
    int64_t virtualNow_ = 0;
    // What StandFor has added on real time, on top of what the wall clock measured.
    int64_t realOffset_ = 0;
};

// The chip holds binary-coded decimal with the century apart: the year 1994 becomes 19h and 94h.
RtcRegisters ToRegisters(const DateTime& t) {
    return {BinaryToBcd(t.year / 100 % 100), BinaryToBcd(t.year % 100), BinaryToBcd(t.month), BinaryToBcd(t.day),
            BinaryToBcd(t.hour),             BinaryToBcd(t.minute),     BinaryToBcd(t.second)};
}

// Called while Impl is being constructed, so an unknown name makes the construction of the whole
// PC fail.
ClockModel ClockModelOrThrow(const std::string& name) {
    if (auto model = ParseClockModel(name)) return *model;
    throw std::invalid_argument("unknown clock model \"" + name + "\"; known: " + ClockModelNameList());
}

}  // namespace

const char* StopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::KeyWait: return "KeyWait";
        case StopReason::Condition: return "Condition";
        case StopReason::BootLimit: return "BootLimit";
        case StopReason::TimeLimit: return "TimeLimit";
        case StopReason::NoBootDevice: return "NoBootDevice";
        case StopReason::CpuFault: return "CpuFault";
        case StopReason::Hung: return "Hung";
    }
    return "?";
}

// The machine around the processor: memory, the firmware model behind the interrupts, machine
// time and its limits, and the boot sequence.
struct EmulatedPc::Impl final : MachineDoor, CpuListener {
    // The engine keeps the raw pointer to the vector's bytes, so the memory must never be resized
    // once it is constructed.
    Impl(EmulatedPc& owner, const PcConfig& config)
        : owner(owner),
          config(config),
          time(config.timeMode),
          memory(MemoryBytes, 0),
          firmware(*this, drives, ClockModelOrThrow(config.clockModel), events),
          cpu(memory.data(), MemoryBytes, *this) {
        if (!config.driveA.empty()) drives.Attach(0, std::make_unique<disk::DisketteDrive>(config.driveA));
        if (!config.driveB.empty()) drives.Attach(1, std::make_unique<disk::DisketteDrive>(config.driveB));
        firmware.Chip().SetRegisters(ToRegisters(config.clockStart));
        time = MachineTime(config.timeMode);  // power-on is now, with the drives open
        cpu.Watch(ResetAddress);
        cpu.Watch(PostAddress);
    }

    // ---- machine time -------------------------------------------------------------------
    int64_t Now() const override { return time.Now(); }
    bool VirtualTime() const override { return time.Virtual(); }
    // Moves the clock chip on by the machine time passed since the last call. The chip does not
    // follow machine time by itself, so this has to come before its registers are read or set.
    // chipTime never goes back, so no stretch of time is counted twice.
    void SyncChip() {
        int64_t now = Now();
        if (now > chipTime) firmware.Chip().Advance(now - chipTime);
        chipTime = std::max(chipTime, now);
    }
    void Spend(int64_t nanos) override {
        time.Pass(nanos);
        SyncChip();
    }
    // Inside a firmware call only the Run's own limit bounds a wait; the program is not silent then.
    void FastForward(int64_t nanos) override { SkipUpTo(deadline, nanos); }
    // Lets nanos pass, but not beyond limit; a negative nanos means all the way to it. With the
    // limit at 5 s and the time at 3 s, a wait of 10 s passes 2 s. On real time nothing is
    // skipped: Spend then only brings the chip up to date.
    void SkipUpTo(int64_t limit, int64_t nanos) {
        int64_t room = limit - Now();
        Spend(nanos < 0 ? room : std::min(nanos, room));
    }
    void Advance(int64_t nanos) {
        time.StandFor(nanos);
        // The silence limit counts from this moment, so it moves along; otherwise a long jump
        // would look like a program that hangs.
        lastFirmwareCall += nanos;
        SyncChip();
        firmware.ForgetRepeatedReads();
    }

    // ---- memory -------------------------------------------------------------------------
    const uint8_t* Memory() const override { return memory.data(); }
    uint32_t MemorySize() const override { return MemoryBytes; }
    // Through the engine, so that code already translated from these bytes is thrown away;
    // the data area and the screen never hold code and are written directly, which is far cheaper.
    void Write(uint32_t linear, const uint8_t* bytes, size_t length) override {
        // Writes past the end of memory are dropped and one that crosses it is cut short; nothing
        // wraps round to address 0.
        if (linear >= MemoryBytes) return;
        length = std::min<size_t>(length, MemoryBytes - linear);
        auto within = [&](uint32_t begin, uint32_t end) { return linear >= begin && linear + length <= end; };
        // The whole range has to fit one of the two areas; a write that straddles an edge goes
        // through the engine.
        if (within(map::DataArea, map::DataArea + map::DataAreaSize) || within(VideoMemoryStart, VideoMemoryEnd))
            std::memcpy(memory.data() + linear, bytes, length);
        else
            cpu.WriteMemory(linear, bytes, length);
    }
    // Little-endian: the bytes 4Ch, 01h give 014Ch. The address is not checked, so both bytes must
    // lie in memory, as those of the interrupt vectors do.
    uint16_t Word(uint32_t linear) const { return uint16_t(memory[linear] | memory[linear + 1] << 8); }

    // ---- requests from the firmware ------------------------------------------------------
    void RequestBootstrap() override { pending = Pending::Boot; }
    // The program's INT is made to run again, so the next Run repeats the whole call and finds any
    // keys queued in the meantime.
    void WaitForKey() override {
        repeatInterrupt = true;
        stop = StopReason::KeyWait;
    }
    // Repeats the INT as WaitForKey does, but within the same Run. The sleep keeps the host from
    // spinning, and OnInterrupt still checks the deadline on each round.
    void RepeatInterrupt() override {
        repeatInterrupt = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a person types slowly
    }

    // ---- what the processor reports ------------------------------------------------------
    void BeforeBlock(uint32_t address, uint32_t size) override {
        // Once the boot sector has passed control on, its translations go, so that stores to the
        // stack in its page no longer take the engine's slow path for stores into code.
        if (bootPageTranslated && address >> PageBits != BootPage && address < FirmwareCodeStart) {
            bootPageTranslated = false;
            // This makes WantsTidying true at once, so the check below stops before this very
            // block and the translations are gone when it runs.
            cpu.ForgetTranslations(BootPage << PageBits, (BootPage + 1) << PageBits);
        }
        // The return comes before any time is charged, because BeforeBlock is called for the same
        // block again when the engine goes on. When a stop is already decided there is no need for
        // this one: CpuEngine::Run tidies up on that way out too.
        if (cpu.WantsTidying() && !stop) return cpu.StopBeforeBlock(address);
        bool late;
        if (time.Virtual()) {
            // An estimate from the block's size: 12 bytes count as 4 instructions and cost 1000
            // ns. The minimum of 1 makes a block of one or two bytes cost time too, so a tight
            // loop still reaches its limit.
            int64_t instructions = std::max<int64_t>(1, size / BytesPerInstruction);
            // Tested before the block is charged, since a late block is not run now.
            late = time.Now() >= stopTime;
            if (!late) time.Pass(instructions * NanosPerInstruction);
        } else {
            // The counter is tested first, so the wall clock is read on one block in 4096; a limit
            // may therefore be noticed some blocks late.
            late = ++blocksSinceWallCheck >= BlocksPerWallCheck && Now() >= stopTime;
            if (blocksSinceWallCheck >= BlocksPerWallCheck) blocksSinceWallCheck = 0;
        }
        if (late && !stop) {
            stop = TimeStop();
            cpu.StopBeforeBlock(address);
        }
    }

    void AtWatchedAddress(uint32_t address) override {
        // Further hits before StartPending has dealt with the reset change nothing, so one restart
        // is not counted twice.
        if (pending == Pending::Reset) return;
        if (address == ResetAddress) ++events.resets;
        pending = Pending::Reset;
        // No stop reason is set: RunUntilStop sees the pending reset, starts the machine again and
        // carries on with the same Run.
        cpu.Stop();
    }

    // Sorts an interrupt three ways: a processor exception ends the Run, a vector the program has
    // changed leads to the program's handler, and the rest goes to the firmware model. IP already
    // stands past the instruction here, so a call returns to the right place without further work.
    void OnInterrupt(uint8_t number) override {
        uint16_t cs = cpu.Read(Reg16::Cs), ip = cpu.Read(Reg16::Ip);
        std::optional<uint16_t> instructionIp = cpu.InterruptInstructionIp(number);
        if (!instructionIp) {
            char text[96];
            std::snprintf(text, sizeof text, "processor exception %u at %04X:%04X", unsigned(number), cs, ip);
            error = text;
            return StopWith(StopReason::CpuFault);
        }
        // Each interrupt number has its own stub in the BIOS segment, and an untouched vector
        // points to it.
        uint16_t stubOffset = uint16_t(map::StubsOffset + number * map::StubSize);
        // A program's handler may pass a call on to the old vector, which lands on the stub and
        // its INT of the same number. That INT must reach the firmware although the vector points
        // to the program; otherwise handler and stub would call each other forever.
        bool ownStub = cs == map::BiosSegment && *instructionIp == stubOffset;
        uint32_t vector = VectorAddress(number);
        if (!ownStub && (Word(vector) != stubOffset || Word(vector + 2) != map::BiosSegment))
            return DeliverToProgram(number, cs, ip);

        SyncChip();
        BiosRegs r = cpu.ReadBiosRegs();
        // The observer sees the registers as the program passed them, before the firmware changes
        // any.
        if (observer) observer(number, r);
        repeatInterrupt = false;
        firmware.Dispatch(number, r);
        cpu.WriteBiosRegs(r);
        // Back onto the INT instruction, so that it is executed again with the registers just
        // written.
        if (repeatInterrupt) cpu.Write(Reg16::Ip, *instructionIp);
        HeardFromProgram();
        // Tested after the registers are written back, so the condition sees the finished call. A
        // reason set during the call, such as KeyWait, takes precedence.
        if (!stop && limits && limits->until && limits->until(owner)) stop = StopReason::Condition;
        // The deadline is what counts here, not stopTime: the call just made has ended any
        // silence.
        if (!stop && Now() >= deadline) stop = StopReason::TimeLimit;
        // A bootstrap request has no stop reason but must stop the processor as well, since
        // StartPending works between two runs of the engine.
        if (stop || pending != Pending::None) cpu.Stop();
    }

    // The program has put its own handler into the vector: the processor goes there.
    void DeliverToProgram(uint8_t number, uint16_t cs, uint16_t ip) {
        // Does by hand what a real-mode INT does. It does not count as a firmware call, so a
        // program busy only with its own handlers can still run into the silence limit.
        uint16_t sp = cpu.Read(Reg16::Sp), ss = cpu.Read(Reg16::Ss);
        uint16_t flags = cpu.Read(Reg16::Flags);
        uint16_t frame[3] = {ip, cs, flags};
        // Pushed from the last entry to the first: with SP at 0100h the flags go to 00FEh, CS to
        // 00FCh and IP to 00FAh, the order IRET expects. SP wraps within 16 bits, from 0000h to
        // FFFEh.
        for (int i = 2; i >= 0; --i) {
            sp = uint16_t(sp - 2);
            uint8_t bytes[2] = {uint8_t(frame[i]), uint8_t(frame[i] >> 8)};
            Write(map::Linear(ss, sp), bytes, 2);
        }
        cpu.Write(Reg16::Sp, sp);
        // The handler starts with interrupts and single-stepping off; the copy on the stack keeps
        // both bits, and IRET brings them back.
        cpu.Write(Reg16::Flags, uint16_t(flags & ~(cpu_flag::Interrupt | cpu_flag::Trap)));
        uint32_t vector = VectorAddress(number);
        cpu.Write(Reg16::Cs, Word(vector + 2));
        cpu.Write(Reg16::Ip, Word(vector));
    }

    void StopWith(StopReason reason) {
        // The first reason wins; a later one does not replace it.
        if (!stop) stop = reason;
        cpu.Stop();
    }

    // ---- start-up -----------------------------------------------------------------------
    // The processor as the firmware hands it to a boot sector.
    void StartBootSector() {
        // Leaves every segment register at zero, so execution starts at 0000:7C00 and the stack
        // grows down from just below the code. IP and the flags are not cleared by this call and
        // are set separately.
        cpu.ClearRegisters();
        cpu.Write(Reg16::Sp, map::BootSectorAddress);
        cpu.Write(Reg16::Flags, cpu_flag::AlwaysOne | cpu_flag::Interrupt);
        cpu.Write(Reg16::Ip, map::BootSectorAddress);
    }

    // Power-on, reset and bootstrap, as far as they go; the stop reason if the Run ends here.
    std::optional<StopReason> StartPending(const RunLimits& runLimits) {
        // A reset passes through Boot to None within one call.
        while (pending != Pending::None) {
            switch (pending) {
                case Pending::PowerOn:
                case Pending::Reset:
                    SyncChip();
                    firmware.PowerOnSelfTest();
                    pending = Pending::Boot;
                    break;
                // A failed boot is tried again by the next Run, for instance after AttachDrive has
                // supplied a diskette.
                case Pending::NoBootDevice:
                case Pending::Boot:
                    SyncChip();
                    if (!firmware.LoadBootSector()) {
                        pending = Pending::NoBootDevice;
                        return StopReason::NoBootDevice;
                    }
                    StartBootSector();
                    bootPageTranslated = true;
                    // Cleared before the boot limit can end the Run, so the next Run executes the
                    // sector just loaded instead of loading it again.
                    pending = Pending::None;
                    ++events.boots;
                    HeardFromProgram();
                    // Zero or less means no limit. With a limit of 1 the Run ends with the first
                    // boot sector in memory and none of its instructions executed.
                    if (runLimits.maxBoots > 0 && ++bootsThisRun >= runLimits.maxBoots) return StopReason::BootLimit;
                    break;
                case Pending::None: break;
            }
        }
        return std::nullopt;
    }

    // ---- the two limits of machine time: the Run's own and the program's silence ----------
    void HeardFromProgram() {
        lastFirmwareCall = Now();
        UpdateStopTime();
    }
    void UpdateStopTime() {
        stopTime = deadline;
        // With the deadline at 60 s, the last call at 20 s and 5 s of silence allowed, the program
        // has to stop at 25 s.
        if (hangNanos > 0) stopTime = std::min(stopTime, lastFirmwareCall + hangNanos);
    }
    // For callers that have already found stopTime reached; it only decides which of the two
    // limits that was. At or past the deadline the answer is TimeLimit, even if the program was
    // silent as well.
    StopReason TimeStop() {
        if (Now() < deadline && hangNanos > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "no firmware call for %.1f s of machine time",
                          double(hangNanos) / NanosPerSecond);
            error = text;
            return StopReason::Hung;
        }
        return StopReason::TimeLimit;
    }

    StopReason Run(const RunLimits& runLimits) {
        limits = &runLimits;
        bootsThisRun = 0;
        // The cap at 1e9 seconds keeps the product at 1e18 ns, within 64 bits, even for an
        // infinite limit. The deadline counts from the present machine time, so each Run gets its
        // full allowance.
        deadline = Now() + int64_t(std::min(runLimits.maxSeconds, 1e9) * NanosPerSecond);
        hangNanos = int64_t(std::min(runLimits.hangSeconds, 1e9) * NanosPerSecond);
        UpdateStopTime();
        StopReason reason = RunUntilStop(runLimits);
        // The limits belong to the caller and are not to be used after this Run.
        limits = nullptr;
        return reason;
    }

    // Alternates between pending start-up work and the engine until there is a reason to stop. The
    // engine also returns for resets, boots and the tidying of translations; those just take the
    // loop round again.
    StopReason RunUntilStop(const RunLimits& runLimits) {
        // The error text from the failure that broke the engine is still in place.
        if (cpu.Broken()) return StopReason::CpuFault;
        for (;;) {
            stop.reset();
            if (auto ended = StartPending(runLimits)) return *ended;
            // Start-up work can use machine time too, so the limit may be reached before the first
            // instruction.
            if (Now() >= stopTime) return TimeStop();
            EngineEnd end = cpu.Run();
            if (end == EngineEnd::Failed) {
                char where[32];
                std::snprintf(where, sizeof where, " at %04X:%04X", cpu.Read(Reg16::Cs), cpu.Read(Reg16::Ip));
                error = cpu.FailureText() + where;
                return StopReason::CpuFault;
            }
            // Comes before the pending work: a Run that has a reason to end leaves a requested
            // boot to the next one.
            if (stop) return *stop;
            if (pending != Pending::None || end == EngineEnd::StoppedBetweenBlocks) continue;
            // The engine ended by itself: the processor halted with no interrupt ever to come.
            if (cpu.BackUpOntoHalt()) {
                // The wall clock cannot be skipped forward, so on real time the halt is repeated
                // in naps of 10 ms until stopTime. On virtual time the skip below gets there in
                // one step.
                if (!time.Virtual()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                SkipUpTo(stopTime, -1);
                if (Now() >= stopTime) return TimeStop();
            }
        }
    }

    EmulatedPc& owner;
    PcConfig config;
    MachineTime time;
    // Members are constructed in the order of declaration: memory has to precede cpu, and drives
    // and events have to precede firmware, because each is handed to the later one's constructor.
    std::vector<uint8_t> memory;
    disk::DriveBay drives;
    Events events;
    FirmwareModel firmware;
    CpuEngine cpu;

    // Machine time up to which the clock chip has been advanced; see SyncChip.
    int64_t chipTime = 0;
    int blocksSinceWallCheck = 0;

    Pending pending = Pending::PowerOn;
    std::optional<StopReason> stop;
    bool repeatInterrupt = false;
    bool bootPageTranslated = false;  // a boot sector started and has not yet passed control on
    const RunLimits* limits = nullptr;
    int64_t deadline = 0;         // the Run's time limit
    int64_t hangNanos = 0;        // RunLimits::hangSeconds; 0: never
    int64_t lastFirmwareCall = 0;  // machine time of the last firmware call or boot
    int64_t stopTime = 0;         // the earlier of the deadline and the end of the allowed silence
    int bootsThisRun = 0;
    std::string error;
    std::function<void(uint8_t, const BiosRegs&)> observer;
};

// Impl only keeps the reference to this object, which is still under construction here; it is
// first used when a Run tests its condition.
EmulatedPc::EmulatedPc(const PcConfig& config) : impl_(std::make_unique<Impl>(*this, config)) {}
EmulatedPc::~EmulatedPc() = default;

void EmulatedPc::AttachDrive(int number, std::unique_ptr<disk::DisketteDrive> drive) {
    impl_->drives.Attach(number, std::move(drive));
}

StopReason EmulatedPc::Run(const RunLimits& limits) { return impl_->Run(limits); }
const std::string& EmulatedPc::LastError() const { return impl_->error; }

void EmulatedPc::TypeText(const std::string& text) {
    for (char c : text) {
        // The Enter key gives a carriage return, so a newline in the text is typed as one.
        uint8_t character = c == '\n' ? '\r' : uint8_t(c);
        PressKey(character, ScanCodeOf(character));
    }
}
void EmulatedPc::PressKey(uint8_t character, uint8_t scanCode) {
    impl_->firmware.Keys().push_back({character, scanCode, 0, -1});
}
void EmulatedPc::PauseBeforeNextKey(double seconds) {
    // A pause travels in the same queue as the keys, which keeps its place between them; its
    // nonzero duration tells it from a key.
    if (seconds > 0) impl_->firmware.Keys().push_back({0, 0, int64_t(seconds * NanosPerSecond), -1});
}
size_t EmulatedPc::PendingKeys() const {
    size_t count = 0;
    for (const QueuedKey& key : impl_->firmware.Keys()) count += key.pauseNanos == 0;
    return count;
}

Cell EmulatedPc::CellAt(int row, int column) const { return impl_->firmware.CellAt(row, column); }
// The bytes are the screen's own character codes, one per column; Cp437ToUtf8 turns them into text
// for a host terminal.
std::string EmulatedPc::RowText(int row) const {
    std::string text;
    for (int column = 0; column < ScreenColumns; ++column) text += char(CellAt(row, column).character);
    return text;
}
std::string EmulatedPc::ScreenText() const {
    std::string screen;
    for (int row = 0; row < ScreenRows; ++row) {
        std::string line = RowText(row);
        size_t end = line.find_last_not_of(' ');
        // A row of nothing but spaces becomes an empty line, so the line count stays the same.
        line.resize(end == std::string::npos ? 0 : end + 1);
        screen += line;
        if (row + 1 < ScreenRows) screen += '\n';
    }
    return screen;
}
int EmulatedPc::CursorRow() const { return impl_->firmware.CursorRow(); }
int EmulatedPc::CursorColumn() const { return impl_->firmware.CursorColumn(); }
uint16_t EmulatedPc::CursorShape() const { return impl_->firmware.CursorShape(); }

DateTime EmulatedPc::ClockNow() const {
    // Possible in a const method because only what impl_ points to changes. Without it the chip
    // would show the time of its last synchronisation.
    impl_->SyncChip();
    RtcRegisters r = impl_->firmware.Chip().Registers();
    return {BcdToBinary(r.century) * 100 + BcdToBinary(r.year), BcdToBinary(r.month), BcdToBinary(r.day),
            BcdToBinary(r.hours), BcdToBinary(r.minutes), BcdToBinary(r.seconds)};
}
void EmulatedPc::SetClock(const DateTime& moment) {
    // Uses up the time already passed first; otherwise the next SyncChip would add it to the new
    // setting.
    impl_->SyncChip();
    impl_->firmware.Chip().SetRegisters(ToRegisters(moment));
    impl_->firmware.ForgetRepeatedReads();
}
void EmulatedPc::SetClockRegisters(uint8_t century, uint8_t year, uint8_t month, uint8_t day, uint8_t hours,
                                   uint8_t minutes, uint8_t seconds) {
    impl_->SyncChip();
    // The bytes go in as given, without conversion to BCD, so a test can also set values that are
    // no valid date.
    impl_->firmware.Chip().SetRegisters({century, year, month, day, hours, minutes, seconds});
    impl_->firmware.ForgetRepeatedReads();
}
EmulatedPc::ClockBytes EmulatedPc::ClockRegisters() const {
    impl_->SyncChip();
    RtcRegisters r = impl_->firmware.Chip().Registers();
    return {r.century, r.year, r.month, r.day, r.hours, r.minutes, r.seconds};
}
void EmulatedPc::FailClockReads(int count) { impl_->firmware.FailClockReads(count); }
void EmulatedPc::SetDaylightSaving(bool on) {
    // The time so far has to run under the old setting before the bit changes; the other bits of
    // the status register are kept.
    impl_->SyncChip();
    RtcChip& chip = impl_->firmware.Chip();
    uint8_t statusB = chip.Read(rtc_register::StatusB);
    chip.Write(rtc_register::StatusB, uint8_t(on ? statusB | DaylightSavingBit : statusB & ~DaylightSavingBit));
}
void EmulatedPc::AdvanceTime(double seconds) {
    if (seconds > 0) impl_->Advance(int64_t(std::llround(seconds * NanosPerSecond)));
}
double EmulatedPc::ElapsedSeconds() const { return double(impl_->Now()) / NanosPerSecond; }

std::vector<uint8_t> EmulatedPc::ReadMemory(uint32_t linear, size_t length) const {
    // A range past the end of memory gives an empty result, and one that crosses the end a shorter
    // one than asked for.
    if (linear >= MemoryBytes) return {};
    length = std::min<size_t>(length, MemoryBytes - linear);
    return {impl_->memory.begin() + linear, impl_->memory.begin() + linear + length};
}
void EmulatedPc::WriteMemory(uint32_t linear, const std::vector<uint8_t>& bytes) {
    impl_->Write(linear, bytes.data(), bytes.size());
}
firmware::BiosRegs EmulatedPc::Registers() const { return impl_->cpu.ReadBiosRegs(); }
uint16_t EmulatedPc::CodeSegment() const { return impl_->cpu.Read(Reg16::Cs); }
uint16_t EmulatedPc::InstructionPointer() const { return impl_->cpu.Read(Reg16::Ip); }
const Events& EmulatedPc::events() const { return impl_->events; }

void EmulatedPc::OnInterrupt(std::function<void(uint8_t, const firmware::BiosRegs&)> observer) {
    // Replaces the earlier observer; an empty function turns observing off. It hears of calls that
    // reach the firmware, not of those delivered to the program's own handlers.
    impl_->observer = std::move(observer);
}

}  // namespace pc
