// The processor of the emulated PC: the unicorn engine as a 386 in real mode over the machine's
// memory. Only this unit knows the engine; the machine above it hears of blocks, interrupts and
// watched addresses through a listener and decides what they mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/firmware/bios_regs.h"

struct uc_struct;  // the engine's own handle
struct uc_tb;      // and its record of a translation

namespace pc {

// Bits of the flags register.
namespace cpu_flag {
constexpr uint16_t AlwaysOne = 0x0002;  // bit 1 reads as one on every x86
constexpr uint16_t Trap = 0x0100;
constexpr uint16_t Interrupt = 0x0200;
}  // namespace cpu_flag

enum class Reg16 { Cs, Ds, Es, Ss, Fs, Gs, Sp, Ip, Flags };

// What the processor tells the machine while it runs; every call comes from inside Run.
class CpuListener {
public:
    virtual ~CpuListener() = default;
    // Before each block of code, with the block's linear address and its size in bytes.
    virtual void BeforeBlock(uint32_t address, uint32_t size) = 0;
    // A software interrupt or a processor exception; see InterruptInstructionIp.
    virtual void OnInterrupt(uint8_t number) = 0;
    // The processor is about to run the instruction at a watched address.
    virtual void AtWatchedAddress(uint32_t address) = 0;
};

enum class EngineEnd {
    Stopped,               // asked to stop, or the processor halted
    StoppedBetweenBlocks,  // by StopBeforeBlock: the processor stands at that block's start
    Failed,                // FailureText() says why
};

class CpuEngine {
public:
    // memory (size bytes) stays the machine's; the engine runs on it in place.
    // Throws std::runtime_error when the engine cannot be set up.
    CpuEngine(uint8_t* memory, uint32_t size, CpuListener& listener);
    ~CpuEngine();
    CpuEngine(const CpuEngine&) = delete;
    CpuEngine& operator=(const CpuEngine&) = delete;

    void Watch(uint32_t address);  // AtWatchedAddress is called there

    // Runs from CS:EIP until a listener call stops it, the processor halts, or it fails.
    EngineEnd Run();
    const std::string& FailureText() const { return failure_; }
    // It aborted inside a translation once; it is never run again.
    bool Broken() const { return broken_; }

    // From a listener call: stop after the current instruction.
    void Stop();
    // From BeforeBlock: stop without running that block; Run ends with the processor at its start.
    void StopBeforeBlock(uint32_t address);
    // Translations of [begin, end) are thrown away when this Run ends.
    void ForgetTranslations(uint32_t begin, uint32_t end);
    // Translations are to be thrown away (ForgetTranslations, or the buffer getting full), which
    // needs the engine stopped: a listener stops before the next block when it can.
    bool WantsTidying() const { return forgetPending_ || translationsUsed_ >= TranslationBudget; }

    // Through the engine, so that code already translated from these bytes is thrown away.
    void WriteMemory(uint32_t linear, const uint8_t* bytes, size_t length);

    uint16_t Read(Reg16 reg) const;
    void Write(Reg16 reg, uint16_t value);
    // All general and segment registers zero; the instruction pointer and the flags as they were.
    void ClearRegisters();
    firmware::BiosRegs ReadBiosRegs() const;
    void WriteBiosRegs(const firmware::BiosRegs& r);

    // After OnInterrupt(number): the IP of the INT instruction that raised it, none when it was
    // the processor's own exception.
    std::optional<uint16_t> InterruptInstructionIp(uint8_t number) const;
    // After Run ended Stopped without a stop asked for: when it was a HLT, sets IP back onto it
    // (so that the processor halts again when run on) and says true.
    bool BackUpOntoHalt();

private:
    // Host code that translations may take before the buffer is flushed; see cpu_engine.cpp.
    static constexpr int64_t TranslationBudget = int64_t(512) << 20;

    static void OnBlockHook(uc_struct*, uint64_t address, uint32_t size, void* user);
    static void OnInterruptHook(uc_struct*, uint32_t number, void* user);
    static void OnWatchHook(uc_struct*, uint64_t address, uint32_t size, void* user);
    static void OnTranslationHook(uc_struct*, uc_tb* block, uc_tb* previous, void* user);
    int EmulateWithAbortLanding();
    void TidyTranslations();
    uint32_t Eip() const;
    uint32_t CodeAddress() const;

    uint8_t* memory_;
    CpuListener& listener_;
    uc_struct* uc_ = nullptr;
    std::optional<uint32_t> blockStopAddress_;
    int64_t translationsUsed_ = 0;  // TranslationCost of every translation since the last flush
    bool forgetPending_ = false;
    uint32_t forgetBegin_ = 0, forgetEnd_ = 0;
    bool broken_ = false;
    std::string failure_;
};

}  // namespace pc
