// Keyboard services (INT 16h) fed from the machine's key queue.
#include "platform/pc/firmware_model.h"

namespace pc {

using firmware::BiosRegs;
namespace function = firmware::keyboard_function;

void FirmwareModel::handle_16(BiosRegs& r) {
    switch (r.ah) {
        case function::ReadKey:
        case function::ReadKey + function::ExtendedOffset: handle_1600(r); break;
        case function::KeyStatus:
        case function::KeyStatus + function::ExtendedOffset: handle_1601(r); break;
        case function::ShiftFlags:
        case function::ShiftFlags + function::ExtendedOffset: handle_1602(r); break;
        case function::StoreKey: handle_1605(r); break;
        default: break;
    }
}

bool FirmwareModel::KeyReady() {
    while (!keys_.empty()) {
        QueuedKey& head = keys_.front();
        int64_t pause = head.pauseNanos ? head.pauseNanos
                                        : (door_.VirtualTime() ? firmware_cost::TypingDelay : 0);
        if (head.readyAt < 0) head.readyAt = door_.Now() + pause;
        if (door_.Now() < head.readyAt) return false;
        if (head.pauseNanos == 0) return true;
        keys_.pop_front();
    }
    return false;
}

// Read key: waits; on virtual time the wait for a scripted key is let pass at once.
void FirmwareModel::handle_1600(BiosRegs& r) {
    if (!keyReadPending_) ++events_.keyWaits;
    keyReadPending_ = true;  // a read issued again after a stop is the same read
    while (!KeyReady()) {
        if (keys_.empty()) return door_.WaitForKey();
        if (!door_.VirtualTime()) return door_.RepeatInterrupt();
        door_.Spend(keys_.front().readyAt - door_.Now());
    }
    keyReadPending_ = false;
    QueuedKey key = keys_.front();
    keys_.pop_front();
    r.al = key.character;
    r.ah = key.scanCode;
}

void FirmwareModel::handle_1601(BiosRegs& r) {
    if (!KeyReady()) {
        r.flags |= firmware::ZeroFlag;
        return;
    }
    r.flags &= uint16_t(~firmware::ZeroFlag);
    r.al = keys_.front().character;
    r.ah = keys_.front().scanCode;
}

void FirmwareModel::handle_1602(BiosRegs& r) { r.al = Byte(data_area::ShiftFlags); }

void FirmwareModel::handle_1605(BiosRegs& r) {
    keys_.push_back({r.cl, r.ch, 0, door_.Now()});
    r.al = 0;
}

}  // namespace pc
