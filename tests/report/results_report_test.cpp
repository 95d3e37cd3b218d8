// The reader of a diskette's test state and the results report over diskettes of every kind: test
// disks at each stage, odd labels, foreign and blank diskettes, things that are no diskette at all.
// Every image is left exactly as it was, and is opened for reading only.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/dos/machine.h"
#include "report/disk_state.h"
#include "testdisk/layout.h"
#include "report/results_report.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_names.h"

namespace testdisk {
namespace {

using testsupport::Bytes;
using testsupport::TestDisk;

// Tests the reader of a disk's state and the report in its text, JSON and CSV forms, on images
// built in a scratch folder. The Cases table pairs a builder for each kind of path with the kind,
// reason and JSON fields expected of it; one test walks the table and also checks that regular
// image files come through unchanged. The later tests write disks whose volume label alone sets
// the state, and compare the report's wording, counts, columns and status. The last one hands
// argument lists to the command itself.
Bytes Program() { return testsupport::ReadFileBytes(IMAGES_DIR "/BIOSTEST.SYS"); }

// The name fills the 11 bytes of a FAT label: BIOSTEST, then the stage, result and leap-year
// codes, padded with spaces. BIOSTEST12B has stage 1, result 2 and leap code B; BIOSTESTA with two
// spaces has stage A and no other codes.
Bytes DiskWithLabel(const std::string& name11) { return TestDisk().Program(Program()).Label(name11).Build(); }

// On a 1440 KB diskette the root directory follows one boot sector and two FATs of 9 sectors: 1 +
// 2 * 9 = 19.
constexpr uint32_t RootSector144 = 19;
// Points into image, so it holds only until the vector is resized, and it fits the 1440 KB layout
// only.
uint8_t* RootEntry(Bytes& image, int entry) { return DirectoryEntry(image.data() + RootSector144 * SectorSize, size_t(entry)); }

// The label moved from entry 0 to another entry; entry 0 left free.
Bytes LabelInEntry(const std::string& name11, int entry) {
    // The entry must not be 0, or the second step would wipe the label just copied. A zero first
    // byte in a FAT directory normally means that no later entry is in use, yet the table expects
    // the label to be found in entry 3, so the search must not end at entry 0.
    Bytes image = DiskWithLabel(name11);
    std::memcpy(RootEntry(image, entry), RootEntry(image, 0), dirent::Size);
    std::memset(RootEntry(image, 0), 0, dirent::Size);
    return image;
}

// The size is part of the file name, so that diskettes of two sizes can be made in one folder.
Bytes BlankDiskette(const testsupport::ScratchDir& dir, uint64_t bytes = 1474560) {
    std::string path = dir.File("blank-" + std::to_string(bytes));
    EXPECT_TRUE(dos::FormatDiskette(path, bytes));
    return testsupport::ReadFileBytes(path);
}

// One kind of path that a user may name. The builder puts something at path, or nothing at all for
// a missing file, and can use dir for files of its own. Both expectations are partial: reason need
// only occur within the real one, and fields left out of json go unchecked.
struct Case {
    const char* what;
    std::function<void(const std::string& path, const testsupport::ScratchDir& dir)> make;
    DiskKind kind;
    const char* reason;  // part of the reason; empty when there is none
    const char* json;    // fields the JSON object must have, as a JSON object
};

void Write(const std::string& path, const Bytes& bytes) { testsupport::WriteFileBytes(path, bytes); }
// Turns a function that returns bytes into a builder that writes them. It captures build by value
// because the table keeps the builder long after this call; the image is made only when the test
// runs the case.
auto Image(std::function<Bytes()> build) {
    return [build](const std::string& path, const testsupport::ScratchDir&) { Write(path, build()); };
}
// Keeps the pointer, not a copy of the text, so name11 must outlive the table, as a string literal
// does.
auto Label(const char* name11) { return Image([name11] { return DiskWithLabel(name11); }); }

// A made disk, not yet run, whose program file a make cut short or damage changed.
auto HalfMade(std::function<void(Bytes& image, uint8_t* programEntry, uint8_t* programData)> change) {
    // Starts from a sound disk and hands change its three parts: the whole image, the program's
    // directory entry and the first byte of its data. The last two point into the image, so change
    // must not resize it.
    return Image([change] {
        Bytes image = DiskWithLabel("BIOSTESTA  ");
        uint8_t* entry = RootEntry(image, FindProgramEntry(image.data() + RootSector144 * SectorSize));
        // The entry gives the first cluster; ClusterStart turns it into a sector, and the offset
        // below into bytes.
        uint32_t first = ClusterStart(DataAreaStart(image.data()), image[boot::SectorsPerCluster],
                                      LoadWord(entry + dirent::FirstCluster));
        change(image, entry, image.data() + size_t(first) * SectorSize);
        return image;
    });
}

// The rows go from a fresh disk through interrupted and finished runs to odd labels, foreign
// diskettes and paths that are no diskette. An unreadable code does not hide the readable ones: in
// BIOSTEST14+ the stage still gives running as 2000, while the unknown result 4 leaves reboot and
// verdict null. With stage 0, running is null too.
const Case Cases[] = {
    {"made, not run", Label("BIOSTESTA  "), DiskKind::NotRun, "",
     R"({"state":"not-run","testDisk":true,"readable":true,"label":"BIOSTESTA  ","stageCode":"A",
         "savedDate":"1998-07-03","savedTime":"12:00:00","verdict":null,"leap":null})"},
    {"made, its program file of 0 bytes", HalfMade([](Bytes&, uint8_t* entry, uint8_t*) {
         // Only the size in the directory entry changes; the program's bytes stay in their
         // clusters.
         StoreDword(entry + dirent::FileSize, 0);
     }), DiskKind::NotATestDisk, "half-made: its BIOSTEST.SYS is 0 bytes, where the maker writes 16896; make it again",
     R"({"state":"not-a-test-disk","testDisk":false})"},
    {"made, a byte of its program changed", HalfMade([](Bytes&, uint8_t*, uint8_t* data) { data[16000] ^= 0x01; }),
     DiskKind::NotATestDisk, "half-made: its BIOSTEST.SYS differs from the test program that the maker writes", "{}"},
    {"made, its program file gone", HalfMade([](Bytes&, uint8_t* entry, uint8_t*) { entry[0] = DeletedEntryMark; }),
     DiskKind::NotATestDisk, "half-made: no BIOSTEST.SYS among its first 16 root entries", "{}"},
    {"after the rollover to 2000", Label("BIOSTESTB  "), DiskKind::Interrupted, "",
     R"({"state":"interrupted","readable":true,"running":"2000","reboot":null,"verdict":null})"},
    {"after the rollover to 1900", Label("BIOSTESTC  "), DiskKind::Interrupted, "",
     R"({"state":"interrupted","running":"1900"})"},
    {"after the rollover to another date", Label("BIOSTESTD  "), DiskKind::Interrupted, "",
     R"({"state":"interrupted","running":"other"})"},
    {"finished, label in entry 3", Image([] { return LabelInEntry("BIOSTEST21-", 3); }), DiskKind::Finished, "",
     R"({"state":"finished","readable":true,"labelEntry":3,"running":"1900","reboot":"2000",
         "leap":{"outcome":"correct-with-corvane","year":null}})"},
    {"finished, leap year failed", Label("BIOSTEST12B"), DiskKind::Finished, "",
     R"({"running":"2000","reboot":"1900","leap":{"outcome":"failed","year":2011}})"},
    {"finished, leap test declined", Label("BIOSTEST32 "), DiskKind::Finished, "",
     R"({"readable":true,"leap":{"outcome":"declined","text":[]}})"},
    {"finished, leap test not offered", Label("BIOSTEST33 "), DiskKind::Finished, "",
     R"({"readable":true,"leap":{"outcome":"not-offered"}})"},
    {"stage digit 0", Label("BIOSTEST0  "), DiskKind::Finished, "",
     R"({"state":"finished","testDisk":true,"readable":false,"running":null,"verdict":null})"},
    {"stage digit 7", Label("BIOSTEST71+"), DiskKind::Finished, "", R"({"readable":false,"verdict":null})"},
    {"result digit 4", Label("BIOSTEST14+"), DiskKind::Finished, "",
     R"({"readable":false,"running":"2000","reboot":null,"verdict":null})"},
    {"leap code no test writes", Label("BIOSTEST11x"), DiskKind::Finished, "",
     R"({"readable":false,"leap":{"outcome":"unknown"}})"},
    {"stage a space", Label("BIOSTEST   "), DiskKind::Halted, "", R"({"state":"halted","readable":false})"},
    {"unknown stage letter", Label("BIOSTESTZ  "), DiskKind::NotATestDisk, "stage that the test program does not know",
     R"({"state":"not-a-test-disk","testDisk":false,"label":"BIOSTESTZ  "})"},
    {"foreign label", Label("MYDISK     "), DiskKind::NotATestDisk, "volume label \"MYDISK     \" is not a test disk's",
     R"({"state":"not-a-test-disk","blank":false})"},
    {"label with bytes outside ASCII", Label("BIOS\xE9TEST1 "), DiskKind::NotATestDisk, "\"BIOS\\xE9TEST1 \"",
     R"({"label":"BIOS\\xE9TEST1 "})"},
    {"no label", Image([] { return TestDisk().Program(Program()).NoLabel().Build(); }), DiskKind::NotATestDisk,
     "no volume label", R"({"state":"not-a-test-disk","label":null})"},
    {"loader changed", Image([] {
         Bytes image = DiskWithLabel("BIOSTEST11+");
         // Byte 256 lies in the boot sector but beyond its parameter block, so the image still
         // counts as a diskette and only the loader differs.
         image[0x100] ^= 0xFF;
         return image;
     }), DiskKind::NotATestDisk, "boot sector corrupt", R"({"state":"not-a-test-disk"})"},
    {"blank diskette", [](const std::string& path, const testsupport::ScratchDir& dir) { Write(path, BlankDiskette(dir)); },
     DiskKind::NotATestDisk, "a blank diskette", R"({"state":"not-a-test-disk","blank":true})"},
    {"blank 720 KB diskette",
     [](const std::string& path, const testsupport::ScratchDir& dir) { Write(path, BlankDiskette(dir, 737280)); },
     DiskKind::NotATestDisk, "a blank diskette", R"({"blank":true})"},
    {"diskette with files", [](const std::string& path, const testsupport::ScratchDir& dir) {
         Bytes image = BlankDiskette(dir);
         // Eleven bytes of name and extension, then the attribute byte 0x20 (archive): an ordinary
         // file, which is enough to make the diskette no longer blank.
         std::memcpy(RootEntry(image, 0), "README  TXT\x20", 12);
         Write(path, image);
     }, DiskKind::NotATestDisk, "files of its own", R"({"blank":false})"},
    {"root directory past the end", Image([] {
         Bytes image = DiskWithLabel("BIOSTEST11+");
         // The diskette has only 2880 sectors, so 3000 reserved ones push the FATs and the root
         // directory past its end.
         StoreWord(image.data() + boot::ReservedSectors, 3000);
         return image;
     }), DiskKind::NotADiskette, "FATs, root directory and clusters make no FAT12 volume", "{}"},
    {"no heads in the parameter block", Image([] {
         Bytes image = DiskWithLabel("BIOSTEST11+");
         StoreWord(image.data() + boot::HeadCount, 0);
         return image;
     }), DiskKind::NotADiskette, "18 sectors per track and 0 heads, where a 1440 KB diskette has 18 and 2", "{}"},
    {"a FIFO", [](const std::string& path, const testsupport::ScratchDir&) { mkfifo(path.c_str(), 0600); },
     DiskKind::NotADiskette, "neither an image file nor a block device", "{}"},
    {"directory", [](const std::string& path, const testsupport::ScratchDir&) { std::filesystem::create_directory(path); },
     DiskKind::NotADiskette, "a directory", R"({"state":"not-a-diskette","testDisk":false,"reason":"a directory"})"},
    {"missing", [](const std::string&, const testsupport::ScratchDir&) {}, DiskKind::NotADiskette,
     "No such file or directory", R"({"state":"not-a-diskette"})"},
    {"empty file", Image([] { return Bytes(); }), DiskKind::NotADiskette, "not even one sector", "{}"},
    {"short file", Image([] { return Bytes(300, 0xF6); }), DiskKind::NotADiskette, "only 300 bytes", "{}"},
    {"random bytes of a diskette's size", Image([] {
         // The fixed seed gives the same bytes on each run, so the case cannot change its outcome
         // by chance.
         std::mt19937 random(1999);
         Bytes image(1474560);
         for (uint8_t& b : image) b = uint8_t(random());
         return image;
     }), DiskKind::NotADiskette, "no FAT parameter block", "{}"},
    {"random bytes of no diskette's size", Image([] { return Bytes(100000, 0x5A); }), DiskKind::NotADiskette,
     "100000 bytes, the size of no diskette (they hold 160 KB to 2880 KB), and no FAT boot sector", "{}"},
    {"FAT volume of 10 MB", [](const std::string& path, const testsupport::ScratchDir& dir) {
         Bytes image = BlankDiskette(dir);
         // 20480 sectors of 512 bytes are 10240 KB. The file is lengthened to match, so that the
         // volume's size is what is refused and not a file too short for its header.
         StoreWord(image.data() + boot::TotalSectors16, 20480);
         image.resize(10 * 1024 * 1024);
         Write(path, image);
     }, DiskKind::NotADiskette, "a FAT volume of 10240 KB, the size of no diskette", "{}"},
};

// Opens and closes of a path, seen by the kernel: a descriptor that could write shows as a
// close after writing, whether or not it wrote.
class OpenWatch {
public:
    // Non-blocking, so that OnlyRead can empty the queue and return instead of waiting for another
    // event.
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY);
    }
    ~OpenWatch() {
        // Closing the inotify descriptor also removes its watch.
        if (fd_ >= 0) close(fd_);
    }
    // True when every close was of a descriptor opened for reading only, and nothing changed.
    bool OnlyRead() const {
        // Events are read in place through a cast, so the buffer needs their alignment. They vary
        // in length: each is a header followed by len bytes of name, and the loop steps by both.
        alignas(inotify_event) char buffer[4096];
        bool onlyRead = true;
        // Takes the events out of the queue, so a second call would judge only what happened since
        // the first.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                if (reinterpret_cast<inotify_event*>(p)->mask & (IN_CLOSE_WRITE | IN_MODIFY)) onlyRead = false;
        return onlyRead;
    }

private:
    // Owned by this object; negative if inotify could not be started.
    int fd_;
};

// Every case goes through the reader directly and then through the JSON report, and both must
// leave the path alone. The checks on the file itself apply to regular files only.
TEST(DiskStates, EachKindOfDisketteIsReadAsItIsAndLeftUntouched) {
    testsupport::ScratchDir dir;
    std::vector<std::string> firstKeys;  // every object has the same keys, in the same order
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so their descriptions must yield different file names; the
        // "missing" case relies on nothing being at its path.
        std::string path = dir.File(testsupport::IdentifierOf(c.what) + ".img");
        c.make(path, dir);
        // False for the folder, the FIFO and the missing path. Reading the FIFO here would wait
        // for a writer that never comes.
        bool regular = std::filesystem::is_regular_file(path);
        Bytes before;
        if (regular) {
            before = testsupport::ReadFileBytes(path);
            chmod(path.c_str(), 0444);  // a write-protected image
        }
        // Taken after the write and the chmod. If the path is missing, the call fails and the
        // zeros stay, but they are compared for regular files only.
        struct stat statBefore {};
        stat(path.c_str(), &statBefore);
        // Starts after the test's own writes, which would otherwise count as changes, and before
        // the first read under test. It would also show a writable open that the file mode does
        // not stop, as for root.
        OpenWatch watch(path);

        DiskState state = ReadDiskState(path);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_NE(state.reason.find(c.reason), std::string::npos) << state.reason;
        // An empty text is found in any string, so the check above proves nothing for these cases;
        // this one requires that there is no reason.
        if (!*c.reason) EXPECT_EQ(state.reason, "");

        std::ostringstream out, err;
        WriteResultsReport({path}, ReportFormat::Json, out, err, "kestrin");
        nlohmann::json object = nlohmann::json::parse(out.str());
        nlohmann::json expected = nlohmann::json::parse(c.json);
        EXPECT_EQ(object["path"], path);
        std::vector<std::string> keys;
        // A plain json object sorts its keys, so the order as written has to be read from an
        // ordered one.
        nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(out.str());
        for (auto& [key, value] : ordered.items()) keys.push_back(key);
        // The first case sets the key order that all later kinds must repeat, including those
        // whose fields are mostly null.
        if (firstKeys.empty()) firstKeys = keys;
        EXPECT_EQ(keys, firstKeys);
        for (auto& [field, value] : expected.items()) {
            // A nested object is compared field by field, so a case can name the leap outcome and
            // leave out the text beside it.
            if (value.is_object()) {
                for (auto& [inner, innerValue] : value.items()) EXPECT_EQ(object[field][inner], innerValue) << field << "." << inner;
            } else {
                EXPECT_EQ(object[field], value) << field;
            }
        }
        // Only paths that are no diskette write to the error stream; a foreign or half-made disk
        // is an ordinary result and leaves it empty.
        EXPECT_EQ(err.str().empty(), c.kind != DiskKind::NotADiskette) << err.str();

        if (regular) {
            EXPECT_TRUE(watch.OnlyRead());
            EXPECT_EQ(testsupport::ReadFileBytes(path), before);
            struct stat statAfter {};
            stat(path.c_str(), &statAfter);
            // Both parts of the modification time are compared, so a rewrite within the same
            // second with the same bytes would show as well.
            EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
            EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
        }
    }
}

// The report of one image, in text.
std::string TextReport(const std::string& path, int* status = nullptr) {
    // Drops the error text; a caller that needs the status passes a pointer for it.
    std::ostringstream out, err;
    int result = WriteResultsReport({path}, ReportFormat::Text, out, err, "kestrin");
    if (status) *status = result;
    return out.str();
}

TEST(TextReport, FinishedRunQuotesTheVerdictScreenAndTheLeapResultScreen) {
    testsupport::ScratchDir dir;
    std::string path = dir.File("done.img");
    Write(path, DiskWithLabel("BIOSTEST12B"));
    // Starts at a value the test does not accept, so a status that was never stored would fail.
    int status = -1;
    // Label codes 1, 2 and B give the three parts: the date is right while running, wrong after a
    // reboot but mended by Corvane, and the leap-year test failed for 2011.
    EXPECT_EQ(TextReport(path, &status), path +
              "\n"
              "  State: finished; the run ended 1998-07-03 12:00:00.\n"
              "  Label: \"BIOSTEST12B\" in root entry 0\n"
              "  Verdict, as the tested PC showed it:\n"
              "    If this system is running when the century changes, the real-time\n"
              "    clock date will be correctly set to January 1, 2000.\n"
              "\n"
              "    If this system is rebooted after the century changes, the real-time\n"
              "    clock date will be incorrectly set.  This error can be corrected by\n"
              "    installation of Corvane.\n"
              "\n"
              "    RECOMMENDATION:  Install Corvane or replace the BIOS.\n"
              "  Leap years: failed for the year 2011.\n"
              "    The leap year calculation failed for the year 2011.  Please inform\n"
              "    Harbeck so the failure can be analyzed to determine how it can be\n"
              "    corrected.\n");
    EXPECT_EQ(status, 0);
}

TEST(TextReport, InterruptedRunSaysWhatTheRolloverGaveAndThatTheClockWaits) {
    testsupport::ScratchDir dir;
    std::string path = dir.File("cut.img");
    Write(path, DiskWithLabel("BIOSTESTC  "));
    std::string text = TextReport(path);
    EXPECT_NE(text.find("interrupted after the century rollover, which gave 1 January 1900"), std::string::npos) << text;
    EXPECT_NE(text.find("may still show the test time"), std::string::npos) << text;
    std::istringstream lines(text);
    // Holds for the path's own line as well, so the scratch folder's name counts towards the 79
    // columns.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Eight paths, of which the last is a folder. The counts must add up to all eight, although the
// folder gets no block of its own in the text.
TEST(TextReport, SeveralPathsEndWithOneCountPerRecommendation) {
    testsupport::ScratchDir dir;
    std::vector<std::string> paths;
    auto add = [&](const std::string& name, const Bytes& image) {
        paths.push_back(dir.File(name));
        Write(paths.back(), image);
    };
    add("a.img", DiskWithLabel("BIOSTEST11+"));
    add("b.img", DiskWithLabel("BIOSTEST33 "));
    add("c.img", DiskWithLabel("BIOSTEST11 "));
    add("d.img", DiskWithLabel("BIOSTEST31 "));  // same first line as 32, another recommendation
    add("e.img", DiskWithLabel("BIOSTEST32 "));
    add("f.img", DiskWithLabel("BIOSTEST13 "));  // the same "Replace the BIOS." as 33
    add("g.img", DiskWithLabel("BIOSTESTA  "));
    paths.push_back(dir.Path());
    std::ostringstream out, err;
    // One path that is no diskette is enough for status 1, yet the other seven are still reported.
    EXPECT_EQ(WriteResultsReport(paths, ReportFormat::Text, out, err, "kestrin"), 1);
    std::string text = out.str();
    // If there is no summary, substr throws for the position npos and the test fails here.
    std::string summary = text.substr(text.find("Summary"));
    // Disks are grouped by the wording of their recommendation: a and c differ in leap code but
    // share a line, as do b and f with stages 3 and 1. The groups stand in the order in which
    // their first disks were added.
    EXPECT_EQ(summary,
              "Summary of 8 disks:\n"
              "    2  RECOMMENDATION:  This system fully supports the century change and\n"
              "                        does not require Corvane.\n"
              "    2  RECOMMENDATION:  Replace the BIOS.\n"
              "    1  RECOMMENDATION:  Replace the BIOS if the system is likely to be\n"
              "                        running when the century changes.\n"
              "    1  RECOMMENDATION:  Replace the BIOS if the system is likely to be\n"
              "                        running when the century changes; otherwise,\n"
              "                        install Corvane or replace the BIOS.\n"
              "    1  made, not yet run\n"
              "    1  not a diskette\n");
    EXPECT_EQ(err.str(), "kestrin: " + dir.Path() + ": not a diskette: a directory\n");
    EXPECT_EQ(text.find(dir.Path() + "\n"), std::string::npos) << "no block for a path that is no diskette";

    // Leaves out the folder, which was added last. The status is then 0 although g has not been
    // run, so a disk without a verdict is no failure.
    std::vector<std::string> good(paths.begin(), paths.end() - 1);
    std::ostringstream goodOut, goodErr;
    EXPECT_EQ(WriteResultsReport(good, ReportFormat::Text, goodOut, goodErr, "kestrin"), 0);
}

TEST(JsonReport, OneObjectPerLineForEveryPath) {
    testsupport::ScratchDir dir;
    // The folder stands between two images to show that a failed path neither ends the run nor
    // loses its place in the output.
    std::vector<std::string> paths = {dir.File("a.img"), dir.Path(), dir.File("b.img")};
    Write(paths[0], DiskWithLabel("BIOSTEST22-"));
    Write(paths[2], DiskWithLabel("BIOSTESTD  "));
    std::ostringstream out, err;
    EXPECT_EQ(WriteResultsReport(paths, ReportFormat::Json, out, err, "kestrin"), 1);
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    // Stops here on a wrong count, since the lines below index all three.
    ASSERT_EQ(objects.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(objects[i]["path"], paths[i]);
    const nlohmann::json& finished = objects[0];
    // The text is kept as an array with one string per screen line, so the line breaks of the
    // verdict screen are part of what is compared.
    EXPECT_EQ(finished["verdict"]["running"],
              nlohmann::json::parse(R"(["If this system is running when the century changes, the real-time",
                                        "clock date will be incorrectly set to January 1, 1900.  Installing",
                                        "Corvane will correct this problem."])"));
    EXPECT_EQ(finished["verdict"]["recommendation"],
              nlohmann::json::parse(R"(["RECOMMENDATION:  Install Corvane or replace the BIOS."])"));
    EXPECT_EQ(finished["leap"]["text"],
              nlohmann::json::parse(R"(["If Corvane is installed, the leap year calculation for the years",
                                        "2000 to 2015 will be correct."])"));
    EXPECT_EQ(objects[1]["state"], "not-a-diskette");
    EXPECT_EQ(objects[2]["state"], "interrupted");
}

// A strict RFC 4180 reader: every record ends in CR LF; a quoted field may hold commas, CR, LF
// and doubled quotes; a quote anywhere else, or a bare CR or LF, fails the test.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    // Faults are reported with EXPECT because ASSERT needs a function that returns void; the
    // reader goes on and returns what it has.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // quoted is true between the quotes; wasQuoted stays true until the field ends, which is how
    // text after a closing quote is noticed.
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Inside quotes, commas and line ends are plain text. Two quotes in a row give one and
            // are consumed together, so "a""b" is read as a"b; a single one closes the field.
            if (c != '"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else quoted = false;
        } else if (c == '"') {
            EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside an unquoted field at " << i;
            quoted = wasQuoted = true;
        } else if (c == ',' || c == '\r') {
            // A comma and a CR both end the field, even an empty one, so a record has one field
            // more than it has separating commas.
            record.push_back(field);
            field.clear();
            wasQuoted = false;
            if (c == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at " << i;
                // Steps over the LF of the pair, so that an LF reaching the last branch is a bare
                // one.
                ++i;
                records.push_back(record);
                record.clear();
            }
        } else {
            EXPECT_NE(c, '\n') << "LF without CR at " << i;
            EXPECT_FALSE(wasQuoted) << "text after a closing quote at " << i;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "the text ends inside quotes";
    // A complete last record has already been moved to records, so anything left over means that
    // its line end is missing.
    EXPECT_TRUE(field.empty() && record.empty()) << "the last record does not end in CR LF";
    return records;
}

TEST(CsvReport, OneRowPerPathUnderTheJsonFieldNamesReadBackByACsvReader) {
    testsupport::ScratchDir dir;
    // The second name holds quotes, a comma and a line break, the characters that force a CSV
    // field into quotes, so it must come back unchanged through the reader.
    std::vector<std::string> paths = {dir.File("failed.img"), dir.File("two \"lines\",\r\nof a name.img"),
                                      dir.File("long.img"), dir.Path()};
    Write(paths[0], DiskWithLabel("BIOSTEST12B"));
    Write(paths[1], DiskWithLabel("BIOSTESTA  "));
    Write(paths[2], DiskWithLabel("BIOSTEST32 "));
    std::ostringstream out, err;
    EXPECT_EQ(WriteResultsReport(paths, ReportFormat::Csv, out, err, "kestrin"), 1);
    std::vector<std::vector<std::string>> records = ReadCsv(out.str());
    ASSERT_EQ(records.size(), 1 + paths.size()) << out.str();

    // The header is the JSON object's flat keys, in order.
    std::ostringstream json, jsonErr;
    WriteResultsReport({paths[0]}, ReportFormat::Json, json, jsonErr, "kestrin");
    std::vector<std::string> flatKeys;
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(json.str());
    for (auto& [key, value] : object.items())
        if (!value.is_object()) flatKeys.push_back(key);
    // For a finished disk these two are objects and already skipped; for others they can be null,
    // which is no object, so erasing them by name works for either.
    flatKeys.erase(std::remove(flatKeys.begin(), flatKeys.end(), "verdict"), flatKeys.end());
    flatKeys.erase(std::remove(flatKeys.begin(), flatKeys.end(), "leap"), flatKeys.end());
    EXPECT_EQ(records[0], flatKeys);

    // Row 0 is the header, so row n belongs to paths[n - 1]. An unknown column fails the test and
    // gives "?" instead of reading past the end of the record.
    auto cell = [&](size_t row, const std::string& name) {
        auto column = std::find(records[0].begin(), records[0].end(), name);
        EXPECT_NE(column, records[0].end()) << name;
        return column == records[0].end() ? std::string("?") : records[row].at(size_t(column - records[0].begin()));
    };
    // Fields that are null in JSON are empty cells here, such as leapYear of a disk not yet run.
    // The recommendation's screen lines are joined by single spaces into one cell.
    const struct {
        size_t row;
        const char* field;
        std::string value;
    } cells[] = {
        {1, "path", paths[0]}, {1, "state", "finished"}, {1, "label", "BIOSTEST12B"}, {1, "stageCode", "1"},
        {1, "resultCode", "2"}, {1, "leapCode", "B"}, {1, "running", "2000"}, {1, "reboot", "1900"},
        {1, "recommendation", "RECOMMENDATION:  Install Corvane or replace the BIOS."},
        {1, "leapOutcome", "failed"}, {1, "leapYear", "2011"}, {1, "savedDate", "1998-07-03"},
        {1, "savedTime", "12:00:00"}, {1, "reason", ""},
        {2, "path", paths[1]}, {2, "state", "not-run"}, {2, "recommendation", ""}, {2, "leapYear", ""},
        {3, "recommendation", "RECOMMENDATION:  Replace the BIOS if the system is likely to be running when the "
                              "century changes; otherwise, install Corvane or replace the BIOS."},
        {3, "leapOutcome", "declined"},
        {4, "state", "not-a-diskette"}, {4, "reason", "a directory"}, {4, "label", ""}, {4, "savedDate", ""},
    };
    for (const auto& c : cells) EXPECT_EQ(cell(c.row, c.field), c.value) << "row " << c.row << ", " << c.field;
    // Records of differing width would shift cells under the wrong headings.
    for (const auto& record : records) EXPECT_EQ(record.size(), records[0].size());
}

TEST(ReportCommand, UsageErrorsAreStatusTwo) {
    // Status 2 is for wrong arguments, 1 for a path that is no diskette and 0 for the help text.
    // After "--" an option's name is taken as a path, so "--json" there fails as a missing file.
    // Giving --csv twice is accepted, and that case fails only for want of a path.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"--report"}, 2, "needs at least one PATH"},
        {{"--report", "--drive-a", "x.img"}, 2, "not --drive-a"},
        {{"--report", "--help"}, 0, "Exit status"},
        {{"--report", "--", "--json"}, 1, "--json: not a diskette"},
        {{"--report", "--json", "--csv", "x.img"}, 2, "one of --json, --csv and --html"},
        {{"--report", "--csv", "--csv", "--"}, 2, "needs at least one PATH"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunReportCommand(c.arguments, out, err, "kestrin"), c.status) << c.message;
        // Both streams are searched together, so the test does not fix which of them carries the
        // message.
        EXPECT_NE((out.str() + err.str()).find(c.message), std::string::npos) << out.str() << err.str();
    }
    std::istringstream help(ReportUsageText("kestrin"));
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace testdisk
