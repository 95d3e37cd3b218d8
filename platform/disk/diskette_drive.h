// One diskette drive and its medium (an image file or a block device), answering
// sector requests with the status bytes a PC firmware gives. The emulated PC's
// INT 13h and the maker's disk calls both go through this one model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/reused_buffer.h"
#include "platform/disk/medium_handle.h"
#include "platform/disk/request_signals.h"
#include "platform/disk/undo_log.h"
#include "testdisk/diskette.h"

namespace disk {

struct Geometry {
    uint16_t cylinders;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint32_t Sectors() const { return uint32_t(cylinders) * heads * sectorsPerTrack; }
};

// The standard diskette formats, by image size in bytes; nullopt for any other size.
std::optional<Geometry> StandardGeometry(uint64_t bytes);
constexpr Geometry HighDensity144{testdisk::HighDensityFormat.cylinders, testdisk::HighDensityFormat.heads,
                                  testdisk::HighDensityFormat.sectorsPerTrack};

enum class MediumKind { None, ImageFile, BlockDevice, Other };

// What a drive tells the user through the front end, beside the firmware statuses.
enum class DriveNotice {
    WaitingForOtherHolder,  // another program holds the medium; the make waits for it
    DoneWaiting,            // ... and now has it
    PutBack,                // an unfinished make was taken back: the medium is as it was
    PutBackFailed,          // it could not be: the diskette must be reformatted
    MadeBlankImage,         // a make began on a missing image: a blank one was made for it
    BlankImageFailed,       // ... and it could not be made (DisketteDrive::ImageError says why)
    Formatting,             // a make formats the medium next: the old volume is still there to read
    Formatted,              // ... and did: the medium holds a fresh, empty volume
    FormatFailed,           // ... and could not (DisketteDrive::FormatError says why); it is as it was
};
using NoticeHandler = void (*)(DriveNotice notice, const std::string& path);
// One handler for the process; null (the default) says nothing.
void SetNoticeHandler(NoticeHandler handler);

class DisketteDrive {
public:
    // An empty path is a drive that does not exist.
    explicit DisketteDrive(std::string path = {});
    virtual ~DisketteDrive();  // makes pending writes durable
    DisketteDrive(const DisketteDrive&) = delete;
    DisketteDrive& operator=(const DisketteDrive&) = delete;

    const std::string& Path() const { return path_; }
    bool Exists() const { return !path_.empty(); }
    // What the path names right now: nothing, a regular file, a block device, or something else.
    MediumKind Kind() const;
    // An image file, or a block device that the kernel reports as removable. A fixed disk,
    // a loop device, a directory or a missing drive is not. Virtual for tests only.
    virtual bool IsRemovable() const;

    // Firmware status bytes (firmware::disk_status): 0 success, 0x80 no medium,
    // 0x03 write protected, 0x04 sector not found or a failed write. Count is in sectors of
    // 512 bytes. The medium stays open between requests; each request looks again at what
    // the path names, so a changed, removed, shrunk or write-protected diskette is noticed.
    // Writes are not durable until Flush or Reset.
    virtual uint8_t Reset();  // Flush, and the next reads come from the medium itself
    virtual uint8_t ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer);
    virtual uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                                 const uint8_t* buffer);
    // Makes the writes so far durable; a failure is a failed write (0x04).
    virtual uint8_t Flush();

    // These look at the medium as a request does, and so may open it or let it go.
    // The medium's size in bytes, or nullopt when no medium can be read.
    std::optional<uint64_t> MediumSize();
    // The medium's geometry, or nullopt when no medium can be read.
    std::optional<Geometry> MediumGeometry();
    // The medium's geometry, or the drive's own (1.44 MB) when no medium can be read.
    Geometry DriveGeometry();

    // An exclusive lock on the medium, so that two programs cannot write one diskette at once.
    // False when another holder has it or there is no medium. Locks nest; a make holds it too.
    bool Lock();
    // The same, telling a refusal from a path that names neither an image file nor a device
    // (nothing there to hold); in a make step that looked already, what it found then.
    enum class VolumeLock { Taken, Refused, NoMedium };
    VolumeLock LockVolume();
    void Unlock();
    bool Locked() const { return locked_; }

    // A make: from now on the medium is held (the lock above, waited for when another program
    // has it) and every sector is kept before its first change.
    void BeginMake();
    // The make is done: what was kept is forgotten and the medium is let go.
    void FinishMake();
    // The make did not finish: every changed sector is written back and read back. True when
    // the medium is again exactly as it was (also when nothing had been changed).
    bool UndoMake();
    bool MakeInProgress() const { return log_.Active(); }
    // In a make the medium is looked at again at the first request of each of its steps, not
    // at every request: a step is a few transfers, and the make's writes stay with the medium
    // the log was kept of. A Reset looks again too.
    void NextMakeStep() { checked_.valid = false; }
    bool MakeChangedSomething() const { return log_.Changed(); }
    // UndoMake for a signal handler: system calls only, the medium is not let go.
    bool PutBackFromSignal();

    // An image the drive makes when a make begins while its path names nothing: the blank's
    // bytes. Made whole under the make's lock, never over a file that appeared meanwhile.
    void MakeMissingImage(std::function<std::vector<uint8_t>()> blank) { blank_ = std::move(blank); }
    bool MakesMissingImage() const { return bool(blank_); }
    // Why the last missing image could not be made (an errno value); 0 when it could.
    int ImageError() const { return imageError_; }

    // A make that begins writes a fresh volume first (in an empty drive, at the make's first
    // request that finds a diskette), the make's lock held and its log kept, so that an
    // unfinished make puts the old volume back too. The volume's bytes for a medium of
    // that many bytes, written from sector 0; none for a medium it does not format, which the
    // make then meets as it is.
    void FormatWhenMakeBegins(std::function<std::vector<uint8_t>(uint64_t bytes)> volume) { format_ = std::move(volume); }
    bool FormatsWhenMakeBegins() const { return bool(format_); }
    // The status of the write that stopped the last format; 0 when it was written.
    uint8_t FormatError() const { return formatError_; }

protected:
    // Just before a made image appears under the path; for tests that act at that moment.
    virtual void BeforeImageAppears() {}

private:
    void CreateMissingImage();
    void FormatOnceMediumIsIn();
    void Format();
    uint8_t WriteFromSectorZero(const std::vector<uint8_t>& bytes, const Geometry& geometry);
    Geometry GeometryOf(uint64_t bytes);
    uint8_t Transfer(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer, bool write);
    // Opens the medium the path names now, or keeps the open one if it is still that medium.
    // 0 and its size in bytes, or a status; present, when given, tells whether the path
    // named an image file or a device.
    uint8_t Attach(bool forWrite, uint64_t& bytes, bool* present = nullptr);
    uint8_t Open(const PathLook& look, bool forWrite);
    struct Track {
        bool held = false;
        uint64_t first = 0;  // its first sector
        uint64_t lastUse = 0;
        platform::ReusedBuffer bytes;
    };
    // In a make, the held track that holds sector lba; null when there is none.
    Track* HeldTrack(const Geometry& geometry, uint64_t lba);
    // The same, read whole at a read as a drive reads a track, in the place of the track
    // used longest ago; null when it cannot be read, and the caller then reads itself.
    Track* ReadTrack(const Geometry& geometry, uint64_t lba, uint64_t bytes);
    void Forget();  // what the checks and tracks kept of the medium
    void Close();
    bool TakeLock(bool wait);
    // The lock let go when neither a volume lock nor a make wants it any more.
    void ReleaseUnwantedLock();
    bool LockWanted() const { return volumeLocks_ > 0 || log_.Active(); }

    std::string path_;
    // The open medium, kept between requests.
    MediumHandle medium_;
    PathLook opened_;  // what the path named when the medium was opened
    bool writable_ = false;
    bool locked_ = false;
    bool dirty_ = false;
    int volumeLocks_ = 0;
    UndoLog log_;
    // The standard geometry of the size last looked up: a make's requests meet one size.
    struct {
        uint64_t bytes = 0;
        std::optional<Geometry> standard;
    } sizeLookedUp_;
    // The medium as the step's first request found it.
    struct {
        bool valid = false, forWrite = false;
        uint64_t bytes = 0;
    } checked_;
    // Tracks the make read, as the medium holds them (its writes go to them too): the make
    // holds the medium's lock, so nobody else changed them. Forgotten at a Reset, so that
    // read-backs read the medium. Two are enough for a make: the FAT's and the root's, and
    // the file read back in order; a write alone reads no track, as its sectors are written.
    static constexpr size_t HeldTracks = 2;
    Track tracks_[HeldTracks];
    uint64_t trackUses_ = 0;
    std::function<std::vector<uint8_t>()> blank_;
    int imageError_ = 0;
    std::function<std::vector<uint8_t>(uint64_t)> format_;
    uint8_t formatError_ = 0;
    bool formatPending_ = false;  // the make's format waits for a diskette in the drive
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
