// The one door to the firmware: a software interrupt with a register record, and the two ways out.
#pragma once

#include <stdint.h>

#include "platform/firmware/bios_regs.h"

namespace biostest {

// Zeroed record with the data segments of the program and carry set, so that a service
// which does nothing reads as a failure.
void initregs(firmware::BiosRegs& regs);

// Issues INT vector with the registers of in and stores what the firmware left in out.
// The interrupt flag stays as it is.
void intcall(uint8_t vector, const firmware::BiosRegs& in, firmware::BiosRegs& out) asm("bt_intcall");

// Sets the warm-boot flag and jumps to the reset entry.
[[noreturn]] void ResetWithWarmBootFlag() asm("bt_reset_with_warm_boot_flag");

// Puts back the stack and registers that the loader called with and returns to it.
[[noreturn]] void ReturnToLoader() asm("bt_return_to_loader");

}  // namespace biostest
