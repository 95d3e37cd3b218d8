// The clock models by name: each chip across the century and 28 February, and the BIOS
// start-up policies after a reset, all read through INT 1Ah as a program sees them.
#include <cstdio>
#include <stdexcept>

#include "platform/pc/clock_model.h"
#include "tests/platform/pc/pc_test_machine.h"

namespace pc::testing {
namespace {

class ClockModelTest : public MachineTest {
protected:
    void BootWith(const std::string& model) {
        PcConfig config;
        config.clockModel = model;
        Boot("service_call", config);
    }
    // "CCYY-MM-DD HH:MM:SS" from the BCD bytes that INT 1Ah 04h and 02h give.
    std::string Reading() {
        firmware::BiosRegs time = Call(0x1A, Function(0x02));
        firmware::BiosRegs date = Call(0x1A, Function(0x04));
        if ((time.flags | date.flags) & firmware::CarryFlag) return "carry";
        char text[32];
        std::snprintf(text, sizeof text, "%02X%02X-%02X-%02X %02X:%02X:%02X", date.ch, date.cl, date.dh, date.dl,
                      time.ch, time.cl, time.dh);
        return text;
    }
    std::string DateReading() { return Reading().substr(0, 10); }
};

TEST_F(ClockModelTest, EachChipAcrossTheCentury) {
    struct Case {
        const char* model;
        const char* atMidnight;  // half a second after 00:00:00 should have come
        const char* secondLater;
    };
    const Case cases[] = {
        {"y2k", "2000-01-01 00:00:00", "2000-01-01 00:00:01"},
        {"keeps19", "1900-01-01 00:00:00", "1900-01-01 00:00:01"},
        {"bincentury", "1A00-01-01 00:00:00", "1A00-01-01 00:00:01"},
        {"nodate", "1999-12-31 00:00:00", "1999-12-31 00:00:01"},
        {"skip00", "2000-01-01 00:00:01", "2000-01-01 00:00:02"},
        {"frozen", "1999-12-31 23:59:57", "1999-12-31 23:59:57"},
        {"noleap2000", "2000-01-01 00:00:00", "2000-01-01 00:00:01"},
        {"bcdleap", "2000-01-01 00:00:00", "2000-01-01 00:00:01"},
        {"flaky", "2000-01-01 00:00:00", "2000-01-01 00:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        BootWith(c.model);
        pc->SetClock({1999, 12, 31, 23, 59, 57});
        pc->AdvanceTime(3.5);
        EXPECT_EQ(Reading(), c.atMidnight);
        pc->AdvanceTime(1);
        EXPECT_EQ(Reading(), c.secondLater);
    }
}

TEST_F(ClockModelTest, StartUpPolicyRewritesTheDateAfterAReset) {
    struct Case {
        const char* model;
        const char* afterReset;
    };
    const Case cases[] = {
        {"y2k", "2000-01-01"},          {"y2k+century19", "1900-01-01"}, {"y2k+century20", "2000-01-01"},
        {"y2k+1980", "1980-01-01"},     {"keeps19", "1900-01-01"},       {"keeps19+century20", "2000-01-01"},
        {"keeps19+1980", "1980-01-01"}, {"bincentury", "1A00-01-01"},    {"bincentury+century19", "1900-01-01"},
        {"nodate+1980", "1999-12-31"},  {"frozen+century20", "1999-12-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        BootWith(c.model);
        pc->SetClock({1999, 12, 31, 23, 59, 57});
        pc->AdvanceTime(4);
        ResetThroughEntry();
        EXPECT_EQ(DateReading(), c.afterReset);
    }
}

TEST_F(ClockModelTest, PolicyRunsAtPowerOnToo) {
    PcConfig config;
    config.clockModel = "y2k+1980";
    config.clockStart = {2003, 5, 6, 7, 8, 9};
    Boot("service_call", config);
    EXPECT_EQ(DateReading(), "1980-01-01");
}

TEST_F(ClockModelTest, EachChipAfterTwentyEighthOfFebruary) {
    struct Case {
        const char* model;
        int year;
        const char* dayAfter;
    };
    const Case cases[] = {
        {"y2k", 2000, "2000-02-29"},        {"y2k", 2004, "2004-02-29"},        {"y2k", 2010, "2010-03-01"},
        {"y2k", 2001, "2001-03-01"},        {"y2k", 1900, "1900-03-01"},        {"keeps19", 2000, "1900-02-29"},
        {"keeps19", 2004, "1904-02-29"},    {"keeps19", 2010, "1910-03-01"},    {"keeps19", 2001, "1901-03-01"},
        {"noleap2000", 2000, "2000-03-01"}, {"noleap2000", 2004, "2004-02-29"}, {"noleap2000", 2010, "2010-03-01"},
        {"noleap2000", 2001, "2001-03-01"}, {"bcdleap", 2000, "2000-02-29"},    {"bcdleap", 2004, "2004-02-29"},
        {"bcdleap", 2010, "2010-02-29"},    {"bcdleap", 2001, "2001-03-01"},    {"bcdleap", 2012, "2012-03-01"},
        {"nodate", 2004, "2004-02-28"},     {"skip00", 2004, "2004-02-29"},     {"bincentury", 2001, "2001-03-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.year));
        BootWith(c.model);
        pc->SetClock({c.year, 2, 28, 23, 59, 57});
        pc->AdvanceTime(3.5);
        EXPECT_EQ(DateReading(), c.dayAfter);
    }
}

// The models named after measured firmwares, through the calls the test program makes: the
// clock started somewhere, set to 31 December 1999 23:59:57 by INT 1Ah 03h and 05h, read at
// midnight, and read again after a reset (a new self-test).
TEST_F(ClockModelTest, FirmwareModelsSetTheCenturyAsThoseFirmwaresDid) {
    struct Case {
        const char* model;
        DateTime start;
        const char* atMidnight;
        const char* afterReset;
    };
    const Case cases[] = {
        // SeaBIOS answers with the century in its RAM (19 from the start-up and from the set); the
        // chip counts on into 2000 by itself, and the next self-test takes that century.
        {"qemu-seabios", {1998, 7, 3, 10, 20, 31}, "1900-01-01", "2000-01-01"},
        // From a 21st-century start the chip takes year 99 under century 20: 2099, then 2100.
        {"qemu-seabios", {2026, 12, 22, 7, 30, 0}, "1900-01-01", "2100-01-01"},
        {"bochs-bios", {1998, 7, 3, 10, 20, 31}, "2000-01-01", "2000-01-01"},
        {"bochs-bios", {2026, 12, 22, 7, 30, 0}, "2000-01-01", "2000-01-01"},
        // DOSBox changes nothing: its clock reads the host's time (here the start, 4 s later).
        {"dosbox", {2026, 12, 22, 7, 30, 0}, "2026-12-22", "2026-12-22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " from " + std::to_string(c.start.year));
        PcConfig config;
        config.clockModel = c.model;
        config.clockStart = c.start;
        Boot("service_call", config);
        firmware::BiosRegs time = Function(0x03);
        time.ch = 0x23, time.cl = 0x59, time.dh = 0x57;
        firmware::BiosRegs date = Function(0x05);
        date.ch = 0x19, date.cl = 0x99, date.dh = 0x12, date.dl = 0x31;
        bool dosbox = std::string(c.model) == "dosbox";
        // Every call answers with carry clear, the sets too (DOSBox ignores them); DOSBox
        // leaves AH as it was called, the others clear it.
        for (firmware::BiosRegs call : {time, date, Function(0x02), Function(0x04)}) {
            uint8_t function = call.ah;
            firmware::BiosRegs answer = Call(0x1A, call);
            EXPECT_FALSE(Carry(answer)) << "function " << int(function);
            EXPECT_EQ(answer.ah, dosbox ? function : 0) << "function " << int(function);
        }
        pc->AdvanceTime(3.5);
        EXPECT_EQ(DateReading(), c.atMidnight);
        ResetThroughEntry();
        EXPECT_EQ(DateReading(), c.afterReset);
    }
}

TEST(ClockModelNames, ParseTakesAChipAndAtMostOnePolicy) {
    struct Case {
        const char* name;
        bool known;
    };
    const Case cases[] = {
        {"y2k", true},       {"keeps19+century20", true}, {"bincentury+century19", true}, {"y2k+1980", true},
        {"Y2K", false},      {"y2k+", false},             {"+1980", false},               {"", false},
        {"y2k+1980+century20", false}, {"y2k+century21", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseClockModel(c.name).has_value(), c.known) << '"' << c.name << '"';
}

TEST(ClockModelNames, ListedWithDescriptionsAndRefusedWithTheList) {
    for (const ClockModelInfo& info : ClockModelNames()) {
        EXPECT_FALSE(info.description.empty()) << info.name;
        EXPECT_TRUE(info.name[0] == '+' || ParseClockModel(info.name)) << info.name;
    }
    PcConfig config;
    config.clockModel = "y2k+century21";
    try {
        EmulatedPc machine(config);
        ADD_FAILURE() << "an unknown model was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("keeps19"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pc::testing
