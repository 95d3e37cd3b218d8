/*
 * Damages diskette images at random, runs the maker on an image file inside this process and
 * compares its outcome with what the report reads. The damage functions draw their choices from
 * the caller's generator, so the same image and generator state give the same damage, and they
 * append a note of each change to a string. A caller writes the image to a file first, passes the
 * path to MakeInProcess and, if the disk was made, to ReportDisagreement. The run sets up the
 * window system, the machine and the front end anew each time.
 */
#include "tests/fuzz/fuzz_cases.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/dos/machine.h"
#include "platform/classlib/owl.h"
#include "platform/front_ends/scripted_front_end.h"
#include "platform/winapi/window_system.h"
#include "report/disk_state.h"
#include "testdisk/layout.h"


namespace fuzz {
namespace {

constexpr size_t Sector = testdisk::SectorSize;

// Gives 0 to count - 1. A count of zero gives 0 without drawing a number, which avoids a division
// by zero.
size_t Pick(std::mt19937_64& random, size_t count) { return count ? size_t(random() % count) : 0; }

// Values that parameter-block arithmetic trips over.
uint16_t EdgeValue(std::mt19937_64& random, uint16_t old) {
    // Besides these values, the old one is moved up or down by 1 to 3, wrapping at 16 bits: 0 can
    // become 0xFFFF. For a one-byte field SetField stores the low byte, so 0x100 arrives there as
    // 0.
    const uint16_t values[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x1FF, 0x200, 0x201, 0x400, 0x7FFF, 0x8000, 0xFFFF};
    switch (Pick(random, 3)) {
        case 0: return values[Pick(random, std::size(values))];
        case 1: return uint16_t(old + 1 + Pick(random, 3));
        default: return uint16_t(old - 1 - Pick(random, 3));
    }
}

// Offset and width are in bytes from the start of the image. In a field of width 4, SetField
// changes just the low two bytes.
struct Field {
    const char* name;
    size_t offset, width;
};
// The parameter block and the rest of the boot sector's header.
constexpr Field BootFields[] = {
    {"jump", 0, 1},           {"bytes per sector", 11, 2}, {"sectors per cluster", 13, 1},
    {"reserved sectors", 14, 2}, {"FAT count", 16, 1},    {"root entries", 17, 2},
    {"total sectors", 19, 2}, {"media", 21, 1},            {"sectors per FAT", 22, 2},
    {"sectors per track", 24, 2}, {"heads", 26, 2},        {"hidden sectors", 28, 4},
    {"large total", 32, 4},   {"drive number", 36, 1},     {"extended signature", 38, 1},
    {"signature", 510, 2},
};

void SetField(Bytes& image, const Field& field, std::mt19937_64& random, std::string& what) {
    // An image too short to hold the field stays as it is, and no note is written.
    if (image.size() < field.offset + field.width) return;
    uint16_t old = uint16_t(image[field.offset] | (field.width > 1 ? image[field.offset + 1] << 8 : 0));
    uint16_t value = EdgeValue(random, old);
    image[field.offset] = uint8_t(value);
    if (field.width > 1) image[field.offset + 1] = uint8_t(value >> 8);
    what += std::string(field.name) + "=" + std::to_string(field.width == 1 ? value & 0xFF : value) + "; ";
}

// Where the volume keeps what: from its own parameter block, or the 1.44 MB layout when
// that block makes no sense.
struct Areas {
    // Byte offsets, not sectors. Each area ends where the next begins: the FATs run from fatStart
    // up to rootStart, the root directory from there up to dataStart.
    size_t fatStart, rootStart, dataStart;
};
// With 1 reserved sector, 2 FATs of 9 and 224 root entries, the root starts at sector 19 and takes
// 224 * 32 / 512 = 14 sectors, so the data starts at 33. These are also the fallback numbers. A
// word beyond the end of the image reads as 0, which for the reserved sectors or the FAT size
// leads to the fallback.
Areas AreasOf(const Bytes& image) {
    auto word = [&](size_t at) { return at + 1 < image.size() ? size_t(image[at] | image[at + 1] << 8) : 0; };
    size_t reserved = word(14), perFat = word(22), fats = image.size() > 16 ? image[16] : 0, root = word(17);
    Areas areas{reserved * Sector, (reserved + fats * perFat) * Sector, 0};
    // Rounds the directory up to whole sectors: 20 entries are 640 bytes and take 1024.
    areas.dataStart = areas.rootStart + (root * 32 + Sector - 1) / Sector * Sector;
    if (reserved == 0 || perFat == 0 || fats == 0 || areas.dataStart >= image.size()) areas = {Sector, 19 * Sector, 33 * Sector};
    return areas;
}

void ChangeBytes(Bytes& image, size_t from, size_t to, std::mt19937_64& random, const char* area, std::string& what) {
    // The fallback layout may lie beyond the end of a shortened image; after this limit such a
    // range is empty and nothing changes.
    to = std::min(to, image.size());
    if (from >= to) return;
    size_t count = 1 + Pick(random, 4);
    for (size_t i = 0; i < count; ++i) {
        size_t at = from + Pick(random, to - from);
        // Half the time a random byte, which may equal the old one, otherwise one flipped bit,
        // which always differs.
        uint8_t value = Pick(random, 2) ? uint8_t(random()) : uint8_t(image[at] ^ (1u << Pick(random, 8)));
        image[at] = value;
        what += std::string(area) + "[" + std::to_string(at) + "]=" + std::to_string(value) + "; ";
    }
}

// Cutting more than there is gives size 0, so the image can become empty. Bytes added by growing
// are zeros.
void Resize(Bytes& image, std::mt19937_64& random, std::string& what) {
    size_t size = image.size();
    auto shorter = [&](size_t by) { return size > by ? size - by : 0; };
    switch (Pick(random, 4)) {
        case 0: size = Sector * (1 + Pick(random, 64)); break;          // a few sectors only
        case 1: size = shorter(Sector * (1 + Pick(random, 40))); break;  // the end cut off
        case 2: size = shorter(1 + Pick(random, Sector - 1)); break;     // a part sector short
        default: size = size + Sector * (1 + Pick(random, 40)); break;  // longer than its format
    }
    image.resize(size, 0);
    what += "size=" + std::to_string(size) + "; ";
}

}  // namespace

// The order matters: the disk check fuzzer uses its first input byte as an index here, so
// reordering or inserting sizes changes what a saved input means.
const std::vector<uint64_t>& DisketteSizes() {
    static const std::vector<uint64_t> sizes = {368640, 737280, 1228800, 1474560, 2949120};
    return sizes;
}

Bytes ReadFileBytes(const std::string& path) {
    // Opened at the end so that tellg gives the size; seekg then goes back to the start for the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    Bytes bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Returns a copy, so a caller can damage the image without touching the stored one. The process
// number in the file name keeps fuzzers running side by side apart.
Bytes BlankDiskette(uint64_t bytes) {
    static std::map<uint64_t, Bytes> formatted;  // formatting goes through a file: once per size
    auto found = formatted.find(bytes);
    if (found != formatted.end()) return found->second;
    std::string path = (std::filesystem::temp_directory_path() / ("blank_" + std::to_string(getpid()) + ".img")).string();
    if (!dos::FormatDiskette(path, bytes)) throw std::runtime_error("cannot format " + path);
    Bytes image = ReadFileBytes(path);
    std::filesystem::remove(path);
    return formatted[bytes] = image;
}

void Damage(Bytes& image, std::mt19937_64& random, std::string& what) {
    size_t changes = 1 + Pick(random, 3);
    for (size_t i = 0; i < changes; ++i) {
        // Worked out again for each change, because the one before may have altered the parameter
        // block or the size.
        Areas areas = AreasOf(image);
        switch (Pick(random, 8)) {
            case 0:
            case 1: SetField(image, BootFields[Pick(random, std::size(BootFields))], random, what); break;
            case 2: ChangeBytes(image, 0, Sector, random, "boot", what); break;
            case 3: ChangeBytes(image, areas.fatStart, areas.rootStart, random, "fat", what); break;
            case 4: ChangeBytes(image, areas.rootStart, areas.dataStart, random, "root", what); break;
            case 5: ChangeBytes(image, 0, image.size(), random, "byte", what); break;
            case 6: {
                // Sectors 0 to 39 cover the boot sector, FATs and root directory of a 1.44 MB disk
                // and its first seven data sectors. Beyond the end of the image nothing is filled,
                // though the note is still added.
                size_t sector = Pick(random, 40);
                uint8_t fill = Pick(random, 2) ? 0xF6 : uint8_t(random());
                for (size_t at = sector * Sector; at < std::min(image.size(), (sector + 1) * Sector); ++at) image[at] = fill;
                what += "sector " + std::to_string(sector) + " filled " + std::to_string(fill) + "; ";
                break;
            }
            default: Resize(image, random, what); break;
        }
    }
}

void DamageTestDisk(Bytes& image, std::mt19937_64& random, std::string& what) {
    // Taken once, before the first change, so a damaged parameter block does not move the ranges
    // that later changes aim at.
    Areas areas = AreasOf(image);
    size_t changes = 1 + Pick(random, 2);
    for (size_t i = 0; i < changes; ++i) {
        switch (Pick(random, 6)) {
            case 0:
            // From behind the header fields up to the signature at 510, which stays untouched
            // here.
            case 1: ChangeBytes(image, 62, 510, random, "loader", what); break;
            case 2: ChangeBytes(image, areas.dataStart, areas.dataStart + testdisk::MaxProgramSize, random, "program", what); break;
            // 64 bytes are the first two root entries; on the standard test disk these are the
            // label and the program.
            case 3: ChangeBytes(image, areas.rootStart, areas.rootStart + 64, random, "entry", what); break;
            case 4: ChangeBytes(image, areas.fatStart, areas.rootStart, random, "fat", what); break;
            default: SetField(image, BootFields[Pick(random, std::size(BootFields))], random, what); break;
        }
    }
}

// Tells the case from the start of the first error text, so the list has to follow the maker's
// wording: a message that is reworded there would no longer match here.
bool MakeResult::FailedAfterWriting() const {
    for (const char* text : {"Cannot write file", "Cannot open file", "Verification failed", "Unable to write boot sector"})
        if (firstError.rfind(text, 0) == 0) return true;
    return false;
}

// The drive and the button presses must be in place before OwlMain, which runs the whole program
// and returns after it ends. The outcome is gathered from the message boxes recorded meanwhile.
MakeResult MakeInProcess(const std::string& image) {
    MakeResult result;
    win::ResetWindowSystem();
    dos::MachineConfig machine;
    machine.driveA = image;
    dos::ConfigureMachine(machine);
    win::ScriptedFrontEnd frontEnd;
    frontEnd.Press("Make A:");
    frontEnd.Press("Exit");
    frontEnd.OnRecord([&](const win::RecordLine& r) {
        if (r.kind != win::RecordKind::MessageBox) return;
        if (r.caption == "Instructions") result.made = true;
        // Keeps the first error, since later boxes may just follow from it.
        if (r.caption == "Error" && result.firstError.empty()) result.firstError = r.text;
    });
    win::UseFrontEnd(&frontEnd);
    char name[] = "kestrin";
    char* argv[] = {name, nullptr};
    OwlMain(1, argv);
    // The front end is a local object, so its pointer must be withdrawn before the function
    // returns.
    win::UseFrontEnd(nullptr);
    // An error box outweighs the Instructions box, whichever came first.
    if (!result.firstError.empty()) result.made = false;
    return result;
}


// Empty means agreement. A disk just made has not been run, so NotRun is the one kind accepted;
// otherwise the text gives the report's reason or, without one, the number of the kind.
std::string ReportDisagreement(const std::string& image) {
    testdisk::DiskState state = testdisk::ReadDiskState(image);
    if (state.kind == testdisk::DiskKind::NotRun) return {};
    return "made, but the report reads it as no test disk to run: " +
           (state.reason.empty() ? "kind " + std::to_string(int(state.kind)) : state.reason);
}

}  // namespace fuzz
