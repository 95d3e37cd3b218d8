// The maker's disk access against recording doors: sector mapping, range guard, lock order, label calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maker/disk_access.h"
#include "tests/maker/disk_result_print.h"
#include "platform/dos/machine.h"
#include <windows.h>

namespace {

using firmware::BiosRegs;

// What the doors saw and what they answer.
struct Doors {
    // Major version in the high byte, minor in the low one: 0x070A is 7.10, 0x0616 is 6.22.
    uint16_t dosVersion = 0x070A;
    uint16_t lockError = 0, unlockError = 0;  // AX with carry, 0 for success
    uint8_t diskStatus = 0;
    bool renameFinds = false;
    uint16_t createError = 0;
    // One entry per interrupt in the order they came, so comparing the whole list checks the order
    // and also that nothing else was called.
    std::vector<std::string> calls;
    BiosRegs lastDisk{}, lastLock{}, lastCreate{}, lastClose{};
    uint8_t fcb[44] = {};
    std::string createPath;
};
// The doors are free functions with no context argument, so what they record and answer has to be
// global. Tests that try several cases reset it before each one.
Doors doors;

// Answers as DOS does: an error goes into AX with carry set. Success clears carry and leaves AX
// alone, so a caller that returns a value sets AX afterwards.
void Answer(BiosRegs& regs, uint16_t error) {
    if (error) {
        regs.ax = error;
        regs.flags |= firmware::CarryFlag;
    } else {
        regs.flags &= uint16_t(~firmware::CarryFlag);
    }
}

}  // namespace

// The DOS version sits in the high word, as in 16-bit Windows; the low word says Windows 3.10.
DWORD GetVersion() { return MAKELONG(0x0A03, doors.dosVersion); }

namespace dos {

void DosInterrupt(BiosRegs& regs, void* dsdx) {
    // Lock and unlock share this AX and differ only in CX. Any CX other than 0x084B is recorded as
    // an unlock.
    if (regs.ax == 0x440D) {
        bool lock = regs.cx == 0x084B;
        doors.calls.push_back(std::string(lock ? "lock " : "unlock ") + std::to_string(regs.bl));
        doors.lastLock = regs;
        return Answer(regs, lock ? doors.lockError : doors.unlockError);
    }
    switch (regs.ah) {
        case 0x0D: doors.calls.push_back("dos reset"); return;
        case 0x17:
            doors.calls.push_back("rename");
            std::memcpy(doors.fcb, dsdx, sizeof doors.fcb);
            // A rename through a file control block reports in AL, 0 for found and 0xFF for no
            // match, and not through carry.
            regs.al = doors.renameFinds ? 0 : 0xFF;
            return;
        case 0x3C:
            doors.calls.push_back("create");
            doors.createPath = static_cast<const char*>(dsdx);
            doors.lastCreate = regs;
            Answer(regs, doors.createError);
            // The handle given out is 7, so the test can see that this very handle is closed, as
            // "close 7".
            if (!doors.createError) regs.ax = 7;
            return;
        case 0x3E: doors.calls.push_back("close " + std::to_string(regs.bx)); return;
        default: doors.calls.push_back("other"); return;
    }
}

// The registers are copied before AH is overwritten with the status, so lastDisk still holds the
// function number that was asked for.
void FirmwareInterrupt(uint8_t vector, BiosRegs& regs, void*) {
    doors.calls.push_back("int " + std::to_string(vector) + " ah " + std::to_string(regs.ah));
    doors.lastDisk = regs;
    regs.ah = doors.diskStatus;
}

}  // namespace dos

namespace {

using Calls = std::vector<std::string>;
// The log writes numbers in decimal: 19 is the disk interrupt 13h.
const std::string Read = "int 19 ah 2", Write = "int 19 ah 3";

class DiskAccessDoors : public ::testing::Test {
protected:
    void SetUp() override { doors = Doors{}; }
    uint8_t buffer[512] = {};
};

TEST_F(DiskAccessDoors, MapsLogicalSectorsToCylinderHeadSector) {
    struct Case {
        DriveGeometry geometry;
        uint32_t sector;
        uint8_t ch, cl, dh;
    };
    // With 2 heads and 18 sectors a track, sector 19 is track 1, remainder 1: cylinder 0, head 1
    // and, as sectors count from 1, sector 2. Cylinder 300 is 0x12C, so CH gets 0x2C and CL gets
    // 0x40 for bit 8 plus sector 5, 0x45.
    const Case cases[] = {
        {{0, 1, 1}, 0, 0, 1, 0},        {{0, 2, 18}, 19, 0, 2, 1},     {{0, 2, 18}, 36, 1, 1, 0},
        {{1, 2, 18}, 2879, 79, 18, 1},  {{0, 2, 9}, 17, 0, 9, 1},
        // Cylinder 300: bits 8 and 9 go to CL's top bits.
        {{1, 2, 18}, 300 * 36 + 18 + 4, 0x2C, 0x45, 1},
    };
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            doors = Doors{};
            EXPECT_EQ(write ? WriteLogicalSector(c.geometry, c.sector, buffer)
                            : ReadLogicalSector(c.geometry, c.sector, buffer), DiskResult::Success());
            const BiosRegs& r = doors.lastDisk;
            EXPECT_EQ(r.ah, write ? 3 : 2);
            EXPECT_EQ(r.al, 1);
            EXPECT_EQ(r.ch, c.ch) << "sector " << c.sector;
            EXPECT_EQ(r.cl, c.cl) << "sector " << c.sector;
            EXPECT_EQ(r.dh, c.dh) << "sector " << c.sector;
            EXPECT_EQ(r.dl, c.geometry.DriveNumber) << "sector " << c.sector;
        }
    }
}

TEST_F(DiskAccessDoors, UnaddressableSectorsTouchNothing) {
    struct Case {
        DriveGeometry geometry;
        uint32_t sector;
    };
    // The track number, sector / SectorsPerTrack, must fit in 16 bits: 65536 * 18 gives track
    // 65536, one too many. Zero heads or sectors would otherwise mean a division by zero.
    const Case cases[] = {
        {{0, 2, 18}, 65536u * 18}, {{0, 2, 18}, 0xFFFFFFFF}, {{0, 0, 18}, 0}, {{0, 2, 0}, 0}, {{0, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        doors = Doors{};
        EXPECT_EQ(ReadLogicalSector(c.geometry, c.sector, buffer), DiskResult::Unaddressable());
        EXPECT_EQ(WriteLogicalSector(c.geometry, c.sector, buffer), DiskResult::Unaddressable());
        // The default version is 7.10, where a write starts with a lock, so an empty list shows
        // that the guard comes before the lock as well.
        EXPECT_EQ(doors.calls, Calls{}) << c.sector << " on " << c.geometry.HeadCount << "x" << c.geometry.SectorsPerTrack;
    }
    EXPECT_EQ(ReadLogicalSector({0, 2, 18}, 65536u * 18 - 1, buffer), DiskResult::Success()) << "the last addressable sector";
}

TEST_F(DiskAccessDoors, WritesAreLockedFromDos7On) {
    struct Case {
        const char* what;
        uint16_t version, lockError, unlockError;
        uint8_t diskStatus;
        DiskResult result;
        Calls calls;
    };
    const DiskResult Written = DiskResult::Success();
    // The first error wins: a failed write is reported even if the unlock fails too, while an
    // unlock error counts only after a good write. The 6.22 row sets both lock errors to show that
    // they are never asked for.
    const Case cases[] = {
        {"7.10 good write", 0x070A, 0, 0, 0, Written, {"lock 1", Write, "unlock 1"}},
        {"7.00 good write", 0x0700, 0, 0, 0, Written, {"lock 1", Write, "unlock 1"}},
        {"failed lock writes nothing", 0x070A, 0x21, 0, 0, DiskResult::Dos(0x21), {"lock 1"}},
        {"failed unlock spoils a good write", 0x070A, 0, 5, 0, DiskResult::Dos(5), {"lock 1", Write, "unlock 1"}},
        {"failed write is unlocked and kept", 0x070A, 0, 5, 3, DiskResult::Firmware(3), {"lock 1", Write, "unlock 1"}},
        {"6.22 takes no lock", 0x0616, 0x21, 0x21, 0, Written, {Write}},
        {"6.22 write status", 0x0616, 0, 0, 0x80, DiskResult::Firmware(0x80), {Write}},
    };
    for (const Case& c : cases) {
        doors = Doors{};
        doors.dosVersion = c.version;
        doors.lockError = c.lockError;
        doors.unlockError = c.unlockError;
        doors.diskStatus = c.diskStatus;
        EXPECT_EQ(WriteLogicalSector({1, 2, 18}, 40, buffer), c.result) << c.what;
        EXPECT_EQ(doors.calls, c.calls) << c.what;
    }
    // The unlock comes last, so lastLock holds its registers here and not those of the lock.
    doors = Doors{};
    WriteLogicalSector({1, 2, 18}, 40, buffer);
    EXPECT_EQ(doors.lastLock.bh, 0);
    EXPECT_EQ(doors.lastLock.dx, 0);
    doors = Doors{};
    doors.diskStatus = 0x04;
    EXPECT_EQ(ReadLogicalSector({1, 2, 18}, 40, buffer), DiskResult::Firmware(0x04));
    EXPECT_EQ(doors.calls, Calls{Read}) << "reads take no lock";
}

// The status returned is the firmware's, and the firmware is asked only after DOS has done its own
// disk reset, which flushes its buffers.
TEST_F(DiskAccessDoors, ResetAsksDosThenTheFirmware) {
    doors.diskStatus = 0x80;
    EXPECT_EQ(ResetDrive(1), DiskResult::Firmware(0x80));
    EXPECT_EQ(doors.calls, (Calls{"dos reset", "int 19 ah 0"}));
    EXPECT_EQ(doors.lastDisk.dl, 1);
}

TEST_F(DiskAccessDoors, LabelIsRenamedOrElseCreated) {
    doors.renameFinds = true;
    EXPECT_EQ(WriteVolumeLabel(1, "BIOSTESTA"), DiskResult::Success());
    EXPECT_EQ(doors.calls, Calls{"rename"});
    // An extended control block: 0xFF, five zero bytes, attribute 8 for a volume label, then the
    // drive counted from 1, so drive 1 becomes 2, B:.
    uint8_t expected[44] = {0xFF, 0, 0, 0, 0, 0, 0x08, 2};
    // Eleven question marks match whatever label is there. The new name follows at offset 24,
    // padded with blanks to eleven characters.
    std::memcpy(expected + 8, "???????????", 11);
    std::memcpy(expected + 24, "BIOSTESTA  ", 11);
    EXPECT_EQ(std::memcmp(doors.fcb, expected, 44), 0);

    struct Case {
        uint8_t drive;
        const char* label;
        const char* path;
    };
    // The rename finds nothing here, so the label is created as a file name, with a dot after the
    // eighth character only if more follow: BIOSTESTA becomes BIOSTEST.A, EIGHTCHR stays whole.
    for (Case c : {Case{0, "BIOSTESTA", "A:\\BIOSTEST.A"}, Case{1, "SHORT", "B:\\SHORT"},
                   Case{0, "EIGHTCHR", "A:\\EIGHTCHR"}, Case{0, "ABCDEFGHIJK", "A:\\ABCDEFGH.IJK"}}) {
        doors = Doors{};
        EXPECT_EQ(WriteVolumeLabel(c.drive, c.label), DiskResult::Success());
        EXPECT_EQ(doors.calls, (Calls{"rename", "create", "close 7"})) << c.label;
        EXPECT_EQ(doors.createPath, c.path);
        // Attribute 8 makes the new entry a volume label and not an ordinary file.
        EXPECT_EQ(doors.lastCreate.cx, 0x0008);
    }
    // A failed create gives no handle, so no close may follow, and the DOS error is the result.
    doors = Doors{};
    doors.createError = 5;
    EXPECT_EQ(WriteVolumeLabel(0, "BIOSTESTA"), DiskResult::Dos(5));
    EXPECT_EQ(doors.calls, (Calls{"rename", "create"}));
}

}  // namespace
