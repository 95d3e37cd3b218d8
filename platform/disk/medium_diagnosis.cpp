// Drive and medium diagnosis: looks at the path, the kernel's view of a device, and the first
// sectors of the medium, without writing anything.
#include "platform/disk/medium_diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/disk/diskette_drive.h"
#include "platform/disk/medium_handle.h"
#include "testdisk/diskette.h"
#include "testdisk/layout.h"

namespace disk {
namespace {

namespace boot = testdisk::boot;
using testdisk::DisketteFault;

// The ext superblock starts at byte 1024 and takes 1024 bytes, so 2048 is the least that holds it
// whole; a probe of the boot sector alone would never reach its magic number.
constexpr size_t ProbeBytes = 2048;        // the boot sector and an ext superblock
constexpr size_t ExtMagicOffset = 0x438;   // 1024 + 56
// These limits only fill in the message text. Whether a size counts as a diskette's is decided by
// StandardGeometry, so a new format there may need these changed too.
constexpr uint64_t SmallestDisketteKb = 160, LargestDisketteKb = 2880;

// "a.img" gives ".", "/a.img" gives "/" and "/x/a.img" gives "/x". The root needs its own case
// because the part before its slash is empty.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path) { return LookAtPath(path).kind == PathKind::Directory; }

std::string FolderMissingText(const std::string& path) {
    return "no such file or folder: the folder " + Folder(path) + " does not exist";
}

// The folder comes first, since a path such as /dev/x/y also counts as a device name and would
// otherwise hide that its folder is missing. The last text is a note rather than a refusal: the
// folder is there, only the image is not.
std::string MissingPathProblem(const std::string& path) {
    if (!IsDirectory(Folder(path))) return FolderMissingText(path);
    if (NamesADevice(path)) return "no such file or folder: there is no device " + path;
    return "no such file or folder: the drive is empty";
}

std::string StatProblem(const std::string& path, int error) {
    switch (error) {
    case ENOENT: return MissingPathProblem(path);
    case EACCES: return "no permission to look at it";
    case ENOTDIR: return "no such file or folder: a part of the path is not a folder";
    default: return std::string("cannot look at it: ") + std::strerror(error);
    }
}

// Tests with if rather than a switch, because NoMediumErrno is ENXIO on a host without ENOMEDIUM
// and two equal case labels would not compile.
std::string OpenProblem(int error) {
    if (error == EACCES || error == EPERM) return "no permission to open it";
    if (error == NoMediumErrno || error == ENXIO || error == ENODEV) return "no medium in the drive";
    return std::string("cannot open it: ") + std::strerror(error);
}

// Loop devices and fixed disks are turned away before anything is opened. The handle closes itself
// on each return.
std::string BlockDeviceProblem(const std::string& path, const PathLook& look) {
    if (IsLoopDevice(look)) return "a loop device, not a diskette drive; use the image file itself";
    if (!DisketteDrive(path).IsRemovable()) return "a fixed disk: the kernel does not report it removable";
    MediumHandle medium;
    if (!medium.Open(path, MediumHandle::Access::ReadOnly)) return OpenProblem(errno);
    // A drive can open and still hold nothing, so an unknown size and a size of 0 both mean no
    // medium.
    if (medium.Bytes().value_or(0) == 0) return "no medium in the drive";
    return {};
}

std::string ImageFileProblem(const std::string& path) {
    if (!MayRead(path)) return "no permission to read it";
    // errno is read only after MayWrite has failed, which the order of the && ensures. Another
    // cause, such as EROFS on a read-only file system, is not reported here.
    if (!MayWrite(path) && errno == EACCES) return "no permission to write it";
    return {};
}

std::string KbText(uint64_t bytes) {
    return std::to_string(bytes / 1024) + (bytes % 1024 ? "." + std::to_string(bytes % 1024 * 10 / 1024) : "") + " KB";
}

std::string DisketteSizes() {
    return "(" + std::to_string(SmallestDisketteKb) + " to " + std::to_string(LargestDisketteKb) + " KB)";
}

std::string SizeProblem(uint64_t bytes) {
    if (StandardGeometry(bytes)) return {};
    return KbText(bytes) + " is a size no diskette has " + DisketteSizes();
}

// The shift binds before the &, so 0xF9 splits into 15 and 9 and gives "0xF9". Bits above the low
// eight are dropped.
std::string Hex(unsigned byte) {
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4 & 15] + digits[byte & 15];
}

// A parameter block that no FAT12 volume has, in words; empty for one that is.
std::string ParameterBlockProblem(const uint8_t* b) {
    switch (testdisk::ParameterBlockFault(b)) {
    case DisketteFault::None: return {};
    case DisketteFault::SectorSize:
        return "a FAT parameter block with " + std::to_string(testdisk::LoadWord(b + boot::BytesPerSector)) +
               "-byte sectors";
    case DisketteFault::MediaByte:
        return "a FAT parameter block with media byte " + Hex(b[boot::MediaDescriptor]) + ", which no diskette has";
    // Reached through DisketteProblem only, as ContentProblem keeps this fault back until it has
    // looked at the size.
    case DisketteFault::Layout:
        return "a FAT parameter block whose FATs, root directory and clusters make no FAT12 volume";
    default: return "no FAT parameter block in the boot sector";
    }
}

// A diskette-sized image (bytes a format's size) that a formatter gave another layout.
std::string GoodBlankAdvice(uint64_t bytes) {
    // mformat takes the size in KB: 1474560 bytes become "-f 1440".
    return "; make a good blank with mformat -C -f " + std::to_string(bytes / 1024) + " -i IMAGE ::";
}

// What the parameter block gives for the sectors per track and heads, beside the format's.
std::string GeometryProblem(const uint8_t* b, uint64_t bytes) {
    // The result is dereferenced without a test, so bytes must be the size of a known format.
    const testdisk::DisketteFormat& format = *testdisk::FindDisketteFormat(bytes);
    std::string kb = std::to_string(bytes / 1024);
    return "a FAT parameter block with " + std::to_string(testdisk::LoadWord(b + boot::SectorsPerTrack)) +
           " sectors per track and " + std::to_string(testdisk::LoadWord(b + boot::HeadCount)) + " heads, where a " +
           kb + " KB diskette has " + std::to_string(format.sectorsPerTrack) + " and " + std::to_string(format.heads) +
           GoodBlankAdvice(bytes);
}

// What the first sectors hold, when that is no FAT diskette's boot sector.
std::string ContentProblem(const std::vector<uint8_t>& b, uint64_t bytes) {
    // Comes before the test for zeros, because ext leaves its first 1024 bytes unused and they may
    // well be zero. The size test covers short files, whose probe is cut to what was read.
    if (b.size() > ExtMagicOffset + 1 && b[ExtMagicOffset] == 0x53 && b[ExtMagicOffset + 1] == 0xEF)
        return "an ext2/ext3/ext4 file system, no FAT parameter block";
    // Needs at least one full sector in b, which MediumProblem checks before it calls.
    if (std::all_of(b.begin(), b.begin() + testdisk::SectorSize, [](uint8_t v) { return v == 0; }))
        return "all zeros where the boot sector should be: an unformatted image, no FAT parameter block";
    // A FAT volume too large for FAT12 is first of all too large for a diskette.
    DisketteFault block = testdisk::ParameterBlockFault(b.data());
    if (block != DisketteFault::None && block != DisketteFault::Layout) return ParameterBlockProblem(b.data());
    if (!StandardGeometry(bytes)) return "a FAT volume of " + KbText(bytes) + ", a size no diskette has " + DisketteSizes();
    // Only a volume with no block fault or a Layout fault, on a medium of a diskette's size, gets
    // here; this call adds the checks of the block against that size.
    return DisketteProblem(b.data(), bytes);
}

}  // namespace

std::string DisketteProblem(const uint8_t* bootSector, uint64_t bytes) {
    switch (testdisk::DisketteFaultOf(bootSector, bytes)) {
    case DisketteFault::None: return {};
    case DisketteFault::Size: return KbText(bytes) + " is a size no diskette has " + DisketteSizes();
    case DisketteFault::VolumeSize:
        // Widened before the multiplication, so that a large sector count cannot overflow 32 bits.
        // A block with 720 sectors of 512 bytes reads as 360 KB.
        return "a FAT parameter block for " +
               KbText(uint64_t(testdisk::VolumeSectors(bootSector)) * testdisk::SectorSize) + " on a medium of " +
               KbText(bytes) + GoodBlankAdvice(bytes);
    case DisketteFault::Geometry: return GeometryProblem(bootSector, bytes);
    default: return ParameterBlockProblem(bootSector);
    }
}

std::string DriveProblem(const std::string& path) {
    // Without this, an empty path would look like a missing file in the current folder and be
    // called an empty drive.
    if (path.empty()) return "no drive";
    PathLook look = LookAtPath(path);
    switch (look.kind) {
    case PathKind::Missing: return StatProblem(path, look.error);
    case PathKind::Directory: return "a directory, not a block device or image file";
    case PathKind::CharacterDevice: return "a character device, not a block device or image file";
    case PathKind::Device: return BlockDeviceProblem(path, look);
    case PathKind::ImageFile: return ImageFileProblem(path);
    case PathKind::Other: break;
    }
    return "not a block device or image file";
}

std::string MediumProblem(const std::string& path) {
    MediumHandle medium;
    // Silent on failure, since saying why a path cannot be opened is DriveProblem's part.
    if (!medium.Open(path, MediumHandle::Access::ReadOnly)) return {};
    std::optional<uint64_t> known = medium.Bytes();
    uint64_t bytes = known.value_or(0);
    // Tells a file known to have 0 bytes from a medium whose size is unknown; the latter gets no
    // text at all.
    bool emptyFile = known && bytes == 0 && !medium.IsDevice();
    std::vector<uint8_t> probe(ProbeBytes);
    long long got = bytes ? medium.ReadAt(probe.data(), probe.size(), 0) : 0;
    // Kept before Close, which may change errno; it has a meaning only when got is negative.
    int readError = errno;
    medium.Close();
    if (emptyFile) return "not a diskette image: an empty file, which the drive takes for no diskette";
    if (bytes == 0) return {};
    if (got < 0) return std::string("its first sector cannot be read: ") + std::strerror(readError);
    if (got < (long long)testdisk::SectorSize)
        return "not a diskette image: " + std::to_string(bytes) + " bytes, less than one sector";
    // Drops the part that was not read, so its filler zeros are not taken for content.
    probe.resize(size_t(got));
    std::string content = ContentProblem(probe, bytes);
    std::string size = SizeProblem(bytes);
    // An ext image of 10240 KB keeps both halves, joined by ", and"; a FAT volume of that size has
    // already named it.
    if (content.find(" KB") != std::string::npos) size.clear();  // said already
    if (content.empty() && size.empty()) return {};
    return "not a diskette image: " + (content.empty() ? size : size.empty() ? content : content + ", and " + size);
}

std::string MissingFolderProblem(const std::string& path) {
    PathLook look = LookAtPath(path);
    // ENOENT alone counts: a path that runs through a plain file fails with ENOTDIR and gets no
    // text here.
    bool missing = look.kind == PathKind::Missing && look.error == ENOENT && !IsDirectory(Folder(path));
    return missing ? FolderMissingText(path) : std::string();
}

bool NamesADevice(const std::string& path) { return NamesADevicePath(path); }

std::string DriveAndMediumProblem(const std::string& path) {
    std::string drive = DriveProblem(path);
    // The medium is opened only when the drive has no problem, so a refused device is not read.
    return drive.empty() ? MediumProblem(path) : drive;
}

}  // namespace disk
