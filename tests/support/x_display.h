// Window tests: a private X display (Xvfb on a free display number picked at random, as other
// tests may run their own), screenshots of it and the pixels in them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// A program run in the background; ended by its process id if it still runs at the end.
class BackgroundProgram {
public:
    // passOn, when given, becomes the program's descriptor 3.
    BackgroundProgram(const std::vector<std::string>& argv, const std::string& outputPath = "/dev/null",
                      int passOn = -1);
    ~BackgroundProgram() { Stop(); }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Running();
    // Its exit status once it has ended, waiting up to the time; -1 while it runs.
    int WaitForExit(int milliseconds);
    void Stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

class XDisplay {
public:
    XDisplay();  // starts Xvfb; Started() is false when it is missing or would not start
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Started() const { return server_ != nullptr; }
    const std::string& Name() const { return name_; }  // ":123"

private:
    std::unique_ptr<BackgroundProgram> server_;
    std::string name_;
};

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
