// Entry point and the firmware door of the real-mode image; the only assembly in the program.
#include "biostest/firmware_door.h"

extern "C" [[noreturn]] void BiosTestMain();

namespace biostest {

// Every field once, in whole doublewords: it runs before each firmware call.
void initregs(firmware::BiosRegs& regs) {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=rm"(ds));
    regs.edi = regs.esi = regs.ebp = regs.esp_ = regs.ebx = regs.edx = regs.ecx = regs.eax = 0;
    regs.ds = ds;
    regs.es = ds;
    regs.eflags = firmware::CarryFlag;
}

}  // namespace biostest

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

    # bt_intcall(stub, &in, &out or 0), cdecl with 32-bit slots. The record has the layout that
    # PUSHAL, PUSHW DS, PUSHW ES and PUSHFL leave, so it is copied to the stack and popped
    # into the registers whole, and pushed and copied out whole after the stub's interrupt.
    .globl bt_intcall
bt_intcall:
    pushfl
    pushw %ds
    pushw %es
    pushal                  # with the return address, the arguments now follow at 44, 48 and 52
    movl 44(%esp), %eax
    pushl %eax              # the stub, called once every register is loaded
    subl $40, %esp
    movl 92(%esp), %esi     # in
    movl %esp, %edi         # SS = DS = ES
    movw $10, %cx
    rep movsl
    pushfl                  # keep the interrupt flag as it is
    popl %eax
    andl $0x200, %eax
    orl %eax, 36(%esp)
    popal
    popw %ds
    popw %es
    popfl
    calll *(%esp)
    pushfl                  # the firmware's flags, before the test below changes them
    cmpl $0, 60(%esp)       # out, 0 when the answer is not wanted
    je 3f
    pushw %es
    pushw %ds
    pushal
    cld
    movw %ss, %ax           # the firmware may have left other data segments
    movw %ax, %ds
    movw %ax, %es
    movl 96(%esp), %edi     # out
    movl %esp, %esi
    movw $10, %cx
    rep movsl
    addl $36, %esp          # the record down to its flags
3:  addl $8, %esp           # the flags and the stub
    popal
    popw %es
    popw %ds
    popfl
    retl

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
