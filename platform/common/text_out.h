// Standard output and standard error without the C++ streams: their start-up (the streams and
// the locale) cost a short run more than the rest of its output. Text goes through the C
// streams, as std::cout's does by default, so it keeps its order with all else written there.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string_view>

namespace platform {

class TextOut {
public:
    // Text for a file tied to another is written after the other's buffered text, as
    // std::cerr's is after std::cout's.
    explicit TextOut(std::FILE* file, TextOut* tiedTo = nullptr);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut();

    TextOut& operator<<(std::string_view text);
    TextOut& operator<<(char c) { return *this << std::string_view(&c, 1); }
    void Flush();

    // The same file as a C++ stream, for code that writes to streams; made when first asked for.
    std::ostream& Stream();

private:
    class FileBuffer;
    std::FILE* file_;
    TextOut* tiedTo_;
    std::unique_ptr<FileBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// Standard error is tied to standard output.
TextOut& StandardOutput();
TextOut& StandardError();

}  // namespace platform
