/*
 * Writes text to a C FILE by two routes that share its buffer: operator<< calls fwrite directly,
 * and Stream wraps the same FILE in a std::ostream made on first use. A TextOut tied to another
 * flushes that one before its own text, on both routes.
 */
#include "platform/common/text_out.h"

#include <streambuf>

namespace platform {

// Writes straight through to the C stream, which buffers.
class TextOut::FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

protected:
    // No put area is set, so single characters arrive here one by one. An eof argument writes
    // nothing and must return something other than eof, which would mean failure.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return std::streamsize(std::fwrite(s, 1, size_t(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    std::FILE* file_;
};

TextOut::TextOut(std::FILE* file, TextOut* tiedTo) : file_(file), tiedTo_(tiedTo) {}

TextOut::~TextOut() = default;

TextOut& TextOut::operator<<(std::string_view text) {
    if (tiedTo_) tiedTo_->Flush();
    std::fwrite(text.data(), 1, text.size(), file_);
    return *this;
}

void TextOut::Flush() {
    if (stream_) stream_->flush();
    std::fflush(file_);
}

std::ostream& TextOut::Stream() {
    if (!stream_) {
        buffer_ = std::make_unique<FileBuffer>(file_);
        stream_ = std::make_unique<std::ostream>(buffer_.get());
        if (tiedTo_) {
            stream_->tie(&tiedTo_->Stream());
            // With unitbuf the stream flushes after each output operation, as std::cerr does.
            stream_->setf(std::ios_base::unitbuf);
        }
    }
    return *stream_;
}

// Never destroyed, as std::cout is not: whatever runs at exit may still write.
TextOut& StandardOutput() {
    static TextOut& out = *new TextOut(stdout);
    return out;
}

TextOut& StandardError() {
    static TextOut& err = *new TextOut(stderr, &StandardOutput());
    return err;
}

}  // namespace platform
