// Buffered file output of the run-time library, over INT 21h functions 3Ch, 40h and 3Eh.
#include "platform/dos/file_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos/dos_functions.h"
#include "platform/dos/machine.h"

namespace crt {

namespace {
constexpr size_t BufferSize = 512;
}  // namespace

struct File {
    uint16_t handle;
    size_t used = 0;
    bool failed = false;  // data was lost; nothing more is taken
    uint8_t buffer[BufferSize];
};

namespace {

firmware::BiosRegs Call(uint8_t function, uint16_t bx, uint16_t cx, void* dsdx) {
    firmware::BiosRegs regs{};
    regs.ah = function;
    regs.bx = bx;
    regs.cx = cx;
    dos::DosInterrupt(regs, dsdx);
    return regs;
}

// One DOS write; the number of bytes that went out. Data is lost when fewer did.
size_t WriteOut(File* file, const uint8_t* data, size_t size) {
    size_t out = 0;
    if (size > 0) {
        firmware::BiosRegs regs = Call(dos::function::WriteHandle, file->handle, uint16_t(size), const_cast<uint8_t*>(data));
        out = firmware::CarrySet(regs) ? 0 : regs.ax;
    }
    if (out < size) file->failed = true;
    return out;
}

// The number of buffered bytes that went out; the buffer is empty afterwards either way.
size_t Flush(File* file) {
    size_t out = WriteOut(file, file->buffer, file->used);
    file->used = 0;
    return out;
}

// The whole buffers of a block that finds the buffer empty go out directly, in one DOS write
// each (at most 64 KB less a buffer: the count is 16 bits).
constexpr size_t LargestDirectWrite = (0xFFFF / BufferSize) * BufferSize;

}  // namespace

File* OpenForWrite(const char* path) {
    firmware::BiosRegs regs = Call(dos::function::CreateFile, 0, 0, const_cast<char*>(path));
    if (firmware::CarrySet(regs)) return nullptr;
    File* file = new File;
    file->handle = regs.ax;
    return file;
}

size_t Write(const void* data, size_t size, File* file) {
    if (!file || file->failed) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t taken = 0;
    while (taken < size) {
        if (file->used == 0 && size - taken >= BufferSize) {
            size_t direct = std::min(LargestDirectWrite, (size - taken) / BufferSize * BufferSize);
            size_t out = WriteOut(file, bytes + taken, direct);
            if (out < direct) return taken + out;
            taken += out;
            continue;
        }
        size_t earlier = file->used;  // bytes of earlier calls still in the buffer
        size_t n = std::min(BufferSize - file->used, size - taken);
        std::memcpy(file->buffer + file->used, bytes + taken, n);
        file->used += n;
        if (file->used < BufferSize) return taken + n;
        size_t out = Flush(file);
        if (out < BufferSize) return taken + (out > earlier ? out - earlier : 0);
        taken += n;
    }
    return taken;
}

int Close(File* file) {
    if (!file) return -1;
    size_t pending = file->used;
    bool flushed = Flush(file) == pending && !file->failed;
    firmware::BiosRegs regs = Call(dos::function::CloseHandle, file->handle, 0, nullptr);
    bool closed = !firmware::CarrySet(regs);
    delete file;
    return flushed && closed ? 0 : -1;
}

}  // namespace crt
