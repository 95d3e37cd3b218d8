// The one door to the firmware: a software interrupt with the registers it takes, and the two ways out.
#pragma once

#include <stdint.h>

#include "platform/firmware/bios_regs.h"

namespace biostest {

// What a firmware service left in the four general registers and in carry.
struct Registers {
    uint16_t ax, bx, cx, dx;
    bool carry;
};

constexpr uint16_t Pair(uint8_t high, uint8_t low) { return uint16_t(high << 8 | low); }
constexpr uint8_t High(uint16_t value) { return uint8_t(value >> 8); }
constexpr uint8_t Low(uint16_t value) { return uint8_t(value); }

// Carry before the call: set, so that a service which does nothing reads as a failure, or
// clear for the services that report failure by setting it.
enum class CarryBefore : uint8_t { Set = 0xF9, Clear = 0xF8 };  // STC, CLC

// Issues INT Vector with AX, BX, CX and DX (their upper halves zero, as a firmware that compares
// whole registers between two reads expects) and answers with what the firmware left there.
// Everything passes in registers: besides the interrupt's own frame, the only stores are BP's,
// which some firmwares lose, and DI's around the disk services, which answer in ES:DI. The
// firmware may also change the data segments and return with interrupts disabled: the segments
// are put back from SS (the program runs with SS = DS = ES) by way of the saved BP, the
// direction flag cleared and interrupts enabled again, as they always are while the program runs.
template <uint8_t Vector, CarryBefore Carry = CarryBefore::Set>
[[gnu::always_inline]] inline Registers CallFirmware(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    uint32_t eax = ax, ebx = bx, ecx = cx, edx = dx;
    bool carry;
    asm volatile(
        ".byte %c[carry]\n\t"
        "pushl %%ebp\n\t"
        ".if %c[vector] == %c[disk]\n\t"
        "pushl %%edi\n\t"
        ".endif\n\t"
        "int %[vector]\n\t"
        ".if %c[vector] == %c[disk]\n\t"
        "popl %%edi\n\t"
        ".endif\n\t"
        "movw %%ss, %%bp\n\t"
        "movw %%bp, %%ds\n\t"
        "movw %%bp, %%es\n\t"
        "popl %%ebp\n\t"
        "cld\n\t"
        "sti"
        : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), "=@ccc"(carry)
        : [vector] "i"(Vector), [carry] "i"(uint8_t(Carry)), [disk] "i"(firmware::vector::Disk)
        : "memory");
    return {uint16_t(eax), uint16_t(ebx), uint16_t(ecx), uint16_t(edx), carry};
}

// Sets the warm-boot flag and jumps to the reset entry.
[[noreturn]] void ResetWithWarmBootFlag() asm("bt_reset_with_warm_boot_flag");

// Puts back the stack and registers that the loader called with and returns to it.
[[noreturn]] void ReturnToLoader() asm("bt_return_to_loader");

}  // namespace biostest
