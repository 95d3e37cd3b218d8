// Runs the disk maker in-process with a scripted user: presses and keys when the application
// waits for input, answers to message boxes, and a record of every box and gauge position.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/disk/diskette_drive.h"
#include "platform/dos/machine.h"
#include "platform/winapi/window_system.h"
#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace kestrin_test {

using Bytes = std::vector<uint8_t>;

struct ShownBox {
    std::string caption;
    std::string text;
    UINT type;
    friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

struct GaugePosition {
    std::string caption;
    int value;
    friend bool operator==(const GaugePosition&, const GaugePosition&) = default;
};

// For failure messages.
std::ostream& operator<<(std::ostream& out, const ShownBox& box);
std::ostream& operator<<(std::ostream& out, const GaugePosition& position);

// The state a user sees of one control.
struct ControlState {
    bool exists = false;
    bool enabled = false;
    RECT rect{};  // in the dialog's client coordinates
};

class ScriptedUser : public win::FrontEnd {
public:
    using Answer = std::function<int(const win::MessageBoxInfo&)>;

    // Input given when the application next waits in its message loop, in order.
    ScriptedUser& Press(int controlId);
    ScriptedUser& Key(int virtualKey);
    ScriptedUser& Then(std::function<void()> action);
    // Default: OK for OK boxes, Cancel for Retry/Cancel boxes.
    ScriptedUser& Answering(Answer answer);

    bool FeedInput(bool wait) override;
    int RunMessageBox(const win::MessageBoxInfo& box) override;

    const std::vector<ShownBox>& Boxes() const { return boxes_; }
    const std::vector<GaugePosition>& Gauge() const { return gauge_; }
    // Boxes with this caption.
    std::vector<std::string> TextsOf(const std::string& caption) const;
    // Whether the application consumed every scripted input.
    bool ScriptDone() const { return script_.empty(); }

    static HWND DialogWindow();
    static ControlState Control(int id);
    static HWND FocusedControl();

private:
    void SampleGauge();

    std::deque<std::function<void()>> script_;
    Answer answer_;
    std::vector<ShownBox> boxes_;
    std::vector<GaugePosition> gauge_;
};

// Configures the DOS machine and runs Kestrin until it ends; returns the exit code. attach
// runs once the machine is configured, to put the test's own drives into dos::Drives().
int RunKestrin(ScriptedUser& user, const dos::MachineConfig& machine, std::function<void()> attach = {});
// Drive A: only.
int RunKestrin(ScriptedUser& user, const std::string& driveA, std::function<void()> attach = {});

// ---- Diskettes ----------------------------------------------------------------------------
struct Format {
    const char* name;
    unsigned kilobytes;
};
extern const Format StandardFormats[5];

using testsupport::ScratchDir;

// Makes a test disk of a blank 1.44 MB image in the directory (Make A:, then Exit); the path.
// mkfsOptions go to mkfs.fat for the blank.
std::string MakeTestDisk(const ScratchDir& scratch, const std::string& mkfsOptions = {});

// mkfs.fat -C of that many kilobytes; extra options go before the path.
void FormatImage(const std::string& path, unsigned kilobytes, const std::string& options = {});
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
using testsupport::CommandResult;
using testsupport::HaveTool;
using testsupport::Quoted;
using testsupport::RunCommand;

Bytes BuiltTestProgram();
Bytes BuiltLoader();

// Entry 0's and entry 1's 32 bytes of the first root-directory sector of an image.
Bytes RootEntry(const Bytes& image, int index);

// A drive over an image that counts its sector transfers and can spoil one byte of whatever
// is written to a chosen logical sector: 0xA5 (0x5A where it was 0xA5), or a value given.
class TappedDrive : public disk::DisketteDrive {
public:
    explicit TappedDrive(std::string path) : DisketteDrive(std::move(path)) {}
    void CorruptWrites(uint32_t logical, size_t offset, std::optional<uint8_t> value = {}) {
        corrupt_[logical] = offset;
        if (value) values_[logical] = *value;
    }

    uint8_t ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer) override;
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override;

    int reads = 0, writes = 0;

private:
    uint32_t Logical(uint16_t cylinder, uint8_t head, uint8_t sector);
    std::map<uint32_t, size_t> corrupt_;
    std::map<uint32_t, uint8_t> values_;
};

// Sector calls that the maker's disk layer makes through the firmware door (INT 13h 02h/03h).
struct FirmwareSectorCalls {
    int reads = 0, writes = 0;
    int Total() const { return reads + writes; }
};
FirmwareSectorCalls& FirmwareCalls();

// Every INT 13h call of the maker's disk layer: function (00h reset, 02h read, 03h write) and,
// for a transfer, the logical sector by the 1.44 MB geometry (0 for a reset).
struct DiskCall {
    uint8_t function;
    uint32_t logical;
    friend bool operator==(const DiskCall&, const DiskCall&) = default;
};
std::vector<DiskCall>& MakerDiskCalls();
int CallsOf(uint8_t function, uint32_t logical);
// The maker's own disk calls of one function and sector fail with the status from the n-th such
// call on (1: from the first), without reaching the drive; the DOS stand-in's calls are not touched.
struct DiskFault {
    uint8_t function;
    uint32_t logical;
    int fromCall;
    uint8_t status;
};
std::optional<DiskFault>& MakerDiskFault();
// The maker's DOS generic IOCTL calls of one minor code (CX) fail with this DOS error in AX.
struct IoctlFault {
    uint16_t minorCode;
    uint16_t error;
};
std::optional<IoctlFault>& MakerIoctlFault();
// Runs after each sector read the maker's disk layer makes, with the call's registers as
// given and the buffer as read: lets a test show the maker what a drive might return.
using ReadHook = std::function<void(const firmware::BiosRegs& call, uint8_t* buffer)>;
ReadHook& AfterFirmwareRead();

}  // namespace kestrin_test
