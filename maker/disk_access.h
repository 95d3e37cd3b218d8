// Sector-level disk access of the maker: drive reset, logical sector read and write, volume label.
#pragma once

#include <cstdint>

// The addressing values of one drive, as read from its boot sector.
struct DriveGeometry {
    uint8_t DriveNumber;  // firmware numbering: 0 for A:, 1 for B:
    uint16_t HeadCount;
    uint16_t SectorsPerTrack;
};

// How one disk access ended: success; a sector the geometry cannot address (no disk access
// was made); a firmware disk status (0x80 not ready, 0x03 write protected, ...); or, for a
// write's volume lock or unlock and for the label, a DOS error (5 access denied). Nothing
// retries and nothing shows a message.
class DiskResult {
public:
    static DiskResult Success() { return {}; }
    static DiskResult Unaddressable() { return {Source::Unaddressable, UnaddressableCode}; }
    // A status or an error of 0 is success.
    static DiskResult Firmware(uint8_t status) { return status ? DiskResult{Source::Firmware, status} : Success(); }
    static DiskResult Dos(uint16_t error) { return error ? DiskResult{Source::Dos, error} : Success(); }

    bool Failed() const { return source_ != Source::None; }
    bool IsFirmwareStatus(uint8_t status) const { return source_ == Source::Firmware && code_ == status; }
    bool IsDosError(uint16_t error) const { return source_ == Source::Dos && code_ == error; }
    // The number a message shows: 1 for a sector that cannot be addressed, else the status or error.
    uint16_t ShownCode() const { return code_; }
    bool operator==(const DiskResult& other) const { return source_ == other.source_ && code_ == other.code_; }

private:
    enum class Source : uint8_t { None, Unaddressable, Firmware, Dos };
    static constexpr uint16_t UnaddressableCode = 1;
    DiskResult() = default;
    DiskResult(Source source, uint16_t code) : source_(source), code_(code) {}

    Source source_ = Source::None;
    uint16_t code_ = 0;
};

// Has DOS write out its buffers, then resets the firmware's disk system for the drive.
DiskResult ResetDrive(uint8_t driveNumber);
// One 512-byte sector by logical number.
DiskResult ReadLogicalSector(const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer);
// One 512-byte sector by logical number; on DOS 7.00 and later under a physical-volume lock.
DiskResult WriteLogicalSector(const DriveGeometry& geometry, uint32_t sector, const uint8_t* buffer);
// Renames the existing label, or creates one. The label is at most 11 characters.
DiskResult WriteVolumeLabel(uint8_t driveNumber, const char* label);
