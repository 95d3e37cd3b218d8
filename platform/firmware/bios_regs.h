// The register record of a software interrupt, in both directions: the firmware model reads a
// call's registers into it and answers in it. Freestanding, with the interrupt numbers and flags
// that the real-mode image uses as well.
#pragma once

#include <stdint.h>

namespace firmware {

// Laid out as PUSHAD, PUSH DS, PUSH ES and PUSHFD leave the registers on a stack (DS below ES,
// ESP's slot unused).
struct BiosRegs {
    union {
        struct {
            uint32_t edi, esi, ebp, esp_, ebx, edx, ecx, eax;
            uint16_t ds, es;
            uint32_t eflags;
        };
        struct {
            uint16_t di, hdi, si, hsi, bp, hbp, sp_, hsp_, bx, hbx, dx, hdx, cx, hcx, ax, hax;
            uint16_t ds16_, es16_;
            uint16_t flags, hflags;
        };
        struct {
            uint8_t dil_, dih_, hdi0_, hdi1_, sil_, sih_, hsi0_, hsi1_, bpl_, bph_, hbp0_, hbp1_;
            uint8_t spl_, sph_, hsp0_, hsp1_;
            uint8_t bl, bh, hbx0_, hbx1_, dl, dh, hdx0_, hdx1_, cl, ch, hcx0_, hcx1_, al, ah, hax0_, hax1_;
        };
    };
};
static_assert(sizeof(BiosRegs) == 40, "eight doublewords, DS, ES and EFLAGS");

constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t ZeroFlag = 0x0040;

// A service answers a failure with the carry flag set.
inline bool CarrySet(const BiosRegs& r) { return (r.flags & CarryFlag) != 0; }
inline void SetCarry(BiosRegs& r) { r.flags |= CarryFlag; }
inline void ClearCarry(BiosRegs& r) { r.flags &= uint16_t(~CarryFlag); }
// Sets the carry flag and AH to a failure code, or clears both.
inline void SetFailure(BiosRegs& r, uint8_t code) {
    r.ah = code;
    SetCarry(r);
}
inline void SetSuccess(BiosRegs& r) {
    r.ah = 0;
    ClearCarry(r);
}

// Interrupt numbers of the services the system uses.
namespace vector {
constexpr uint8_t Video = 0x10;
constexpr uint8_t Equipment = 0x11;
constexpr uint8_t MemorySize = 0x12;
constexpr uint8_t Disk = 0x13;
constexpr uint8_t Keyboard = 0x16;
constexpr uint8_t Bootstrap = 0x19;
constexpr uint8_t Clock = 0x1A;
constexpr uint8_t DisketteParameters = 0x1E;  // a pointer, not a service
constexpr uint8_t Dos = 0x21;
}  // namespace vector

// INT 10h function numbers.
namespace video_function {
constexpr uint8_t SetMode = 0x00;
constexpr uint8_t SetCursorShape = 0x01;
constexpr uint8_t SetCursorPosition = 0x02;
constexpr uint8_t ReadCursor = 0x03;
constexpr uint8_t SelectPage = 0x05;
constexpr uint8_t ScrollUp = 0x06;
constexpr uint8_t ScrollDown = 0x07;
constexpr uint8_t ReadCell = 0x08;
constexpr uint8_t WriteCells = 0x09;
constexpr uint8_t WriteCharacters = 0x0A;
constexpr uint8_t Teletype = 0x0E;
constexpr uint8_t GetMode = 0x0F;
}  // namespace video_function

// INT 13h function numbers.
namespace disk_function {
constexpr uint8_t Reset = 0x00;
constexpr uint8_t LastStatus = 0x01;
constexpr uint8_t Read = 0x02;
constexpr uint8_t Write = 0x03;
constexpr uint8_t GetParameters = 0x08;
constexpr uint8_t DriveType = 0x15;
}  // namespace disk_function

// INT 16h function numbers; the extended keyboard's are these plus ExtendedOffset.
namespace keyboard_function {
constexpr uint8_t ReadKey = 0x00;
constexpr uint8_t KeyStatus = 0x01;
constexpr uint8_t ShiftFlags = 0x02;
constexpr uint8_t StoreKey = 0x05;
constexpr uint8_t ExtendedOffset = 0x10;
}  // namespace keyboard_function

// INT 1Ah function numbers.
namespace clock_function {
constexpr uint8_t ReadTicks = 0x00;
constexpr uint8_t SetTicks = 0x01;
constexpr uint8_t ReadTime = 0x02;
constexpr uint8_t SetTime = 0x03;
constexpr uint8_t ReadDate = 0x04;
constexpr uint8_t SetDate = 0x05;
}  // namespace clock_function

// AH, with carry set, after a function or service the firmware does not provide.
constexpr uint8_t UnsupportedStatus = 0x86;

// INT 13h addresses a sector in CH and CL: CH holds the cylinder's low eight bits, CL the sector
// in bits 0 to 5 and the cylinder's bits 8 and 9 in bits 6 and 7.
constexpr uint8_t ClSector(uint8_t cl) { return uint8_t(cl & 0x3F); }
constexpr uint16_t ChClCylinder(uint8_t ch, uint8_t cl) { return uint16_t(ch | (cl & 0xC0) << 2); }
constexpr uint8_t ChOf(uint16_t cylinder) { return uint8_t(cylinder); }
// A sector above 63 does not fit; it is passed on unmasked, for the callee to refuse.
constexpr uint8_t ClOf(uint16_t cylinder, uint8_t sector) { return uint8_t((cylinder >> 2 & 0xC0) | sector); }

// Diskette status bytes as a firmware returns them in AH.
namespace disk_status {
constexpr uint8_t Ok = 0x00;
constexpr uint8_t BadCommand = 0x01;
constexpr uint8_t WriteProtected = 0x03;
constexpr uint8_t SectorNotFound = 0x04;
constexpr uint8_t NotReady = 0x80;
}  // namespace disk_status

// Firmware data area and reset entry.
constexpr uint32_t WarmBootFlagAddress = 0x472;  // 0040:0072
constexpr uint16_t WarmBootMagic = 0x1234;
constexpr uint16_t ResetSegment = 0xF000;
constexpr uint16_t ResetOffset = 0xFFF0;

}  // namespace firmware
