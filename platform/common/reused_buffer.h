// Bytes kept from one use to the next: asked for again and again, a buffer takes no fresh
// memory (nor fresh pages to fault in) once it has grown to the largest size asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class ReusedBuffer {
public:
    // At least bytes; what an earlier use left there is not cleared.
    uint8_t* Take(size_t bytes) {
        if (bytes > size_) {
            bytes_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
            size_ = bytes;
        }
        return bytes_.get();
    }
    // What the last Take gave.
    uint8_t* Bytes() const { return bytes_.get(); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

}  // namespace platform
