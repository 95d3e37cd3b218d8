// The one door to the firmware: a software interrupt with a register record, and the two ways out.
#pragma once

#include <stdint.h>

#include "platform/firmware/bios_regs.h"

namespace biostest {

// Zeroed record with the data segments of the program and carry set, so that a service
// which does nothing reads as a failure.
void initregs(firmware::BiosRegs& regs);

// The INT instruction of one vector, never patched: one stub for each vector the program uses.
template <uint8_t Vector>
[[gnu::naked]] void InterruptStub() {
    asm volatile("int %0\n\tretl" : : "i"(Vector));
}

// Loads the registers of in, calls stub and stores the registers it returns with in out,
// unless out is null. The interrupt flag stays as it is.
void CallWithRegisters(void (*stub)(), const firmware::BiosRegs& in, firmware::BiosRegs* out) asm("bt_intcall");

// Issues INT Vector with the registers of in and stores what the firmware left in out.
template <uint8_t Vector>
[[gnu::always_inline]] inline void intcall(const firmware::BiosRegs& in, firmware::BiosRegs& out) {
    CallWithRegisters(InterruptStub<Vector>, in, &out);
}

// The same for a service whose answer the program does not read.
template <uint8_t Vector>
[[gnu::always_inline]] inline void intcall(const firmware::BiosRegs& in) {
    CallWithRegisters(InterruptStub<Vector>, in, nullptr);
}

// Sets the warm-boot flag and jumps to the reset entry.
[[noreturn]] void ResetWithWarmBootFlag() asm("bt_reset_with_warm_boot_flag");

// Puts back the stack and registers that the loader called with and returns to it.
[[noreturn]] void ReturnToLoader() asm("bt_return_to_loader");

}  // namespace biostest
