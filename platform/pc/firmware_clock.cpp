// Clock services (INT 1Ah): the timer tick count and the real-time clock chip, in BCD.
#include <algorithm>

#include "platform/pc/firmware_model.h"

namespace pc {

using firmware::BiosRegs;
namespace function = firmware::clock_function;
namespace reg = rtc_register;

namespace {
int64_t TicksIn(int64_t nanos) {
    return int64_t((unsigned __int128)(nanos) * PitHertz / (PitDivisor * (unsigned __int128)NanosPerSecond));
}
}  // namespace

void FirmwareModel::handle_1a(BiosRegs& r) {
    switch (r.ah) {
        case function::ReadTicks: handle_1a00(r); break;
        case function::SetTicks: handle_1a01(r); break;
        case function::ReadTime: handle_1a02(r); break;
        case function::SetTime: handle_1a03(r); break;
        case function::ReadDate: handle_1a04(r); break;
        case function::SetDate: handle_1a05(r); break;
        default: SetFailure(r, firmware::UnsupportedStatus); break;
    }
}

void FirmwareModel::StartTickCount(uint32_t ticks) {
    tickBase_ = ticks;
    tickBaseTime_ = door_.Now();
    midnightPassed_ = false;
    PutDword(data_area::TickCount, ticks);
    PutByte(data_area::MidnightFlag, 0);
}

// The count follows machine time; past 0x1800B0 it starts again and notes the midnight.
uint32_t FirmwareModel::TickCount() {
    int64_t count = tickBase_ + TicksIn(door_.Now() - tickBaseTime_);
    if (count >= TicksPerDay) {
        int64_t days = count / TicksPerDay;
        tickBase_ -= days * TicksPerDay;
        count -= days * TicksPerDay;
        midnightPassed_ = true;
    }
    PutDword(data_area::TickCount, uint32_t(count));
    PutByte(data_area::MidnightFlag, midnightPassed_ ? 1 : 0);
    return uint32_t(count);
}

int64_t FirmwareModel::NanosToNextTick() const {
    int64_t elapsed = door_.Now() - tickBaseTime_;
    int64_t next = TicksIn(elapsed) + 1;
    // The first machine time at which the count has reached next.
    int64_t at = int64_t(((unsigned __int128)next * PitDivisor * NanosPerSecond + PitHertz - 1) / PitHertz);
    return at - elapsed;
}

void FirmwareModel::handle_1a00(BiosRegs& r) {
    SkipRepeatedRead(0x00);
    uint32_t count = TickCount();
    r.cx = uint16_t(count >> 16);
    r.dx = uint16_t(count);
    r.al = midnightPassed_ ? 1 : 0;
    midnightPassed_ = false;
    PutByte(data_area::MidnightFlag, 0);
    firmware::ClearCarry(r);
    NoteRead(0x00, r);
}

void FirmwareModel::handle_1a01(BiosRegs& r) {
    StartTickCount(uint32_t(r.cx) << 16 | r.dx);
    SetSuccess(r);
}

void FirmwareModel::SetReadSuccess(firmware::BiosRegs& r) const {
    uint8_t called = r.ah;
    SetSuccess(r);
    if (firmwareDate_ == FirmwareDate::DosboxCalls) r.ah = called;
    r.al = r.ch;
}

bool FirmwareModel::ClockReadFails() {
    door_.Spend(firmware_cost::ClockAccess);
    if (failClockReads_ > 0) {
        --failClockReads_;
        return true;
    }
    return chip_.Read(reg::StatusA) & UpdateInProgressBit;
}

void FirmwareModel::handle_1a02(BiosRegs& r) {
    SkipRepeatedRead(0x02);
    if (ClockReadFails()) {
        firmware::SetCarry(r);  // AH stays as called
    } else {
        r.ch = chip_.Read(reg::Hours);
        r.cl = chip_.Read(reg::Minutes);
        r.dh = chip_.Read(reg::Seconds);
        r.dl = chip_.Read(reg::StatusB) & DaylightSavingBit;
        SetReadSuccess(r);
    }
    NoteRead(0x02, r);
}

// A firmware that keeps the clock to itself takes a set as done, with AH as called.
bool FirmwareModel::IgnoresClockSets(BiosRegs& r) const {
    if (firmwareDate_ != FirmwareDate::DosboxCalls) return false;
    r.flags &= uint16_t(~firmware::CarryFlag);
    return true;
}

void FirmwareModel::handle_1a03(BiosRegs& r) {
    door_.Spend(firmware_cost::ClockAccess);
    if (IgnoresClockSets(r)) return;
    chip_.Write(reg::Hours, r.ch);
    chip_.Write(reg::Minutes, r.cl);
    chip_.Write(reg::Seconds, r.dh);
    uint8_t statusB = chip_.Read(reg::StatusB);
    chip_.Write(reg::StatusB, uint8_t((statusB & ~DaylightSavingBit) | (r.dl & DaylightSavingBit)));
    SetSuccess(r);
}

void FirmwareModel::handle_1a04(BiosRegs& r) {
    SkipRepeatedRead(0x04);
    if (ClockReadFails()) {
        firmware::SetCarry(r);
    } else {
        r.ch = firmwareDate_ == FirmwareDate::RamCentury ? ramCentury_ : chip_.Read(reg::Century);
        r.cl = chip_.Read(reg::Year);
        r.dh = chip_.Read(reg::Month);
        r.dl = chip_.Read(reg::Day);
        SetReadSuccess(r);
    }
    NoteRead(0x04, r);
}

void FirmwareModel::handle_1a05(BiosRegs& r) {
    door_.Spend(firmware_cost::ClockAccess);
    if (IgnoresClockSets(r)) return;
    // The year goes in first, so a chip that keeps its own century takes it under that one.
    chip_.Write(reg::Year, r.cl);
    chip_.Write(reg::Century, r.ch);
    if (firmwareDate_ == FirmwareDate::RamCentury) ramCentury_ = r.ch;
    chip_.Write(reg::Month, r.dh);
    chip_.Write(reg::Day, r.dl);
    SetSuccess(r);
}

namespace {
// Slot of a read function in the tables of the last reads.
int ReadSlot(uint8_t function) { return function / 2; }  // 00h, 02h, 04h
constexpr int UnchangedReadsBeforeSkip = 4;
}  // namespace

int64_t FirmwareModel::NanosToNextChange(uint8_t function) const {
    return function == 0x00 ? NanosToNextTick() : chip_.NanosToNextChange();
}

// A program that gets the same answers again and again, with no other call in between, only
// waits for one of them to change: on virtual time that wait is skipped, up to the moment of
// the earliest change, so that the first read after it still sees it. The timer tick count
// may be read at any moment, even by a loop that has not read it yet (a wait that watches
// for a clock that never ticks), so no skip goes past its next change.
void FirmwareModel::SkipRepeatedRead(uint8_t function) {
    functionsRead_ |= uint8_t(1 << ReadSlot(function));
    if (unchangedReads_ < UnchangedReadsBeforeSkip || failClockReads_ > 0 || !door_.VirtualTime()) return;
    int64_t wait = NanosToNextTick();
    for (uint8_t read : {uint8_t(0x02), uint8_t(0x04)}) {
        if (!(functionsRead_ & (1 << ReadSlot(read)))) continue;
        int64_t next = NanosToNextChange(read);
        if (next >= 0 && next < wait) wait = next;
    }
    // A read of the chip looks at it only after its own access time.
    if (wait > 0 && function != 0x00) wait = std::max<int64_t>(0, wait - firmware_cost::ClockAccess);
    door_.FastForward(wait);
}

void FirmwareModel::NoteRead(uint8_t function, const BiosRegs& r) {
    LastRead read{true, r.ecx, r.edx, firmware::CarrySet(r)};
    LastRead& last = lastRead_[ReadSlot(function)];
    bool same = last.valid && read.ecx == last.ecx && read.edx == last.edx && read.carry == last.carry;
    if (same) {
        ++unchangedReads_;
    } else {
        unchangedReads_ = 0;
        functionsRead_ = uint8_t(1 << ReadSlot(function));
    }
    last = read;
}

}  // namespace pc
