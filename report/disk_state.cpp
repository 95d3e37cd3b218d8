// The test state of a diskette: the boot sector and the first root-directory sector, checked in
// the test program's order.
#include "report/disk_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/disk/diskette_drive.h"
#include "platform/disk/medium_handle.h"
#include "platform/disk/medium_diagnosis.h"
#include "testdisk/diskette.h"
#include "testdisk/layout.h"
#include "testdisk/test_loader.h"

// The test program as the maker writes it (embedded from the build).
extern const unsigned char MadeProgramImage[];
extern const size_t MadeProgramImageSize;

namespace testdisk {
namespace {

// A medium opened read-only, closed again at the end.
class ReadOnlyMedium {
public:
    // Not waiting at the open, so that a FIFO without a writer is refused rather than waited for.
    explicit ReadOnlyMedium(const std::string& path) {
        // errno is kept at once, before a later call can overwrite it; ReadDiskState turns it into
        // words.
        if (!medium_.Open(path, disk::MediumHandle::Access::ReadOnlyNoWait)) error_ = errno;
    }

    bool Open() const { return medium_.IsOpen(); }
    int OpenError() const { return error_; }
    const disk::MediumHandle& Medium() const { return medium_; }
    // Empty when the sector was read whole, else why not.
    std::string ReadSector(uint32_t logical, uint8_t* out) const {
        // The sector number is widened before the multiplication, so the byte offset cannot wrap
        // at 32 bits.
        long long got = medium_.ReadAt(out, SectorSize, uint64_t(logical) * SectorSize);
        if (got == SectorSize) return {};
        // A negative count is a read error described by errno; a short count, zero included, means
        // that the medium stopped before the sector was complete.
        return got < 0 ? std::strerror(errno) : "the medium ends inside it";
    }

private:
    disk::MediumHandle medium_;
    int error_ = 0;
};

// Whole kilobytes are shown as KB, the rest in bytes, so nothing is rounded: 1474560 gives "1440
// KB", 1536 stays "1536 bytes".
std::string SizeInWords(uint64_t bytes) {
    char text[48];
    if (bytes % 1024 == 0 && bytes >= 1024)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

// Builds a state without a label: labelEntry stays -1 and name empty, so the three code accessors
// return 0.
DiskState Refused(DiskKind kind, std::string reason, bool blank = false) {
    DiskState state;
    state.kind = kind;
    state.reason = std::move(reason);
    state.blank = blank;
    return state;
}

uint64_t VolumeBytes(const uint8_t* boot) { return uint64_t(VolumeSectors(boot)) * SectorSize; }

// The root directory's first sector as the test program addresses it, or why it cannot be read.
std::string ReadRootSector(const ReadOnlyMedium& medium, const uint8_t* boot, uint64_t mediumBytes, uint8_t* root) {
    // The start comes from the parameter block on the disk, so it is checked twice before the
    // read: against the geometry in that block and against the real size of the medium.
    uint32_t start = RootDirectoryStart(boot);
    Chs at;
    bool addressable = LogicalToChs(start, LoadWord(boot + boot::SectorsPerTrack), LoadWord(boot + boot::HeadCount), at);
    std::string where = "its root directory (sector " + std::to_string(start) + ")";
    if (!addressable) return where + " cannot be addressed with the geometry of its parameter block";
    // The sector's end is compared, not its start, so a sector that is only partly on the medium
    // is refused as well.
    if ((uint64_t(start) + 1) * SectorSize > mediumBytes) return where + " lies outside the diskette";
    std::string error = medium.ReadSector(start, root);
    // An empty string is success here too, and only then does root hold the sector.
    return error.empty() ? error : "its root directory cannot be read: " + error;
}

// Tells a blank diskette from one in other use, once the boot label has ruled out a test disk. A
// root directory that cannot be read does not count as blank, so such a disk gets the second
// answer.
DiskState NotATestDiskByBootSector(const ReadOnlyMedium& medium, const uint8_t* boot, uint64_t mediumBytes) {
    uint8_t root[SectorSize];
    // The order matters: root is filled only when ReadRootSector reports no error, so it must not
    // be looked at before.
    bool blank = ReadRootSector(medium, boot, mediumBytes, root).empty() && IsBlankRootSector(root);
    if (blank) return Refused(DiskKind::NotATestDisk, "a blank diskette, not made into a test disk", true);
    // The label field has a fixed 11 bytes and no terminator, so the length is given; Printable
    // makes odd bytes visible.
    std::string field(reinterpret_cast<const char*>(boot + boot::VolumeLabel), 11);
    return Refused(DiskKind::NotATestDisk,
                   "a diskette with files of its own, not a test disk (boot sector label " + Printable(field) + ")");
}

// Derives the kind from the ninth name byte alone. Whether the name belongs to a test disk at all
// is left to ReadDiskState, which may overrule the kind.
DiskState StateOfLabel(const uint8_t* root, int entry) {
    const uint8_t* bytes = DirectoryEntry(root, size_t(entry));
    DiskState state;
    state.labelEntry = entry;
    state.name.assign(reinterpret_cast<const char*>(bytes), 11);
    state.savedTime = LoadWord(bytes + dirent::Time);
    state.savedDate = LoadWord(bytes + dirent::Date);
    uint8_t stage = state.StageCode();
    if (stage == stage::RolloverTest) {
        state.kind = DiskKind::NotRun;
    } else if (stage >= stage::Evaluate2000 && stage <= stage::EvaluateOther) {
        state.kind = DiskKind::Interrupted;
    } else if (stage >= '0' && stage <= '9') {
        state.kind = DiskKind::Finished;
    } else if (stage == stage::Halt) {
        state.kind = DiskKind::Halted;
    } else {
        // The entry, name and times stay filled in although the disk is refused, so a report can
        // still show the label.
        state.kind = DiskKind::NotATestDisk;
        state.reason = "its label " + Printable(state.name) + " holds a stage that the test program does not know";
    }
    return state;
}

constexpr char MakeAgain[] =
    "; make it again on a freshly formatted diskette (for an image: mformat -C -f 1440 -i IMAGE ::, "
    "then kestrin --batch A --drive-a IMAGE)";

// Why the program file is not the test program as the maker writes it, or empty. Read as the
// loader reads it: one run of sectors from its first cluster.
std::string ProgramProblem(const ReadOnlyMedium& medium, const uint8_t* boot, const uint8_t* root) {
    int entry = FindProgramEntry(root);
    if (entry < 0) return std::string("no ") + ProgramFileName + " among its first 16 root entries";
    const uint8_t* bytes = DirectoryEntry(root, size_t(entry));
    uint32_t size = LoadDword(bytes + dirent::FileSize);
    // The size is compared first: the loop below runs up to size and would otherwise read beyond
    // the end of MadeProgramImage.
    if (size != MadeProgramImageSize)
        return std::string("its ") + ProgramFileName + " is " + std::to_string(size) + " bytes, where the maker writes " +
               std::to_string(MadeProgramImageSize);
    uint16_t cluster = LoadWord(bytes + dirent::FirstCluster);
    // FAT numbers its data clusters from 2, so a lower number has no place in the data area and
    // ClusterStart must not be given it.
    if (cluster < 2) return std::string("its ") + ProgramFileName + " has no first cluster";
    uint32_t first = ClusterStart(DataAreaStart(boot), boot[boot::SectorsPerCluster], cluster);
    uint8_t sector[SectorSize];
    // Reads consecutive sectors without following the FAT, so a fragmented copy fails here even if
    // its clusters hold the right bytes.
    for (uint32_t k = 0; k * SectorSize < size; ++k) {
        if (!medium.ReadSector(first + k, sector).empty())
            return std::string("its ") + ProgramFileName + " cannot be read whole";
        // The last sector may be only partly used, and the bytes after the file's end are not
        // compared. With 512-byte sectors, 1300 bytes are compared as 512, 512 and 276.
        size_t length = size - k * SectorSize < SectorSize ? size - k * SectorSize : SectorSize;
        if (std::memcmp(sector, MadeProgramImage + size_t(k) * SectorSize, length) != 0)
            return std::string("its ") + ProgramFileName + " differs from the test program that the maker writes";
    }
    return {};
}

}  // namespace

std::string Printable(const std::string& bytes) {
    std::string text = "\"";
    for (char c : bytes) {
        // As an unsigned byte, a value above 0x7F cannot turn negative, which would spoil both the
        // range test and the two hex digits. A zero byte comes out as \x00.
        uint8_t b = uint8_t(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return text + "\"";
}

// The checks run from the medium inwards: open, size, boot sector, loader, root directory, label,
// program. Later ones use fields that earlier ones have checked, so their order must stay; the
// first that fails supplies the reason.
DiskState ReadDiskState(const std::string& path) {
    ReadOnlyMedium medium(path);
    if (!medium.Open()) {
        int error = medium.OpenError();
        if (error == disk::NoMediumErrno || error == ENXIO) return Refused(DiskKind::NotADiskette, "no diskette in the drive");
        return Refused(DiskKind::NotADiskette, std::string("cannot open it: ") + std::strerror(error));
    }
    if (medium.Medium().IsDirectory()) return Refused(DiskKind::NotADiskette, "a directory");
    std::optional<uint64_t> size = medium.Medium().Bytes();
    if (!size) return Refused(DiskKind::NotADiskette, "neither an image file nor a block device");
    uint64_t bytes = *size;
    // Tested before the read so that a short file is reported with its size rather than as a read
    // error.
    if (bytes < SectorSize) return Refused(DiskKind::NotADiskette, "only " + SizeInWords(bytes) + ", not even one sector");

    uint8_t boot[SectorSize];
    std::string error = medium.ReadSector(0, boot);
    if (!error.empty()) return Refused(DiskKind::NotADiskette, "its first sector cannot be read: " + error);
    // Another fault in the parameter block still counts as FAT here; this only chooses the wording
    // for a medium of an odd size.
    bool fat = ParameterBlockFault(boot) != DisketteFault::NoParameterBlock;
    if (!disk::StandardGeometry(bytes)) {
        std::string size = SizeInWords(bytes) + ", the size of no diskette (they hold 160 KB to 2880 KB)";
        if (!fat) return Refused(DiskKind::NotADiskette, size + ", and no FAT boot sector");
        // A volume that fills the medium exactly is described as one of that size; otherwise both
        // sizes are given, as for an image that was cut short or has bytes added.
        if (VolumeBytes(boot) == bytes) return Refused(DiskKind::NotADiskette, "a FAT volume of " + size);
        return Refused(DiskKind::NotADiskette, size + ", with a FAT volume of " + SizeInWords(VolumeBytes(boot)));
    }
    DisketteFault fault = DisketteFaultOf(boot, bytes);
    if (fault == DisketteFault::NoParameterBlock)
        return Refused(DiskKind::NotADiskette, "no FAT parameter block in its boot sector");
    if (fault != DisketteFault::None) return Refused(DiskKind::NotADiskette, disk::DisketteProblem(boot, bytes));

    // The label decides which refusal fits: without the stem the disk belongs to something else,
    // while the stem with another loader means a damaged test disk.
    if (!BootLabelHasStem(boot)) return NotATestDiskByBootSector(medium, boot, bytes);
    if (!HoldsTestLoader(boot))
        return Refused(DiskKind::NotATestDisk,
                       "boot sector corrupt: its loader is not the test loader (the test program stops there)");
    uint8_t root[SectorSize];
    error = ReadRootSector(medium, boot, bytes, root);
    if (!error.empty()) return Refused(DiskKind::NotATestDisk, error);
    int entry = FindStateLabel(root);
    if (entry < 0) return Refused(DiskKind::NotATestDisk, "no volume label among its first 16 root entries");
    DiskState state = StateOfLabel(root, entry);
    // The stem is checked after StateOfLabel, so the refused state keeps the name and entry, and
    // this reason replaces one that an unknown stage may have left.
    if (!StateLabel(DirectoryEntry(root, size_t(entry))).HasStem()) {
        state.kind = DiskKind::NotATestDisk;
        state.reason = "its volume label " + Printable(state.name) + " is not a test disk's";
    } else if (state.kind == DiskKind::NotRun) {
        // A make cut short where nothing could take it back: the next boot would stop at once.
        if (std::string problem = ProgramProblem(medium, boot, root); !problem.empty()) {
            // Only a disk that is still to be run gets this check; one that is interrupted,
            // finished or halted keeps its kind whatever its program file holds.
            state.kind = DiskKind::NotATestDisk;
            state.reason = "half-made: " + problem + MakeAgain;
        }
    }
    return state;
}

}  // namespace testdisk
