// INT 21h function numbers and the extended FCB that the maker calls with and the DOS stand-in answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::function {
constexpr uint8_t DiskReset = 0x0D;
constexpr uint8_t RenameFcb = 0x17;
constexpr uint8_t CreateFile = 0x3C;
constexpr uint8_t CloseHandle = 0x3E;
constexpr uint8_t WriteHandle = 0x40;
constexpr uint8_t Ioctl = 0x44;
constexpr uint8_t IoctlGenericBlock = 0x0D;  // AL of function 44h
constexpr uint16_t GenericIoctl = uint16_t(Ioctl << 8 | IoctlGenericBlock);
constexpr uint16_t LockPhysicalVolume = 0x084B;    // CX: category 08h, minor code 4Bh
constexpr uint16_t UnlockPhysicalVolume = 0x086B;  // CX: category 08h, minor code 6Bh
}  // namespace dos::function

// Extended file control block, as function 17h takes it (the label rename).
namespace dos::fcb {
constexpr size_t Size = 44;
constexpr size_t Flag = 0;  // ExtendedFlag
constexpr size_t Attribute = 6;
constexpr size_t Drive = 7;  // 0 default, 1 A:, 2 B:
constexpr size_t OldName = 8;
constexpr size_t NewName = 24;
constexpr size_t NameLength = 11;
constexpr uint8_t ExtendedFlag = 0xFF;
}  // namespace dos::fcb
