// Counts what a whole run of BIOSTEST.SYS makes the emulated processor do: instructions executed
// and stores, in the program and per function, and stores into the program's own code. A
// repeated string instruction counts once per repetition, as the engine runs it.
// Usage: biostest_count [IMAGE [ELF]]; without arguments the built image and its symbols.
//
// The emulated PC keeps its engine to itself, so this tool is linked with the engine's uc_open
// wrapped (--wrap=uc_open) and adds its counting hooks there; the engine linked statically or not.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/biostest/emulated_run.h"

namespace {

constexpr uint32_t AddressSpace = 0x110000;
constexpr uint32_t LoaderPageStart = 0x7000, LoaderPageEnd = 0x8000;  // the boot sector's 4 KiB page

struct Counts {
    std::vector<uint64_t> instructions = std::vector<uint64_t>(AddressSpace);  // by instruction address
    std::vector<uint64_t> stores = std::vector<uint64_t>(AddressSpace);        // by storing instruction
    uint64_t storesIntoLoaderPage = 0;
    uint64_t storesIntoProgramCode = 0;
    uint32_t codeStart = 0, codeEnd = 0;  // linear range of the program's .text
    uint32_t current = 0;                 // the instruction being executed
} counts;

void OnInstruction(uc_engine*, uint64_t address, uint32_t, void*) {
    counts.current = uint32_t(address) % AddressSpace;
    ++counts.instructions[counts.current];
}

void OnStore(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void*) {
    ++counts.stores[counts.current];
    if (address >= LoaderPageStart && address < LoaderPageEnd) ++counts.storesIntoLoaderPage;
    if (address >= counts.codeStart && address < counts.codeEnd) ++counts.storesIntoProgramCode;
}

}  // namespace

extern "C" uc_err __real_uc_open(uc_arch arch, uc_mode mode, uc_engine** engine);

extern "C" uc_err __wrap_uc_open(uc_arch arch, uc_mode mode, uc_engine** engine) {
    uc_err err = __real_uc_open(arch, mode, engine);
    if (err != UC_ERR_OK) return err;
    uc_hook hook;
    uc_hook_add(*engine, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnInstruction), nullptr, 1, 0);
    uc_hook_add(*engine, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnStore), nullptr, 1, 0);
    return err;
}

namespace {

struct Symbol {
    uint32_t start, end;  // linear
    std::string name;
};

// "biostest::(anonymous namespace)::Show(...)" as "biostest::Show", "void f<(unsigned char)16>()"
// as "f<(unsigned char)16>": no return type, no anonymous namespace, no parameters.
std::string ShortName(std::string name) {
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
    int depth = 0;
    size_t parameters = name.size(), start = 0;
    for (size_t i = 0; i < name.size() && parameters == name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name[i] == ' ') start = i + 1;
        if (depth == 0 && name[i] == '(') parameters = i;
    }
    return name.substr(start, parameters - start);
}

// Function symbols of the ELF by address, from nm; each ends where the next symbol begins.
std::vector<Symbol> ReadSymbols(const std::string& elf) {
    struct Entry {
        uint32_t at;
        bool code;
        std::string name;
    };
    std::vector<Entry> entries;
    std::string command = "nm -n -C --defined-only '" + elf + "'";
    FILE* nm = popen(command.c_str(), "r");
    if (!nm) return {};
    char line[1024], name[900], type;
    unsigned value;
    while (std::fgets(line, sizeof line, nm))
        if (std::sscanf(line, "%x %c %899[^\n]", &value, &type, name) == 3)
            entries.push_back({uint32_t(testdisk::ProgramLoadAddress + value), std::strchr("tTwW", type) != nullptr, name});
    pclose(nm);
    std::vector<Symbol> symbols;
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].code)
            symbols.push_back({entries[i].at, entries[i + 1].at, ShortName(entries[i].name)});
    return symbols;
}

uint64_t Sum(const std::vector<uint64_t>& v, uint32_t from, uint32_t to) {
    uint64_t total = 0;
    for (uint32_t a = from; a < to && a < v.size(); ++a) total += v[a];
    return total;
}

double Percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * double(part) / double(whole) : 0; }

}  // namespace

int main(int argc, char** argv) {
    std::string imagePath = argc > 1 ? argv[1] : IMAGES_DIR "/BIOSTEST.SYS";
    std::string elfPath = argc > 2 ? argv[2] : argc > 1 ? "" : BIOSTEST_ELF;
    if (argc > 3 || (argc > 1 && std::string(argv[1]).rfind("-", 0) == 0)) {
        std::fprintf(stderr, "Usage: biostest_count [IMAGE [ELF]]\n");
        return 2;
    }
    testsupport::Bytes image;
    try {
        image = testsupport::ReadFileBytes(imagePath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "biostest_count: %s\n", e.what());
        return 1;
    }
    counts.codeStart = testdisk::ProgramLoadAddress;
    counts.codeEnd = testdisk::ProgramLoadAddress;
    std::vector<Symbol> symbols;
    if (!elfPath.empty()) {
        // The code ends where the first data begins: the end of the last function.
        symbols = ReadSymbols(elfPath);
        if (!symbols.empty()) counts.codeEnd = symbols.back().end;
    }

    testsupport::TestDisk disk;
    disk.Program(image);
    biostest::Machine m("y2k", {1998, 7, 3, 10, 20, 31}, disk);
    uint64_t calls = 0;
    m.Pc().OnInterrupt([&](uint8_t, const firmware::BiosRegs&) { ++calls; });
    if (!biostest::RunWhole(m)) {
        std::fprintf(stderr, "biostest_count: the run did not reach the final prompt:\n%s\n", m.Pc().ScreenText().c_str());
        return 1;
    }

    uint32_t programStart = testdisk::ProgramLoadAddress, programEnd = programStart + testdisk::ProgramImageSize;
    uint64_t instructions = Sum(counts.instructions, 0, AddressSpace), stores = Sum(counts.stores, 0, AddressSpace);
    uint64_t programInstructions = Sum(counts.instructions, programStart, programEnd);
    uint64_t programStores = Sum(counts.stores, programStart, programEnd);
    std::printf("%s: whole run, %.1f s machine time, %llu firmware calls\n", imagePath.c_str(), m.Pc().ElapsedSeconds(),
                (unsigned long long)calls);
    std::printf("  instructions executed: %llu, %llu (%.1f%%) in the program\n", (unsigned long long)instructions,
                (unsigned long long)programInstructions, Percent(programInstructions, instructions));
    std::printf("  stores: %llu, %llu (%.1f%%) by the program; %llu into 7000-7FFF\n", (unsigned long long)stores,
                (unsigned long long)programStores, Percent(programStores, stores),
                (unsigned long long)counts.storesIntoLoaderPage);
    if (!symbols.empty())
        std::printf("  stores into the program's own code: %llu\n", (unsigned long long)counts.storesIntoProgramCode);

    struct Row {
        std::string name;
        uint64_t instructions, stores;
    };
    std::vector<Row> rows;
    for (const Symbol& s : symbols)
        rows.push_back({s.name, Sum(counts.instructions, s.start, s.end), Sum(counts.stores, s.start, s.end)});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.instructions > b.instructions; });
    if (!rows.empty()) std::printf("  %-36s %12s %6s %12s %6s\n", "function", "instructions", "%", "stores", "%");
    for (size_t i = 0; i < rows.size() && i < 12 && rows[i].instructions; ++i)
        std::printf("  %-36.36s %12llu %5.1f%% %12llu %5.1f%%\n", rows[i].name.c_str(),
                    (unsigned long long)rows[i].instructions, Percent(rows[i].instructions, instructions),
                    (unsigned long long)rows[i].stores, Percent(rows[i].stores, stores));
    return 0;
}
