// One diskette drive and its medium (an image file or a block device), answering
// sector requests with the status bytes a PC firmware gives. The emulated PC's
// INT 13h and the maker's disk calls both go through this one model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace disk {

struct Geometry {
    uint16_t cylinders;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint32_t Sectors() const { return uint32_t(cylinders) * heads * sectorsPerTrack; }
};

// The standard diskette formats, by image size in bytes; nullopt for any other size.
std::optional<Geometry> StandardGeometry(uint64_t bytes);
constexpr Geometry HighDensity144{80, 2, 18};

enum class MediumKind { None, ImageFile, BlockDevice, Other };

class DisketteDrive {
public:
    // An empty path is a drive that does not exist.
    explicit DisketteDrive(std::string path = {});
    virtual ~DisketteDrive();
    DisketteDrive(const DisketteDrive&) = delete;
    DisketteDrive& operator=(const DisketteDrive&) = delete;

    const std::string& Path() const { return path_; }
    bool Exists() const { return !path_.empty(); }
    // What the path names right now: nothing, a regular file, a block device, or something else.
    MediumKind Kind() const;
    // An image file, or a block device that the kernel reports as removable. A fixed disk,
    // a loop device, a directory or a missing drive is not.
    bool IsRemovable() const;

    // Firmware status bytes (firmware::disk_status): 0 success, 0x80 no medium,
    // 0x03 write protected, 0x04 sector not found. Count is in sectors of 512 bytes.
    virtual uint8_t Reset();
    virtual uint8_t ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer);
    virtual uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                                 const uint8_t* buffer);

    // The medium's geometry, or nullopt when no medium can be read.
    std::optional<Geometry> MediumGeometry() const;
    // The medium's geometry, or the drive's own (1.44 MB) when no medium can be read.
    Geometry DriveGeometry() const;

    // An exclusive lock on the medium, so that two programs cannot write one diskette at once.
    // False when another holder has it or there is no medium.
    bool Lock();
    void Unlock();
    bool Locked() const { return lockFd_ >= 0; }

private:
    uint8_t Transfer(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer, bool write);

    std::string path_;
    int lockFd_ = -1;
};

// Drives A: and B: of one machine (firmware drive numbers 0 and 1).
class DriveBay {
public:
    static constexpr int DriveCount = 2;
    // Replaces the drive; null leaves the slot without a drive.
    void Attach(int number, std::unique_ptr<DisketteDrive> drive) { drives_[number] = std::move(drive); }
    // Null for a number without a drive.
    DisketteDrive* Drive(int number) const {
        return number >= 0 && number < DriveCount ? drives_[number].get() : nullptr;
    }

private:
    std::unique_ptr<DisketteDrive> drives_[DriveCount];
};

}  // namespace disk
