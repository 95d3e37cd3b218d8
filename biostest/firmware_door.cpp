// Entry point and the firmware door of the real-mode image; the only assembly in the program.
#include "biostest/firmware_door.h"

extern "C" [[noreturn]] void BiosTestMain();

namespace biostest {

void initregs(firmware::BiosRegs& regs) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&regs);
    for (unsigned i = 0; i < sizeof regs; ++i) bytes[i] = 0;
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=rm"(ds));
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

    # intcall(vector, &in, &out), cdecl with 32-bit slots.
    .globl bt_intcall
bt_intcall:
    pushw %ds
    pushw %es
    pushal
    movb 40(%esp), %al
    movb %al, %cs:1f+1
    jmp 2f                  # flush the prefetch queue after patching
2:  movl 44(%esp), %esi
    movl 0(%esi), %edi
    movl 8(%esi), %ebp
    movl 12(%esi), %ebx
    movl 16(%esi), %edx
    movl 20(%esi), %ecx
    pushfl
    popl %eax
    andl $0x200, %eax       # keep the interrupt flag as it is
    orl 28(%esi), %eax
    pushl %eax
    movl 24(%esi), %eax
    pushw 34(%esi)
    pushw 32(%esi)
    movl 4(%esi), %esi
    popw %ds
    popw %es
    popfl
1:  int $0
    pushfl
    pushw %es
    pushw %ds
    pushal
    movw %ss, %ax
    movw %ax, %ds
    movl 88(%esp), %edi
    movl 0(%esp), %eax
    movl %eax, 0(%edi)
    movl 4(%esp), %eax
    movl %eax, 4(%edi)
    movl 8(%esp), %eax
    movl %eax, 8(%edi)
    movl 16(%esp), %eax
    movl %eax, 12(%edi)
    movl 20(%esp), %eax
    movl %eax, 16(%edi)
    movl 24(%esp), %eax
    movl %eax, 20(%edi)
    movl 28(%esp), %eax
    movl %eax, 24(%edi)
    movl 36(%esp), %eax
    movl %eax, 28(%edi)
    movw 32(%esp), %ax
    movw %ax, 32(%edi)
    movw 34(%esp), %ax
    movw %ax, 34(%edi)
    addl $40, %esp
    popal
    popw %es
    popw %ds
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
