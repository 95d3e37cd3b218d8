// The emulated PC: unicorn as the 386 in real mode, machine time, and the run loop that
// hands every software interrupt to the firmware model.
#include "platform/pc/emulated_pc.h"

#include <unicorn/unicorn.h>

#include <csetjmp>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/pc/clock_model.h"
#include "platform/pc/firmware_model.h"
#include "platform/pc/keyboard_keys.h"

namespace pc {

namespace map = firmware_map;
using firmware::BiosRegs;

namespace {

constexpr uint32_t MemoryBytes = 0x110000;  // 1 MiB and the 64 KiB above it that FFFF:xxxx reaches
constexpr uint64_t NeverReached = 0xFFFFFFFFull;
constexpr uint32_t VideoMemoryStart = 0xA0000;
constexpr uint32_t VideoMemoryEnd = 0xC0000;
// A 386 of a few MIPS: about 4 million instructions a second, about 3 bytes an instruction.
constexpr int64_t NanosPerInstruction = 250;
constexpr int64_t BytesPerInstruction = 3;

// The engine keeps its translations in one buffer of 1 GiB and crashes when that buffer fills
// while it runs (code that keeps storing into itself gets there within a few machine seconds).
// What each translation may take is counted here, and the buffer is flushed between two blocks
// long before it is full: at most 64 KiB of host code a block (the engine's own limit), taken
// here as 2 KiB an instruction, and its bookkeeping.
constexpr int64_t TranslationBudget = int64_t(512) << 20;
int64_t TranslationCost(const uc_tb& block) {
    return std::min<int64_t>(int64_t(block.icount) * 2048, 65536) + 1024;
}

// The boot sector's 4 KiB page; the stack below 7C00h shares it.
constexpr uint64_t PageBits = 12;
constexpr uint64_t BootPage = map::BootSectorAddress >> PageBits;
constexpr uint32_t FirmwareCodeStart = uint32_t(map::BiosSegment) << 4;

enum class Pending { None, PowerOn, Reset, Boot, NoBootDevice };

// The engine aborts the process on a few instructions it cannot translate (a far call or jump
// through a register operand). While it runs, that abort lands back in the run loop, which ends
// the machine with a processor fault and never enters that engine again; elsewhere an abort
// goes on to whatever handled it before.
thread_local sigjmp_buf* engineAbortLanding = nullptr;
struct sigaction abortBefore;

void OnAbort(int signal) {
    if (engineAbortLanding) siglongjmp(*engineAbortLanding, 1);
    ::sigaction(SIGABRT, &abortBefore, nullptr);
    std::raise(signal);
}

void LandEngineAborts() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnAbort;
        action.sa_flags = SA_NODEFER;  // the landing leaves SIGABRT unblocked
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGABRT, &action, &abortBefore) == 0;
    }();
    (void)installed;
}

RtcRegisters ToRegisters(const DateTime& t) {
    return {BinaryToBcd(t.year / 100 % 100), BinaryToBcd(t.year % 100), BinaryToBcd(t.month), BinaryToBcd(t.day),
            BinaryToBcd(t.hour),             BinaryToBcd(t.minute),     BinaryToBcd(t.second)};
}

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

struct EmulatedPc::Impl final : MachineDoor {
    Impl(EmulatedPc& owner, const PcConfig& config)
        : owner(owner), config(config), memory(MemoryBytes, 0), firmware(*this, drives, ClockModelOrThrow(config.clockModel), events) {
        if (!config.driveA.empty()) drives.Attach(0, std::make_unique<disk::DisketteDrive>(config.driveA));
        if (!config.driveB.empty()) drives.Attach(1, std::make_unique<disk::DisketteDrive>(config.driveB));
        firmware.Chip().SetRegisters(ToRegisters(config.clockStart));
        wallStart = std::chrono::steady_clock::now();
        LandEngineAborts();
        OpenEngine();
    }
    ~Impl() override {
        if (uc) uc_close(uc);
    }

    void OpenEngine() {
        Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "uc_open");
        Check(uc_mem_map_ptr(uc, 0, MemoryBytes, UC_PROT_ALL, memory.data()), "uc_mem_map_ptr");
        uc_hook hook;
        Check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::OnInterruptHook), this, 1, 0),
              "interrupt hook");
        Check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Impl::OnBlockHook), this, 1, 0),
              "block hook");
        Check(uc_hook_add(uc, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&Impl::OnTranslationHook), this,
                          1, 0),
              "translation hook");
        uint64_t reset = map::Linear(firmware::ResetSegment, firmware::ResetOffset);
        Check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::OnResetHook), this, reset, reset),
              "reset hook");
        uint64_t post = map::Linear(map::BiosSegment, map::PostEntryOffset);
        Check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::OnResetHook), this, post, post),
              "reset hook");
    }

    static void Check(uc_err err, const char* what) {
        if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
    }

    // ---- machine time -------------------------------------------------------------------
    int64_t Now() const override {
        if (VirtualTime()) return virtualNow;
        auto wall = std::chrono::steady_clock::now() - wallStart;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() + realOffset;
    }
    bool VirtualTime() const override { return config.timeMode == TimeMode::Virtual; }
    void SyncChip() {
        int64_t now = Now();
        if (now > chipTime) firmware.Chip().Advance(now - chipTime);
        chipTime = std::max(chipTime, now);
    }
    void Spend(int64_t nanos) override {
        if (nanos > 0 && VirtualTime()) virtualNow += nanos;
        SyncChip();
    }
    // Inside a firmware call only the Run's own limit bounds a wait; the program is not silent then.
    void FastForward(int64_t nanos) override { SkipUpTo(deadline, nanos); }
    void SkipUpTo(int64_t limit, int64_t nanos) {
        int64_t room = limit - Now();
        Spend(nanos < 0 ? room : std::min(nanos, room));
    }
    void Advance(int64_t nanos) {
        if (VirtualTime())
            virtualNow += nanos;
        else
            realOffset += nanos;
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
        if (linear >= MemoryBytes) return;
        length = std::min<size_t>(length, MemoryBytes - linear);
        auto within = [&](uint32_t begin, uint32_t end) { return linear >= begin && linear + length <= end; };
        if (within(map::DataArea, map::DataArea + map::DataAreaSize) || within(VideoMemoryStart, VideoMemoryEnd))
            std::memcpy(memory.data() + linear, bytes, length);
        else
            uc_mem_write(uc, linear, bytes, length);
    }

    // ---- requests from the firmware ------------------------------------------------------
    void RequestBootstrap() override { pending = Pending::Boot; }
    void WaitForKey() override {
        repeatInterrupt = true;
        stop = StopReason::KeyWait;
    }
    void RepeatInterrupt() override {
        repeatInterrupt = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a person types slowly
    }

    // ---- registers ----------------------------------------------------------------------
    uint16_t Reg16(int id) const {
        uint64_t value = 0;
        uc_reg_read(uc, id, &value);
        return uint16_t(value);
    }
    // The engine lets the instruction pointer run on past FFFFh (a 386 would fault there): a
    // stop and a restart keep all of it, so that a Run cut into slices goes on where it was.
    uint32_t Eip() const {
        uint64_t value = 0;
        uc_reg_read(uc, UC_X86_REG_EIP, &value);
        return uint32_t(value);
    }
    uint32_t CodeAddress() const { return (uint32_t(Reg16(UC_X86_REG_CS)) << 4) + Eip(); }
    void SetReg16(int id, uint16_t value) {
        uint64_t v = value;
        uc_reg_write(uc, id, &v);
    }
    BiosRegs ReadBiosRegs() const {
        BiosRegs r{};
        auto read32 = [&](int id) {
            uint64_t v = 0;
            uc_reg_read(uc, id, &v);
            return uint32_t(v);
        };
        r.eax = read32(UC_X86_REG_EAX);
        r.ebx = read32(UC_X86_REG_EBX);
        r.ecx = read32(UC_X86_REG_ECX);
        r.edx = read32(UC_X86_REG_EDX);
        r.esi = read32(UC_X86_REG_ESI);
        r.edi = read32(UC_X86_REG_EDI);
        r.ebp = read32(UC_X86_REG_EBP);
        r.eflags = read32(UC_X86_REG_EFLAGS);
        r.ds = Reg16(UC_X86_REG_DS);
        r.es = Reg16(UC_X86_REG_ES);
        return r;
    }
    void WriteBiosRegs(const BiosRegs& r) {
        auto write32 = [&](int id, uint32_t value) {
            uint64_t v = value;
            uc_reg_write(uc, id, &v);
        };
        write32(UC_X86_REG_EAX, r.eax);
        write32(UC_X86_REG_EBX, r.ebx);
        write32(UC_X86_REG_ECX, r.ecx);
        write32(UC_X86_REG_EDX, r.edx);
        write32(UC_X86_REG_ESI, r.esi);
        write32(UC_X86_REG_EDI, r.edi);
        write32(UC_X86_REG_EBP, r.ebp);
        write32(UC_X86_REG_EFLAGS, r.eflags);
        SetReg16(UC_X86_REG_DS, r.ds);
        SetReg16(UC_X86_REG_ES, r.es);
    }
    uint16_t Word(uint32_t linear) const { return uint16_t(memory[linear] | memory[linear + 1] << 8); }

    // ---- hooks --------------------------------------------------------------------------
    static void OnBlockHook(uc_engine*, uint64_t address, uint32_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->bootPageTranslated && address >> PageBits != BootPage && address < FirmwareCodeStart) {
            self->bootPageTranslated = false;
            self->dropBootPage = true;
        }
        if ((self->dropBootPage || self->translationsUsed >= TranslationBudget) && !self->stop) {
            self->blockStopAddress = address;
            uc_emu_stop(self->uc);
            return;
        }
        bool late;
        if (self->VirtualTime()) {
            int64_t instructions = std::max<int64_t>(1, size / BytesPerInstruction);
            late = self->virtualNow >= self->stopTime;
            if (!late) self->virtualNow += instructions * NanosPerInstruction;
        } else {
            late = ++self->blocksSinceWallCheck >= 4096 && self->Now() >= self->stopTime;
            if (self->blocksSinceWallCheck >= 4096) self->blocksSinceWallCheck = 0;
        }
        if (late && !self->stop) {
            // A stop from here does not run this block; the engine's own IP then is not
            // to be trusted, so the Run resumes at the block's start.
            self->blockStopAddress = address;
            self->StopWith(self->TimeStop());
        }
    }

    static void OnTranslationHook(uc_engine*, uc_tb* block, uc_tb*, void* user) {
        static_cast<Impl*>(user)->translationsUsed += TranslationCost(*block);
    }

    // Between two blocks, with the engine stopped: the translations it should not keep.
    // Once the boot sector has passed control on, its translations go, so that stores to the
    // stack in its page no longer take the engine's slow path for stores into code.
    void TidyTranslations() {
        if (dropBootPage) {
            uc_ctl_remove_cache(uc, BootPage << PageBits, (BootPage + 1) << PageBits);
            dropBootPage = false;
        }
        if (translationsUsed >= TranslationBudget) {
            uc_ctl_flush_tlb(uc);  // despite its name, UC_CTL_TB_FLUSH: every translation
            translationsUsed = 0;
        }
    }

    static void OnResetHook(uc_engine* engine, uint64_t address, uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->pending == Pending::Reset) return;
        if (address == map::Linear(firmware::ResetSegment, firmware::ResetOffset)) ++self->events.resets;
        self->pending = Pending::Reset;
        uc_emu_stop(engine);
    }

    static void OnInterruptHook(uc_engine* engine, uint32_t number, void* user) {
        static_cast<Impl*>(user)->Interrupt(uint8_t(number));
        (void)engine;
    }

    void Interrupt(uint8_t number) {
        uint16_t cs = Reg16(UC_X86_REG_CS), ip = Reg16(UC_X86_REG_IP);
        uint32_t here = map::Linear(cs, ip);
        uint16_t instructionIp;
        if (ip >= 2 && memory[here - 2] == 0xCD && memory[here - 1] == number)
            instructionIp = uint16_t(ip - 2);
        else if (ip >= 1 && ((number == 3 && memory[here - 1] == 0xCC) || (number == 4 && memory[here - 1] == 0xCE)))
            instructionIp = uint16_t(ip - 1);
        else {
            char text[96];
            std::snprintf(text, sizeof text, "processor exception %u at %04X:%04X", unsigned(number), cs, ip);
            error = text;
            return StopWith(StopReason::CpuFault);
        }
        uint16_t stubOffset = uint16_t(map::StubsOffset + number * map::StubSize);
        bool ownStub = cs == map::BiosSegment && instructionIp == stubOffset;
        if (!ownStub && (Word(number * 4u) != stubOffset || Word(number * 4u + 2) != map::BiosSegment))
            return DeliverToProgram(number, cs, ip);

        SyncChip();
        BiosRegs r = ReadBiosRegs();
        if (observer) observer(number, r);
        repeatInterrupt = false;
        firmware.Dispatch(number, r);
        WriteBiosRegs(r);
        if (repeatInterrupt) SetReg16(UC_X86_REG_IP, instructionIp);
        HeardFromProgram();
        if (!stop && limits && limits->until && limits->until(owner)) stop = StopReason::Condition;
        if (!stop && Now() >= deadline) stop = StopReason::TimeLimit;
        if (stop || pending != Pending::None) uc_emu_stop(uc);
    }

    // The program has put its own handler into the vector: the processor goes there.
    void DeliverToProgram(uint8_t number, uint16_t cs, uint16_t ip) {
        uint16_t sp = Reg16(UC_X86_REG_SP), ss = Reg16(UC_X86_REG_SS);
        uint16_t flags = Reg16(UC_X86_REG_EFLAGS);
        uint16_t frame[3] = {ip, cs, flags};
        for (int i = 2; i >= 0; --i) {
            sp = uint16_t(sp - 2);
            uint8_t bytes[2] = {uint8_t(frame[i]), uint8_t(frame[i] >> 8)};
            Write(map::Linear(ss, sp), bytes, 2);
        }
        SetReg16(UC_X86_REG_SP, sp);
        SetReg16(UC_X86_REG_EFLAGS, uint16_t(flags & ~0x0300));  // IF and TF off
        SetReg16(UC_X86_REG_CS, Word(number * 4u + 2));
        SetReg16(UC_X86_REG_IP, Word(number * 4u));
    }

    void StopWith(StopReason reason) {
        if (!stop) stop = reason;
        uc_emu_stop(uc);
    }

    // ---- start-up -----------------------------------------------------------------------
    void ResetProcessor() {
        for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                       UC_X86_REG_EDI, UC_X86_REG_EBP}) {
            uint64_t zero = 0;
            uc_reg_write(uc, id, &zero);
        }
        for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS, UC_X86_REG_CS})
            SetReg16(id, 0);
        SetReg16(UC_X86_REG_SP, map::BootSectorAddress);
        SetReg16(UC_X86_REG_EFLAGS, 0x0202);
    }

    // Power-on, reset and bootstrap, as far as they go; the stop reason if the Run ends here.
    std::optional<StopReason> StartPending(const RunLimits& runLimits) {
        while (pending != Pending::None) {
            switch (pending) {
                case Pending::PowerOn:
                case Pending::Reset:
                    SyncChip();
                    firmware.PowerOnSelfTest();
                    pending = Pending::Boot;
                    break;
                case Pending::NoBootDevice:
                case Pending::Boot:
                    SyncChip();
                    if (!firmware.LoadBootSector()) {
                        pending = Pending::NoBootDevice;
                        return StopReason::NoBootDevice;
                    }
                    ResetProcessor();
                    SetReg16(UC_X86_REG_IP, map::BootSectorAddress);
                    bootPageTranslated = true;
                    pending = Pending::None;
                    ++events.boots;
                    HeardFromProgram();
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
        if (hangNanos > 0) stopTime = std::min(stopTime, lastFirmwareCall + hangNanos);
    }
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
        deadline = Now() + int64_t(std::min(runLimits.maxSeconds, 1e9) * NanosPerSecond);
        hangNanos = int64_t(std::min(runLimits.hangSeconds, 1e9) * NanosPerSecond);
        UpdateStopTime();
        StopReason reason = RunUntilStop(runLimits);
        limits = nullptr;
        return reason;
    }

    uc_err EmulateUntilStop() {
        if (engineAborted) return UC_ERR_EXCEPTION;
        sigjmp_buf landing;
        if (sigsetjmp(landing, 0) != 0) {
            engineAbortLanding = nullptr;
            engineAborted = true;
            return UC_ERR_EXCEPTION;
        }
        engineAbortLanding = &landing;
        uc_err err = uc_emu_start(uc, CodeAddress(), NeverReached, 0, 0);
        engineAbortLanding = nullptr;
        return err;
    }

    StopReason RunUntilStop(const RunLimits& runLimits) {
        if (engineAborted) return StopReason::CpuFault;
        for (;;) {
            stop.reset();
            if (auto ended = StartPending(runLimits)) return *ended;
            if (Now() >= stopTime) return TimeStop();
            uc_err err = EmulateUntilStop();
            if (err != UC_ERR_OK) {
                char where[32];
                std::snprintf(where, sizeof where, " at %04X:%04X", Reg16(UC_X86_REG_CS), Reg16(UC_X86_REG_IP));
                error = (engineAborted ? std::string("the engine cannot translate the code") : uc_strerror(err)) + where;
                return StopReason::CpuFault;
            }
            bool stoppedBetweenBlocks = blockStopAddress.has_value();
            if (blockStopAddress) {
                uint64_t eip = *blockStopAddress - (uint32_t(Reg16(UC_X86_REG_CS)) << 4);
                uc_reg_write(uc, UC_X86_REG_EIP, &eip);
                blockStopAddress.reset();
            }
            TidyTranslations();
            if (stop) return *stop;
            if (pending != Pending::None || stoppedBetweenBlocks) continue;
            // The engine ended by itself: the processor halted with no interrupt ever to come.
            uint32_t here = map::Linear(Reg16(UC_X86_REG_CS), Reg16(UC_X86_REG_IP));
            if (here > 0 && memory[here - 1] == 0xF4) {
                SetReg16(UC_X86_REG_IP, uint16_t(Reg16(UC_X86_REG_IP) - 1));
                if (!VirtualTime()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                SkipUpTo(stopTime, -1);
                if (Now() >= stopTime) return TimeStop();
            }
        }
    }

    EmulatedPc& owner;
    PcConfig config;
    std::vector<uint8_t> memory;
    disk::DriveBay drives;
    Events events;
    FirmwareModel firmware;
    uc_engine* uc = nullptr;

    int64_t virtualNow = 0;
    int64_t realOffset = 0;
    int64_t chipTime = 0;
    std::chrono::steady_clock::time_point wallStart;
    int blocksSinceWallCheck = 0;

    Pending pending = Pending::PowerOn;
    std::optional<StopReason> stop;
    bool repeatInterrupt = false;
    std::optional<uint64_t> blockStopAddress;
    bool engineAborted = false;  // it aborted inside a translation; its state is not to be trusted
    int64_t translationsUsed = 0;     // TranslationCost of every translation since the last flush
    bool bootPageTranslated = false;  // a boot sector started and has not yet passed control on
    bool dropBootPage = false;
    const RunLimits* limits = nullptr;
    int64_t deadline = 0;         // the Run's time limit
    int64_t hangNanos = 0;        // RunLimits::hangSeconds; 0: never
    int64_t lastFirmwareCall = 0;  // machine time of the last firmware call or boot
    int64_t stopTime = 0;         // the earlier of the deadline and the end of the allowed silence
    int bootsThisRun = 0;
    std::string error;
    std::function<void(uint8_t, const BiosRegs&)> observer;
};

EmulatedPc::EmulatedPc(const PcConfig& config) : impl_(std::make_unique<Impl>(*this, config)) {}
EmulatedPc::~EmulatedPc() = default;

void EmulatedPc::AttachDrive(int number, std::unique_ptr<disk::DisketteDrive> drive) {
    impl_->drives.Attach(number, std::move(drive));
}

StopReason EmulatedPc::Run(const RunLimits& limits) { return impl_->Run(limits); }
const std::string& EmulatedPc::LastError() const { return impl_->error; }

void EmulatedPc::TypeText(const std::string& text) {
    for (char c : text) {
        uint8_t character = c == '\n' ? '\r' : uint8_t(c);
        PressKey(character, ScanCodeOf(character));
    }
}
void EmulatedPc::PressKey(uint8_t character, uint8_t scanCode) {
    impl_->firmware.Keys().push_back({character, scanCode, 0, -1});
}
void EmulatedPc::PauseBeforeNextKey(double seconds) {
    if (seconds > 0) impl_->firmware.Keys().push_back({0, 0, int64_t(seconds * NanosPerSecond), -1});
}
size_t EmulatedPc::PendingKeys() const {
    size_t count = 0;
    for (const QueuedKey& key : impl_->firmware.Keys()) count += key.pauseNanos == 0;
    return count;
}

Cell EmulatedPc::CellAt(int row, int column) const { return impl_->firmware.CellAt(row, column); }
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
    impl_->SyncChip();
    RtcRegisters r = impl_->firmware.Chip().Registers();
    return {BcdToBinary(r.century) * 100 + BcdToBinary(r.year), BcdToBinary(r.month), BcdToBinary(r.day),
            BcdToBinary(r.hours), BcdToBinary(r.minutes), BcdToBinary(r.seconds)};
}
void EmulatedPc::SetClock(const DateTime& moment) {
    impl_->SyncChip();
    impl_->firmware.Chip().SetRegisters(ToRegisters(moment));
    impl_->firmware.ForgetRepeatedReads();
}
void EmulatedPc::SetClockRegisters(uint8_t century, uint8_t year, uint8_t month, uint8_t day, uint8_t hours,
                                   uint8_t minutes, uint8_t seconds) {
    impl_->SyncChip();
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
    if (linear >= MemoryBytes) return {};
    length = std::min<size_t>(length, MemoryBytes - linear);
    return {impl_->memory.begin() + linear, impl_->memory.begin() + linear + length};
}
void EmulatedPc::WriteMemory(uint32_t linear, const std::vector<uint8_t>& bytes) {
    impl_->Write(linear, bytes.data(), bytes.size());
}
firmware::BiosRegs EmulatedPc::Registers() const { return impl_->ReadBiosRegs(); }
uint16_t EmulatedPc::CodeSegment() const { return impl_->Reg16(UC_X86_REG_CS); }
uint16_t EmulatedPc::InstructionPointer() const { return impl_->Reg16(UC_X86_REG_IP); }
const Events& EmulatedPc::events() const { return impl_->events; }

void EmulatedPc::OnInterrupt(std::function<void(uint8_t, const firmware::BiosRegs&)> observer) {
    impl_->observer = std::move(observer);
}

}  // namespace pc
