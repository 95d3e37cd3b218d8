// wsprintf: a small printf formatter that never writes past its buffer.
#include "platform/winapi/wsprintf.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

namespace win {
namespace {

// Where the directives take their values from: the caller's arguments, or one int for all.
class ArgumentSource {
public:
    virtual ~ArgumentSource() = default;
    virtual long Integer(bool isLong) = 0;
    virtual const char* String() = 0;
};

// Hands out the caller's variadic arguments in order, one per call. It reads from its own copy, so
// the caller's list stays where it was and the caller must still end it.
class VaArguments : public ArgumentSource {
public:
    explicit VaArguments(va_list arguments) { va_copy(arguments_, arguments); }
    ~VaArguments() override { va_end(arguments_); }
    // An argument must be fetched with the type it was passed as; reading an int as a long could
    // take the wrong bytes and shift the arguments after it.
    long Integer(bool isLong) override { return isLong ? va_arg(arguments_, long) : va_arg(arguments_, int); }
    const char* String() override { return va_arg(arguments_, const char*); }

private:
    va_list arguments_;
};

// Gives the same value to each integer directive and never runs out, so a format with several
// directives, or with %s, asks for no argument that was not passed.
class SingleValue : public ArgumentSource {
public:
    explicit SingleValue(int value) : value_(value) {}
    long Integer(bool) override { return value_; }
    const char* String() override { return ""; }

private:
    int value_;
};

// Writes into a fixed buffer and drops what does not fit. One byte stays kept back for the
// terminator: with size 4, "abcdef" is stored as "abc".
class BoundedOutput {
public:
    BoundedOutput(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
    void Put(char c) {
        if (length_ + 1 < size_) buffer_[length_++] = c;
    }
    void Put(const char* text, size_t count) {
        for (size_t i = 0; i < count; ++i) Put(text[i]);
    }
    void Pad(char c, int count) {
        for (int i = 0; i < count; ++i) Put(c);
    }
    // Must come last, since the text has no terminator before it. The result counts the characters
    // stored, not those a larger buffer would have held.
    int Finish() {
        if (size_ > 0) buffer_[length_] = '\0';
        return int(length_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

struct Directive {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means that no precision was given, which differs from 0: "%.0s" prints nothing of the
    // string, "%s" all of it.
    int precision = -1;
    bool isLong = false;
    char type = 0;
};

// Reads flags, width, precision, size and type after a '%'; false for an unknown type.
bool ParseDirective(const char*& p, Directive& d) {
    // Flags come in any order and may repeat. Zeros here are flags, not part of the width: "%08lx"
    // gives zeroPad and then width 8.
    for (;; ++p) {
        if (*p == '-') d.leftAlign = true;
        else if (*p == '0') d.zeroPad = true;
        else break;
    }
    while (*p >= '0' && *p <= '9') d.width = d.width * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        d.precision = 0;
        while (*p >= '0' && *p <= '9') d.precision = d.precision * 10 + (*p++ - '0');
    }
    if (*p == 'l') {
        d.isLong = true;
        ++p;
    }
    // The end of the text is tested first because strchr would also find the terminator. On
    // failure p stays on the unknown character, so for "%5q" Format puts out "%5" and then goes on
    // with "q" as plain text.
    if (!*p || !std::strchr("cdiuxXs", *p)) return false;
    d.type = *p++;
    if (d.width > 255) d.width = 255;
    if (d.precision > 255) d.precision = 255;
    return true;
}

// Digits of a number; precision is the least count of digits.
std::string Digits(const Directive& d, long value, bool& negative) {
    unsigned long magnitude;
    negative = false;
    if (d.type == 'd' || d.type == 'i') {
        negative = value < 0;
        // Subtracting in unsigned arithmetic gives the right magnitude even for the lowest long,
        // whose negation does not fit in a long.
        magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    } else {
        // Without 'l' the value is cut to an unsigned int first; otherwise -1 under %x would show
        // extra f digits where long is wider than int.
        magnitude = d.isLong ? static_cast<unsigned long>(value) : static_cast<unsigned int>(value);
    }
    const char* alphabet = d.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = (d.type == 'x' || d.type == 'X') ? 16 : 10;
    std::string digits;
    // The body runs at least once, so zero becomes "0" rather than an empty string.
    do {
        digits.insert(digits.begin(), alphabet[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    // Value 7 with precision 3 becomes "007"; the sign is not counted, as EmitField adds it later.
    if (d.precision > int(digits.size())) digits.insert(0, size_t(d.precision) - digits.size(), '0');
    return digits;
}

// The sign goes after padding spaces but before padding zeros. For -42 in width 6 that gives "
// -42", with zeroPad "-00042", and with leftAlign "-42   ", where leftAlign overrides zeroPad.
void EmitField(BoundedOutput& out, const Directive& d, const std::string& body, bool negative) {
    int length = int(body.size()) + (negative ? 1 : 0);
    int padding = d.width > length ? d.width - length : 0;
    if (!d.leftAlign && !d.zeroPad) out.Pad(' ', padding);
    if (negative) out.Put('-');
    if (!d.leftAlign && d.zeroPad) out.Pad('0', padding);
    out.Put(body.data(), body.size());
    if (d.leftAlign) out.Pad(' ', padding);
}

int Format(char* buffer, size_t size, const char* format, ArgumentSource& source) {
    BoundedOutput out(buffer, size);
    if (!format) return out.Finish();
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.Put(*p++);
            continue;
        }
        Directive d;
        if (!ParseDirective(p, d)) {
            // Not a directive we know: show it as it stands.
            out.Put(start, size_t(p - start));
            continue;
        }
        bool negative = false;
        std::string body;
        if (d.type == 'c') {
            body.assign(1, char(source.Integer(false)));
        } else if (d.type == 's') {
            const char* text = source.String();
            if (!text) text = "(null)";
            size_t length = std::strlen(text);
            if (d.precision >= 0 && size_t(d.precision) < length) length = size_t(d.precision);
            body.assign(text, length);
        } else {
            body = Digits(d, source.Integer(d.isLong), negative);
        }
        // Text and characters are padded with spaces even under a 0 flag: "%05s" of "ab" gives
        // three spaces and "ab".
        Directive field = d;
        if (d.type == 's' || d.type == 'c') field.zeroPad = false;
        EmitField(out, field, body, negative);
    }
    return out.Finish();
}

}  // namespace

int FormatBounded(char* buffer, size_t size, const char* format, va_list arguments) {
    VaArguments source(arguments);
    return Format(buffer, size, format, source);
}

bool SetFormatWithValue(std::string& caption, const std::string& format, int value) {
    // Most captions have no directive and fit: they are their own text.
    std::string_view text = format;
    char buffer[WsprintfLimit];
    // The formatter is needed for a directive, for text too long for the buffer, and for an
    // embedded zero byte, where c_str() ends the text early. In the other cases it would return
    // the format unchanged.
    if (format.size() >= WsprintfLimit || format.find('%') != std::string::npos || format.find('\0') != std::string::npos) {
        SingleValue source(value);
        Format(buffer, sizeof buffer, format.c_str(), source);
        text = buffer;
    }
    // An equal caption is left untouched, and false tells the caller that nothing changed.
    if (caption == text) return false;
    caption.assign(text);
    return true;
}

}  // namespace win

// The buffer must have room for WsprintfLimit bytes, since no size is passed; longer results are
// cut to fit, terminator included.
int wvsprintf(LPSTR buffer, LPCSTR format, va_list arguments) {
    return win::FormatBounded(buffer, WsprintfLimit, format, arguments);
}

int wsprintf(LPSTR buffer, LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = win::FormatBounded(buffer, WsprintfLimit, format, arguments);
    va_end(arguments);
    return length;
}
