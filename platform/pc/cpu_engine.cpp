// The unicorn engine as the 386: its hooks, the care its translation buffer needs, and a landing
// for the aborts it raises on code it cannot translate.
#include "platform/pc/cpu_engine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <stdexcept>

namespace pc {

namespace {

constexpr uint64_t NeverReached = 0xFFFFFFFFull;

namespace opcode {
constexpr uint8_t Int = 0xCD;   // INT n
constexpr uint8_t Int3 = 0xCC;  // the one-byte breakpoint
constexpr uint8_t Into = 0xCE;  // INT 4 on overflow
constexpr uint8_t Hlt = 0xF4;
}  // namespace opcode

constexpr uint8_t BreakpointVector = 3;
constexpr uint8_t OverflowVector = 4;

// The engine keeps its translations in one buffer of 1 GiB and crashes when that buffer fills
// while it runs (code that keeps storing into itself gets there within a few machine seconds).
// What each translation may take is counted here, and the buffer is flushed between two blocks
// long before it is full: at most 64 KiB of host code a block (the engine's own limit), taken
// here as 2 KiB an instruction, and its bookkeeping.
int64_t TranslationCost(const uc_tb& block) {
    return std::min<int64_t>(int64_t(block.icount) * 2048, 65536) + 1024;
}

// The engine aborts the process on a few instructions it cannot translate (a far call or jump
// through a register operand). While it runs, that abort lands back in Run, which reports the
// engine failed and never enters it again; elsewhere an abort goes on to whatever handled it before.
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

void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

int EngineId(Reg16 reg) {
    switch (reg) {
        case Reg16::Cs: return UC_X86_REG_CS;
        case Reg16::Ds: return UC_X86_REG_DS;
        case Reg16::Es: return UC_X86_REG_ES;
        case Reg16::Ss: return UC_X86_REG_SS;
        case Reg16::Fs: return UC_X86_REG_FS;
        case Reg16::Gs: return UC_X86_REG_GS;
        case Reg16::Sp: return UC_X86_REG_SP;
        case Reg16::Ip: return UC_X86_REG_IP;
        case Reg16::Flags: return UC_X86_REG_EFLAGS;
    }
    return UC_X86_REG_INVALID;
}

uint32_t Read32(uc_engine* uc, int id) {
    uint64_t value = 0;
    uc_reg_read(uc, id, &value);
    return uint32_t(value);
}

void Write32(uc_engine* uc, int id, uint32_t value) {
    uint64_t v = value;
    uc_reg_write(uc, id, &v);
}

}  // namespace

CpuEngine::CpuEngine(uint8_t* memory, uint32_t size, CpuListener& listener) : memory_(memory), listener_(listener) {
    LandEngineAborts();
    Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    try {
        Check(uc_mem_map_ptr(uc_, 0, size, UC_PROT_ALL, memory), "uc_mem_map_ptr");
        uc_hook hook;
        Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterruptHook), this, 1, 0),
              "interrupt hook");
        Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlockHook), this, 1, 0), "block hook");
        Check(uc_hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&OnTranslationHook), this, 1, 0),
              "translation hook");
    } catch (...) {
        uc_close(uc_);
        throw;
    }
}

CpuEngine::~CpuEngine() {
    if (uc_) uc_close(uc_);
}

void CpuEngine::Watch(uint32_t address) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnWatchHook), this, address, address),
          "watch hook");
}

// ---- hooks ----------------------------------------------------------------------------------
void CpuEngine::OnBlockHook(uc_engine*, uint64_t address, uint32_t size, void* user) {
    static_cast<CpuEngine*>(user)->listener_.BeforeBlock(uint32_t(address), size);
}

void CpuEngine::OnInterruptHook(uc_engine*, uint32_t number, void* user) {
    static_cast<CpuEngine*>(user)->listener_.OnInterrupt(uint8_t(number));
}

void CpuEngine::OnWatchHook(uc_engine*, uint64_t address, uint32_t, void* user) {
    static_cast<CpuEngine*>(user)->listener_.AtWatchedAddress(uint32_t(address));
}

void CpuEngine::OnTranslationHook(uc_engine*, uc_tb* block, uc_tb*, void* user) {
    static_cast<CpuEngine*>(user)->translationsUsed_ += TranslationCost(*block);
}

// ---- running --------------------------------------------------------------------------------
EngineEnd CpuEngine::Run() {
    int err = EmulateWithAbortLanding();
    if (err != UC_ERR_OK) {
        failure_ = broken_ ? "the engine cannot translate the code" : uc_strerror(uc_err(err));
        return EngineEnd::Failed;
    }
    bool betweenBlocks = blockStopAddress_.has_value();
    if (blockStopAddress_) {
        // A stop before a block leaves the engine's own IP not to be trusted: the block's start is.
        Write32(uc_, UC_X86_REG_EIP, *blockStopAddress_ - (uint32_t(Read(Reg16::Cs)) << 4));
        blockStopAddress_.reset();
    }
    TidyTranslations();
    return betweenBlocks ? EngineEnd::StoppedBetweenBlocks : EngineEnd::Stopped;
}

int CpuEngine::EmulateWithAbortLanding() {
    if (broken_) return UC_ERR_EXCEPTION;
    sigjmp_buf landing;
    if (sigsetjmp(landing, 0) != 0) {
        engineAbortLanding = nullptr;
        broken_ = true;
        return UC_ERR_EXCEPTION;
    }
    engineAbortLanding = &landing;
    uc_err err = uc_emu_start(uc_, CodeAddress(), NeverReached, 0, 0);
    engineAbortLanding = nullptr;
    return err;
}

void CpuEngine::Stop() { uc_emu_stop(uc_); }

void CpuEngine::StopBeforeBlock(uint32_t address) {
    blockStopAddress_ = address;
    uc_emu_stop(uc_);
}

void CpuEngine::ForgetTranslations(uint32_t begin, uint32_t end) {
    forgetBegin_ = forgetPending_ ? std::min(forgetBegin_, begin) : begin;
    forgetEnd_ = forgetPending_ ? std::max(forgetEnd_, end) : end;
    forgetPending_ = true;
}

// Between two blocks, with the engine stopped.
void CpuEngine::TidyTranslations() {
    if (forgetPending_) {
        uc_ctl_remove_cache(uc_, forgetBegin_, forgetEnd_);
        forgetPending_ = false;
    }
    if (translationsUsed_ >= TranslationBudget) {
        uc_ctl_flush_tlb(uc_);  // despite its name, UC_CTL_TB_FLUSH: every translation
        translationsUsed_ = 0;
    }
}

void CpuEngine::WriteMemory(uint32_t linear, const uint8_t* bytes, size_t length) {
    uc_mem_write(uc_, linear, bytes, length);
}

// ---- registers ------------------------------------------------------------------------------
uint16_t CpuEngine::Read(Reg16 reg) const { return uint16_t(Read32(uc_, EngineId(reg))); }
void CpuEngine::Write(Reg16 reg, uint16_t value) { Write32(uc_, EngineId(reg), value); }

// The engine lets the instruction pointer run on past FFFFh (a 386 would fault there): a stop
// and a restart keep all of it, so that a Run cut into slices goes on where it was.
uint32_t CpuEngine::Eip() const { return Read32(uc_, UC_X86_REG_EIP); }
uint32_t CpuEngine::CodeAddress() const { return (uint32_t(Read(Reg16::Cs)) << 4) + Eip(); }

void CpuEngine::ClearRegisters() {
    for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                   UC_X86_REG_EBP})
        Write32(uc_, id, 0);
    for (Reg16 segment : {Reg16::Ds, Reg16::Es, Reg16::Ss, Reg16::Fs, Reg16::Gs, Reg16::Cs}) Write(segment, 0);
}

firmware::BiosRegs CpuEngine::ReadBiosRegs() const {
    firmware::BiosRegs r{};
    r.eax = Read32(uc_, UC_X86_REG_EAX);
    r.ebx = Read32(uc_, UC_X86_REG_EBX);
    r.ecx = Read32(uc_, UC_X86_REG_ECX);
    r.edx = Read32(uc_, UC_X86_REG_EDX);
    r.esi = Read32(uc_, UC_X86_REG_ESI);
    r.edi = Read32(uc_, UC_X86_REG_EDI);
    r.ebp = Read32(uc_, UC_X86_REG_EBP);
    r.eflags = Read32(uc_, UC_X86_REG_EFLAGS);
    r.ds = Read(Reg16::Ds);
    r.es = Read(Reg16::Es);
    return r;
}

void CpuEngine::WriteBiosRegs(const firmware::BiosRegs& r) {
    Write32(uc_, UC_X86_REG_EAX, r.eax);
    Write32(uc_, UC_X86_REG_EBX, r.ebx);
    Write32(uc_, UC_X86_REG_ECX, r.ecx);
    Write32(uc_, UC_X86_REG_EDX, r.edx);
    Write32(uc_, UC_X86_REG_ESI, r.esi);
    Write32(uc_, UC_X86_REG_EDI, r.edi);
    Write32(uc_, UC_X86_REG_EBP, r.ebp);
    Write32(uc_, UC_X86_REG_EFLAGS, r.eflags);
    Write(Reg16::Ds, r.ds);
    Write(Reg16::Es, r.es);
}

// ---- instructions ---------------------------------------------------------------------------
// The engine reports INT n, INT3, INTO and the processor's own exceptions alike, with IP past
// the instruction that raised it; the bytes before IP tell them apart.
std::optional<uint16_t> CpuEngine::InterruptInstructionIp(uint8_t number) const {
    uint16_t cs = Read(Reg16::Cs), ip = Read(Reg16::Ip);
    uint32_t here = (uint32_t(cs) << 4) + ip;
    if (ip >= 2 && memory_[here - 2] == opcode::Int && memory_[here - 1] == number) return uint16_t(ip - 2);
    if (ip >= 1 && ((number == BreakpointVector && memory_[here - 1] == opcode::Int3) ||
                    (number == OverflowVector && memory_[here - 1] == opcode::Into)))
        return uint16_t(ip - 1);
    return std::nullopt;
}

bool CpuEngine::BackUpOntoHalt() {
    uint16_t ip = Read(Reg16::Ip);
    uint32_t here = (uint32_t(Read(Reg16::Cs)) << 4) + ip;
    if (here == 0 || memory_[here - 1] != opcode::Hlt) return false;
    Write(Reg16::Ip, uint16_t(ip - 1));
    return true;
}

}  // namespace pc
