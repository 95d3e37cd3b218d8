// Window tests: screenshots of the X display named by DISPLAY and the pixels in them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
    int Brightness() const { return (r + g + b) / 3; }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

class Picture {
public:
    // The whole screen of the display named by DISPLAY; empty when it cannot be read.
    static Picture OfScreen();
    bool Empty() const { return pixels_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const;
    bool SavePng(const std::string& path) const;
    // The smallest box holding every pixel of the colour; {0, 0, 0, 0} for none.
    Box BoundsOf(Rgb colour) const;
    // The darkest pixel's brightness in the box; 255 for an empty box.
    int Darkest(const Box& box) const;
    int CountWhere(const Box& box, bool (*test)(Rgb)) const;
    // How many pixels from (x, y) on, a step of (dx, dy) at a time, until one of the colour
    // or the picture's edge.
    int RunUntil(int x, int y, int dx, int dy, Rgb colour) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<Rgb> pixels_;
};

}  // namespace testsupport
