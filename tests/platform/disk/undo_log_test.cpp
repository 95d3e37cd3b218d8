// The undo log's put-back, its system calls watched: written back, made durable, then read
// back and compared; a sector that still holds its old bytes is left alone.
#include "platform/disk/undo_log.h"

#include "platform/disk/medium_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum class Call { Read, Write, Sync };
struct Seen {
    Call call;
    off_t offset;
};

// The put-back's own descriptor is the medium's; the fixture's descriptor sets up and looks.
bool watching = false;
int fixtureFd = -1;
std::vector<Seen> seen;
bool spoilReadsAfterSync = false;  // a medium that did not keep what was written back

bool Synced() {
    return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.call == Call::Sync; });
}

}  // namespace

extern "C" {
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_pwrite(int fd, const void* buffer, size_t count, off_t offset);
int __real_fsync(int fd);

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    ssize_t done = __real_pread(fd, buffer, count, offset);
    if (!watching || fd == fixtureFd) return done;
    if (spoilReadsAfterSync && Synced() && done > 0) static_cast<uint8_t*>(buffer)[7] ^= 0x20;
    seen.push_back({Call::Read, offset});
    return done;
}
ssize_t __wrap_pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (watching && fd != fixtureFd) seen.push_back({Call::Write, offset});
    return __real_pwrite(fd, buffer, count, offset);
}
int __wrap_fsync(int fd) {
    if (watching && fd != fixtureFd) seen.push_back({Call::Sync, 0});
    return __real_fsync(fd);
}
}

namespace {

constexpr size_t Sector = disk::UndoLog::SectorBytes;

// A medium of four sectors, each filled with its own number; sectors 1 and 2 kept and then
// changed as a make would change them.
class PutBack : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "undo_log_" + std::to_string(::getpid()) + ".img";
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd_, 0);
        for (uint8_t s = 0; s < 4; ++s) {
            std::vector<uint8_t> bytes(Sector, s);
            ASSERT_EQ(::pwrite(fd_, bytes.data(), Sector, off_t(s * Sector)), ssize_t(Sector));
        }
        ASSERT_TRUE(medium_.Open(path_, disk::MediumHandle::Access::ReadWrite));
        log_.Begin(4);
        std::vector<uint8_t> next(2 * Sector, 0xAA);
        ASSERT_TRUE(log_.Keep(medium_, 1, 2, next.data()));
        ASSERT_EQ(::pwrite(fd_, next.data(), next.size(), off_t(Sector)), ssize_t(next.size()));
        fixtureFd = fd_;
        watching = true;
        seen.clear();
    }
    void TearDown() override {
        watching = false;
        spoilReadsAfterSync = false;
        medium_.Close();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    uint8_t FirstByteOf(uint64_t sector) {
        uint8_t b = 0;
        EXPECT_EQ(::pread(fd_, &b, 1, off_t(sector * Sector)), 1);
        return b;
    }
    std::string path_;
    int fd_ = -1;
    disk::MediumHandle medium_;
    disk::UndoLog log_;
};

TEST_F(PutBack, WritesBackThenSyncsThenReadsBack) {
    ASSERT_TRUE(log_.PutBack(medium_));
    auto sync = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.call == Call::Sync; });
    ASSERT_NE(sync, seen.end()) << "never made durable";
    for (auto at = sync; at != seen.end(); ++at) EXPECT_NE(at->call, Call::Write) << "written after the sync";
    for (off_t offset : {off_t(Sector), off_t(2 * Sector)}) {
        EXPECT_EQ(std::count_if(seen.begin(), sync, [&](const Seen& s) { return s.call == Call::Write && s.offset == offset; }), 1);
        EXPECT_TRUE(std::any_of(sync, seen.end(), [&](const Seen& s) { return s.call == Call::Read && s.offset == offset; }))
            << "sector at " << offset << " not read back after the sync";
    }
    EXPECT_EQ(FirstByteOf(1), 1);
    EXPECT_EQ(FirstByteOf(2), 2);
}

TEST_F(PutBack, ASectorReadBackOtherThanItWasIsAFailure) {
    spoilReadsAfterSync = true;
    EXPECT_FALSE(log_.PutBack(medium_));
}

// A write that failed changed nothing: writing the sector again could fail the same way (a
// sparse image on a full disk), so it is not written.
TEST_F(PutBack, LeavesASectorThatHoldsItsOldBytesAlone) {
    std::vector<uint8_t> old(Sector, 2);
    ASSERT_EQ(::pwrite(fd_, old.data(), Sector, off_t(2 * Sector)), ssize_t(Sector));
    seen.clear();
    ASSERT_TRUE(log_.PutBack(medium_));
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(),
                             [](const Seen& s) { return s.call == Call::Write && s.offset == off_t(2 * Sector); }));
    EXPECT_EQ(FirstByteOf(1), 1);
}

// Sectors of every kind of old bytes come back exactly, however they were kept (from the
// medium or from bytes at hand), whether a write changed them or not.
TEST_F(PutBack, PutsBackEachKindOfSectorExactly) {
    std::vector<uint8_t> mixed(Sector, 0);
    for (size_t i = 0; i < Sector; ++i) mixed[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> lastDiffers(Sector, 0xF6);
    lastDiffers.back() = 0xF7;
    const struct {
        const char* name;
        std::vector<uint8_t> old;
        bool fromMedium;
    } cases[] = {
        {"mixed bytes, read from the medium", mixed, true},
        {"mixed bytes, at hand", mixed, false},
        {"one byte over and over but the last", lastDiffers, true},
        {"one byte over and over", std::vector<uint8_t>(Sector, 0xF6), false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::pwrite(fd_, c.old.data(), Sector, off_t(3 * Sector)), ssize_t(Sector));
        disk::UndoLog log;
        log.Begin(1);
        std::vector<uint8_t> next(Sector, 0x55);
        if (c.fromMedium) ASSERT_TRUE(log.Keep(medium_, 3, 1, next.data())) << c.name;
        else log.Keep(3, 1, c.old.data(), next.data());
        EXPECT_TRUE(log.Changed()) << c.name;
        ASSERT_EQ(::pwrite(fd_, next.data(), Sector, off_t(3 * Sector)), ssize_t(Sector));
        ASSERT_TRUE(log.PutBack(medium_)) << c.name;
        std::vector<uint8_t> now(Sector);
        ASSERT_EQ(::pread(fd_, now.data(), Sector, off_t(3 * Sector)), ssize_t(Sector));
        EXPECT_EQ(now, c.old) << c.name;

        disk::UndoLog unchanged;
        unchanged.Begin(1);
        unchanged.Keep(3, 1, c.old.data(), c.old.data());
        EXPECT_FALSE(unchanged.Changed()) << c.name << ": a write of the same bytes changes nothing";
    }
}

// Every keep reads into one buffer: each keeps what its own read found, never what a longer
// read before it left there, and nothing after a read that failed.
TEST_F(PutBack, EachKeepKeepsWhatItsOwnReadFound) {
    disk::UndoLog log;
    log.Begin(1);
    std::vector<uint8_t> next(3 * Sector, 0x55);
    ASSERT_TRUE(log.Keep(medium_, 1, 3, next.data()));  // 0xAA, 0xAA, 3
    EXPECT_FALSE(log.Keep(medium_, 4, 2, next.data())) << "past the medium's end";
    EXPECT_FALSE(log.Holds(4));
    ASSERT_TRUE(log.Keep(medium_, 0, 1, next.data()));
    for (uint64_t s = 0; s < 4; ++s) ASSERT_EQ(::pwrite(fd_, next.data(), Sector, off_t(s * Sector)), ssize_t(Sector));
    ASSERT_TRUE(log.PutBack(medium_));
    const uint8_t expected[] = {0, 0xAA, 0xAA, 3};
    for (uint64_t s = 0; s < 4; ++s) EXPECT_EQ(FirstByteOf(s), expected[s]) << "sector " << s;
}

}  // namespace
