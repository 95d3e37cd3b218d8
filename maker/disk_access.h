// Sector-level disk access of the maker: drive reset, logical sector read and write, volume label.
#pragma once

#include <cstdint>

// The addressing values of one drive, as read from its boot sector.
struct DriveGeometry {
    uint8_t DriveNumber;  // firmware numbering: 0 for A:, 1 for B:
    uint16_t HeadCount;
    uint16_t SectorsPerTrack;
};

// Status codes: 0 success; 1 the sector cannot be addressed (no disk access was made);
// otherwise the firmware's disk status (0x80 not ready, 0x03 write protected, ...) or,
// for a write's volume lock or unlock and for the label, a DOS error code (5 access denied).
// Nothing retries and nothing shows a message.

// Has DOS write out its buffers, then resets the firmware's disk system for the drive.
uint16_t ResetDrive(uint8_t driveNumber);
// One 512-byte sector by logical number.
uint16_t ReadLogicalSector(const DriveGeometry& geometry, uint32_t sector, uint8_t* buffer);
// One 512-byte sector by logical number; on DOS 7.00 and later under a physical-volume lock.
uint16_t WriteLogicalSector(const DriveGeometry& geometry, uint32_t sector, const uint8_t* buffer);
// Renames the existing label, or creates one. The label is at most 11 characters.
uint16_t WriteVolumeLabel(uint8_t driveNumber, const char* label);
