// The scripted user, the diskette helpers and the counters behind the maker's tests.
#include "tests/maker/kestrin_harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "maker/resources.h"
#include "platform/dos/dos_functions.h"
#include "platform/dos/machine.h"
#include "platform/classlib/owl.h"
#include "testdisk/layout.h"

namespace kestrin_test {

// ---- Scripted user ----------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
    return out << "[" << box.caption << "|" << box.text << "|type " << box.type << "]";
}

std::ostream& operator<<(std::ostream& out, const GaugePosition& position) {
    return out << "{\"" << position.caption << "\", " << position.value << "}";
}

ScriptedUser& ScriptedUser::Press(int controlId) {
    script_.push_back([controlId] { win::PostClickOn(GetDlgItem(DialogWindow(), controlId)); });
    return *this;
}

ScriptedUser& ScriptedUser::Key(int virtualKey) {
    script_.push_back([virtualKey] { win::PostKey(virtualKey); });
    return *this;
}

ScriptedUser& ScriptedUser::Then(std::function<void()> action) {
    script_.push_back(std::move(action));
    return *this;
}

ScriptedUser& ScriptedUser::Answering(Answer answer) {
    answer_ = std::move(answer);
    return *this;
}

bool ScriptedUser::FeedInput(bool wait) {
    SampleGauge();
    if (!wait) return true;
    if (script_.empty()) return false;
    auto next = std::move(script_.front());
    script_.pop_front();
    next();
    return true;
}

int ScriptedUser::RunMessageBox(const win::MessageBoxInfo& box) {
    SampleGauge();
    boxes_.push_back({box.caption, box.text, box.type});
    if (answer_) return answer_(box);
    return (box.type & MB_TYPEMASK) == MB_RETRYCANCEL ? IDCANCEL : box.buttons.front();
}

std::vector<std::string> ScriptedUser::TextsOf(const std::string& caption) const {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes_)
        if (box.caption == caption) texts.push_back(box.text);
    return texts;
}

void ScriptedUser::SampleGauge() {
    HWND dialog = DialogWindow();
    HWND gauge = dialog ? GetDlgItem(dialog, resource::GaugeId) : nullptr;
    if (!gauge) return;
    GaugePosition now{gauge->gaugeCaption, gauge->gaugeValue};
    if (gauge_.empty() || !(gauge_.back() == now)) gauge_.push_back(now);
}

namespace {
HWND FindDialog(HWND window) {
    if (!window) return nullptr;
    if (window->kind == win::WindowKind::Dialog) return window;
    for (HWND child : window->children)
        if (HWND found = FindDialog(child)) return found;
    return nullptr;
}
}  // namespace

HWND ScriptedUser::DialogWindow() {
    for (HWND top : win::TopLevelWindows())
        if (HWND found = FindDialog(top)) return found;
    return nullptr;
}

ControlState ScriptedUser::Control(int id) {
    HWND dialog = DialogWindow();
    HWND control = dialog ? GetDlgItem(dialog, id) : nullptr;
    if (!control) return {};
    return {true, IsWindowEnabled(control) != 0, control->rect};
}

HWND ScriptedUser::FocusedControl() { return GetFocus(); }

int RunKestrin(ScriptedUser& user, const std::string& driveA, std::function<void()> attach) {
    dos::MachineConfig machine;
    machine.driveA = driveA;
    return RunKestrin(user, machine, std::move(attach));
}

int RunKestrin(ScriptedUser& user, const dos::MachineConfig& machine, std::function<void()> attach) {
    win::ResetWindowSystem();
    dos::ConfigureMachine(machine);
    if (attach) attach();
    win::UseFrontEnd(&user);
    char name[] = "kestrin";
    char* argv[] = {name, nullptr};
    int code = OwlMain(1, argv);
    win::UseFrontEnd(nullptr);
    return code;
}

std::string MakeTestDisk(const ScratchDir& scratch, const std::string& mkfsOptions) {
    std::string image = scratch.File("made.img");
    FormatImage(image, 1440, mkfsOptions);
    ScriptedUser user;
    user.Press(resource::MakeAButtonId).Press(resource::ExitButtonId);
    RunKestrin(user, image);
    if (user.TextsOf("Instructions").size() != 1) throw std::runtime_error("the make failed");
    return image;
}

// ---- Diskettes --------------------------------------------------------------------------

const Format StandardFormats[5] = {
    {"360KB", 360}, {"720KB", 720}, {"1200KB", 1200}, {"1440KB", 1440}, {"2880KB", 2880},
};

void FormatImage(const std::string& path, unsigned kilobytes, const std::string& options) {
    std::filesystem::remove(path);
    CommandResult made = RunCommand("mkfs.fat -C " + options + " " + Quoted(path) + " " + std::to_string(kilobytes));
    if (made.exitCode != 0) throw std::runtime_error("mkfs.fat failed: " + made.output);
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes BuiltTestProgram() { return ReadBytes(std::string(IMAGES_DIR) + "/BIOSTEST.SYS"); }
Bytes BuiltLoader() { return ReadBytes(std::string(IMAGES_DIR) + "/TESTLDR.BIN"); }

Bytes RootEntry(const Bytes& image, int index) {
    uint32_t root = testdisk::RootDirectoryStart(image.data());
    size_t at = size_t(root) * testdisk::SectorSize + size_t(index) * testdisk::dirent::Size;
    return Bytes(image.begin() + long(at), image.begin() + long(at + testdisk::dirent::Size));
}

// ---- Drives -----------------------------------------------------------------------------

uint32_t TappedDrive::Logical(uint16_t cylinder, uint8_t head, uint8_t sector) {
    disk::Geometry g = DriveGeometry();
    return (uint32_t(cylinder) * g.heads + head) * g.sectorsPerTrack + sector - 1u;
}

uint8_t TappedDrive::ReadSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buffer) {
    ++reads;
    return DisketteDrive::ReadSectors(cylinder, head, sector, count, buffer);
}

uint8_t TappedDrive::WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                                  const uint8_t* buffer) {
    ++writes;
    uint32_t first = Logical(cylinder, head, sector);
    std::vector<uint8_t> changed(buffer, buffer + size_t(count) * testdisk::SectorSize);
    for (uint8_t k = 0; k < count; ++k)
        if (auto corrupt = corrupt_.find(first + k); corrupt != corrupt_.end()) {
            uint8_t& byte = changed[size_t(k) * testdisk::SectorSize + corrupt->second];
            auto value = values_.find(corrupt->first);
            byte = value != values_.end() ? value->second : byte == 0xA5 ? 0x5A : 0xA5;
        }
    return DisketteDrive::WriteSectors(cylinder, head, sector, count, changed.data());
}

FirmwareSectorCalls& FirmwareCalls() {
    static FirmwareSectorCalls calls;
    return calls;
}

ReadHook& AfterFirmwareRead() {
    static ReadHook hook;
    return hook;
}

std::vector<DiskCall>& MakerDiskCalls() {
    static std::vector<DiskCall> calls;
    return calls;
}

int CallsOf(uint8_t function, uint32_t logical) {
    return int(std::count(MakerDiskCalls().begin(), MakerDiskCalls().end(), DiskCall{function, logical}));
}

std::optional<DiskFault>& MakerDiskFault() {
    static std::optional<DiskFault> fault;
    return fault;
}

std::optional<IoctlFault>& MakerIoctlFault() {
    static std::optional<IoctlFault> fault;
    return fault;
}

// Records the call; true when it is to fail, with the status set as the firmware sets it.
bool RecordDiskCall(uint8_t vector, firmware::BiosRegs& regs) {
    if (vector != firmware::vector::Disk || regs.ah > 0x03 || regs.ah == 0x01) return false;
    uint32_t logical = 0;
    if (regs.ah != 0x00) {
        uint32_t cylinder = firmware::ChClCylinder(regs.ch, regs.cl), sector = firmware::ClSector(regs.cl);
        logical = (cylinder * 2 + regs.dh) * 18 + (sector ? sector - 1 : 0);
    }
    DiskCall call{regs.ah, logical};
    MakerDiskCalls().push_back(call);
    const std::optional<DiskFault>& fault = MakerDiskFault();
    if (!fault || fault->function != call.function || fault->logical != call.logical ||
        CallsOf(call.function, call.logical) < fault->fromCall)
        return false;
    regs.ah = fault->status;
    regs.al = 0;
    regs.flags |= firmware::CarryFlag;
    return true;
}

}  // namespace kestrin_test

// The DOS door, wrapped at link time so that a test can fail the maker's volume locks.
extern "C" void __real__ZN3dos12DosInterruptERN8firmware8BiosRegsEPv(firmware::BiosRegs& regs, void* dsdx);
extern "C" void __wrap__ZN3dos12DosInterruptERN8firmware8BiosRegsEPv(firmware::BiosRegs& regs, void* dsdx) {
    const auto& fault = kestrin_test::MakerIoctlFault();
    if (fault && regs.ax == dos::function::GenericIoctl && regs.cx == fault->minorCode) {
        regs.ax = fault->error;
        firmware::SetCarry(regs);
        return;
    }
    __real__ZN3dos12DosInterruptERN8firmware8BiosRegsEPv(regs, dsdx);
}

// The firmware door, wrapped at link time (--wrap) so that the tests count exactly the
// sector calls the maker's disk layer makes, not those of the DOS stand-in's file system.
extern "C" void __real__ZN3dos17FirmwareInterruptEhRN8firmware8BiosRegsEPv(uint8_t vector,
                                                                         firmware::BiosRegs& regs, void* esbx);
extern "C" void __wrap__ZN3dos17FirmwareInterruptEhRN8firmware8BiosRegsEPv(uint8_t vector,
                                                                         firmware::BiosRegs& regs, void* esbx) {
    if (vector == firmware::vector::Disk && regs.ah == 0x02) ++kestrin_test::FirmwareCalls().reads;
    if (vector == firmware::vector::Disk && regs.ah == 0x03) ++kestrin_test::FirmwareCalls().writes;
    const firmware::BiosRegs call = regs;
    if (kestrin_test::RecordDiskCall(vector, regs)) return;
    __real__ZN3dos17FirmwareInterruptEhRN8firmware8BiosRegsEPv(vector, regs, esbx);
    auto& hook = kestrin_test::AfterFirmwareRead();
    if (hook && vector == firmware::vector::Disk && call.ah == 0x02 && regs.ah == 0)
        hook(call, static_cast<uint8_t*>(esbx));
}
