// Entry point and the firmware door of the real-mode image; the only assembly in the program.
#include "biostest/firmware_door.h"

extern "C" [[noreturn]] void BiosTestMain();

// Entered by a far call at offset 0 with the loader's stack (SS 0). The compiled code takes
// SS = DS = ES, so the same stack memory is addressed from the program's own segment.
asm(R"(
    .section .text.entry,"ax",@progbits
    .globl _start
_start:
    pushw %ds
    pushw %es
    pushal
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, loader_ss
    movw %sp, loader_sp
    movzwl %sp, %ebx
    movzwl loader_ss, %ecx
    shll $4, %ecx
    addl %ecx, %ebx
    movzwl %ax, %ecx
    shll $4, %ecx
    subl %ecx, %ebx
    cli
    movw %ax, %ss
    movl %ebx, %esp
    sti
    xorl %ebp, %ebp
    calll BiosTestMain

    .text
    .globl bt_return_to_loader
bt_return_to_loader:
    cli
    movw %cs:loader_ss, %ss
    movzwl %cs:loader_sp, %esp
    sti
    popal
    popw %es
    popw %ds
    lretw

    .globl bt_reset_with_warm_boot_flag
bt_reset_with_warm_boot_flag:
    movw $0x40, %ax
    movw %ax, %ds
    movw $0x1234, 0x72
    ljmpw $0xF000, $0xFFF0

    .data
loader_ss: .word 0
loader_sp: .word 0
    .text
)");

// The compiler may call these for struct copies and clears.
extern "C" {
void* memcpy(void* dest, const void* src, unsigned n) {
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    while (n--) *d++ = *s++;
    return dest;
}
void* memset(void* dest, int value, unsigned n) {
    auto* d = static_cast<uint8_t*>(dest);
    while (n--) *d++ = uint8_t(value);
    return dest;
}
int memcmp(const void* a, const void* b, unsigned n) {
    auto* p = static_cast<const uint8_t*>(a);
    auto* q = static_cast<const uint8_t*>(b);
    for (; n--; ++p, ++q)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}
}
