// How a test failure shows a DiskResult: its kind and its code.
#pragma once

#include <ostream>

#include "maker/disk_access.h"

inline void PrintTo(const DiskResult& result, std::ostream* out) {
    uint16_t code = result.ShownCode();
    if (!result.Failed())
        *out << "success";
    else if (result.IsFirmwareStatus(uint8_t(code)) && code <= 0xFF)
        *out << "firmware status 0x" << std::hex << code << std::dec;
    else if (result.IsDosError(code))
        *out << "DOS error 0x" << std::hex << code << std::dec;
    else
        *out << "unaddressable sector";
}
