// Screenshots through GDK.
#include "tests/support/x_display.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <filesystem>

namespace testsupport {

Picture Picture::OfScreen() {
    Picture picture;
    // GDK is set up once per process and the answer kept: a first call without a usable display
    // makes every later one return an empty picture too, even if DISPLAY has changed since.
    static bool ready = gdk_init_check(nullptr, nullptr);
    if (!ready) return picture;
    GdkWindow* root = gdk_get_default_root_window();
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!shot) return picture;
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    picture.width_ = width;
    picture.height_ = height;
    picture.pixels_.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows lie stride bytes apart, which can be more than width * channels. Stepping by
            // channels passes over an alpha byte where there is one.
            const guchar* p = data + y * stride + x * channels;
            picture.pixels_[size_t(y) * size_t(width) + size_t(x)] = Rgb{p[0], p[1], p[2]};
        }
    g_object_unref(shot);
    return picture;
}

Rgb Picture::At(int x, int y) const {
    // Outside counts as black, so a box reaching past the edge gives Darkest 0 and hands black
    // pixels to CountWhere's test.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{0, 0, 0};
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

bool Picture::SavePng(const std::string& path) const {
    if (Empty()) return false;
    // No alpha and 8 bits a sample: hence the step of 3 bytes a pixel below.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width_, height_);
    int stride = gdk_pixbuf_get_rowstride(image);
    guchar* data = gdk_pixbuf_get_pixels(image);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            Rgb c = At(x, y);
            guchar* p = data + y * stride + x * 3;
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    bool saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(image);
    return saved;
}

Box Picture::BoundsOf(Rgb colour) const {
    // Starts inside out, so the first match sets all four sides: a single pixel at (4, 7) gives
    // {4, 7, 5, 8}.
    Box box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (At(x, y) == colour) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    // Any match makes right at least 1, so 0 can only mean that none was found.
    return box.right == 0 ? Box{0, 0, 0, 0} : box;
}

int Picture::Darkest(const Box& box) const {
    int darkest = 255;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) darkest = std::min(darkest, At(x, y).Brightness());
    return darkest;
}

int Picture::CountWhere(const Box& box, bool (*test)(Rgb)) const {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) count += test(At(x, y)) ? 1 : 0;
    return count;
}

int Picture::RunUntil(int x, int y, int dx, int dy, Rgb colour) const {
    int run = 0;
    // The starting pixel counts unless it has the colour itself: from x = 2 stepping right to a
    // match at x = 5 gives 3. The colour and the edge end the run alike, and the caller cannot
    // tell which did. A step of (0, 0) would not end on a pixel of another colour.
    for (; x >= 0 && y >= 0 && x < width_ && y < height_ && !(At(x, y) == colour); x += dx, y += dy) ++run;
    return run;
}

}  // namespace testsupport
