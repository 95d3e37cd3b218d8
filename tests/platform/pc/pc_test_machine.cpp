// The shared emulated PC test set-up.
#include "tests/platform/pc/pc_test_machine.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "testdisk/layout.h"

namespace pc::testing {

namespace {
// Call puts a 38-byte record here, which ends at 0x0625, so it stays clear of the result record at
// 0x0640.
constexpr uint32_t RequestAddress = 0x0600;
constexpr uint32_t ResultAddress = 0x0640;
// Stands in the byte that otherwise holds the vector number, so a Call for vector 0xFF would begin
// with the same byte.
constexpr uint8_t ResetRequest = 0xFF;

// Byte 0 is the vector, bytes 1 to 3 stay zero, seven dwords fill bytes 4 to 31, and flags, DS and
// ES follow as words. DecodeRecord relies on the same offsets, so the two must change together.
std::vector<uint8_t> EncodeRecord(uint8_t vector, const firmware::BiosRegs& r) {
    std::vector<uint8_t> record(38, 0);
    record[0] = vector;
    const uint32_t words[] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp};
    for (size_t i = 0; i < std::size(words); ++i) testdisk::StoreDword(&record[4 + 4 * i], words[i]);
    testdisk::StoreWord(&record[32], r.flags);
    testdisk::StoreWord(&record[34], r.ds);
    testdisk::StoreWord(&record[36], r.es);
    return record;
}

firmware::BiosRegs DecodeRecord(const std::vector<uint8_t>& record) {
    firmware::BiosRegs r{};
    uint32_t* words[] = {&r.eax, &r.ebx, &r.ecx, &r.edx, &r.esi, &r.edi, &r.ebp};
    for (size_t i = 0; i < std::size(words); ++i) *words[i] = testdisk::LoadDword(&record[4 + 4 * i]);
    r.flags = testdisk::LoadWord(&record[32]);
    r.ds = testdisk::LoadWord(&record[34]);
    r.es = testdisk::LoadWord(&record[36]);
    return r;
}
}  // namespace

std::vector<uint8_t> FixtureSector(const std::string& name) {
    std::ifstream in(std::string(PC_FIXTURES_DIR) + "/" + name + ".bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as no bytes, so a missing fixture ends here too.
    if (bytes.size() != testdisk::SectorSize) throw std::runtime_error("fixture " + name + " is not one sector");
    return bytes;
}

std::vector<uint8_t> PatternSector(uint32_t logical) {
    // The fill keeps only the low byte: sector 300 is filled with 0x2C, just like sector 44, and
    // the number in front tells them apart.
    std::vector<uint8_t> sector(testdisk::SectorSize, uint8_t(logical));
    testdisk::StoreDword(sector.data(), logical);
    return sector;
}

std::vector<uint8_t> BootSectorWith(std::vector<uint8_t> code) {
    // Pads short code with zeros and cuts long code to one sector; whatever stood in the last two
    // bytes gives way to the signature.
    code.resize(testdisk::SectorSize, 0);
    code[510] = 0x55;
    code[511] = 0xAA;
    return code;
}

void WriteImage(const std::filesystem::path& path, const std::vector<uint8_t>& bootSector, uint32_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bootSector.data()), std::streamsize(bootSector.size()));
    for (uint32_t logical = 1; logical < bytes / testdisk::SectorSize; ++logical) {
        std::vector<uint8_t> sector = PatternSector(logical);
        out.write(reinterpret_cast<const char*>(sector.data()), std::streamsize(sector.size()));
    }
}

::testing::AssertionResult StoppedWith(StopReason expected, StopReason actual, const EmulatedPc& machine) {
    if (expected == actual) return ::testing::AssertionSuccess();
    char where[16];
    std::snprintf(where, sizeof where, "%04X:%04X", machine.CodeSegment(), machine.InstructionPointer());
    return ::testing::AssertionFailure() << "expected stop " << StopReasonName(expected) << ", got "
                                         << StopReasonName(actual) << " at " << where << "; engine: \""
                                         << machine.LastError() << "\"";
}

// Members are destroyed in reverse order of declaration, so scratch_ would go before pc. The reset
// ends the machine while the directory with its disk images still exists.
MachineTest::~MachineTest() { pc.reset(); }

void MachineTest::Boot(const std::string& fixture, PcConfig config, StopReason expected, RunLimits limits) {
    // A caller that sets driveA brings its own image, and the fixture name is then not used.
    if (config.driveA.empty()) {
        config.driveA = Scratch("a.img");
        WriteImage(config.driveA, FixtureSector(fixture));
    }
    pc = std::make_unique<EmulatedPc>(config);
    ASSERT_TRUE(StoppedWith(expected, pc->Run(limits), *pc));
}

firmware::BiosRegs MachineTest::Call(uint8_t vector, firmware::BiosRegs in, StopReason expected, RunLimits limits) {
    pc->WriteMemory(RequestAddress, EncodeRecord(vector, in));
    // The fixture sits in a key wait between calls; this key lets it go on to the request, which
    // must be in memory before Run.
    pc->PressKey(0, 0);
    // An ASSERT cannot be used in a function that returns a value. After a wrong stop the record
    // returned is just what memory holds at that moment.
    EXPECT_TRUE(StoppedWith(expected, pc->Run(limits), *pc));
    return DecodeRecord(pc->ReadMemory(ResultAddress, 38));
}

void MachineTest::ResetThroughEntry() {
    pc->WriteMemory(RequestAddress, {ResetRequest});
    pc->PressKey(0, 0);
    ASSERT_TRUE(StoppedWith(StopReason::BootLimit, pc->Run({.maxBoots = 1}), *pc));
}

firmware::BiosRegs Function(uint8_t ah, uint8_t al) {
    firmware::BiosRegs r{};
    r.ah = ah;
    r.al = al;
    return r;
}

}  // namespace pc::testing
