// Xvfb started and ended by process id; screenshots through GDK.
#include "tests/support/x_display.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr int Attempts = 20;

bool DisplayInUse(int number) {
    return std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number));
}

// The server writes its display number to descriptor 3 once it listens; a number already
// taken ends it instead, so a socket of another server is never mistaken for ours.
bool WaitUntilListening(BackgroundProgram& server, int readyPipe, int number) {
    std::string said;
    char c;
    for (int i = 0; i < 400 && server.Running(); ++i) {
        pollfd ready{readyPipe, POLLIN, 0};
        if (::poll(&ready, 1, 25) <= 0) continue;
        if (::read(readyPipe, &c, 1) != 1) return false;
        if (c == '\n') return said == std::to_string(number);
        said += c;
    }
    return false;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& args, const std::string& outputPath, int passOn) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (passOn >= 0) posix_spawn_file_actions_adddup2(&actions, passOn, 3);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

bool BackgroundProgram::Running() {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

int BackgroundProgram::WaitForExit(int milliseconds) {
    for (int waited = 0; Running() && waited < milliseconds; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Running() ? -1 : status_;
}

void BackgroundProgram::Stop() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

XDisplay::XDisplay() {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> numbers(100, 999);
    for (int attempt = 0; attempt < Attempts && !server_; ++attempt) {
        int number = numbers(random);
        if (DisplayInUse(number)) continue;
        std::string name = ":" + std::to_string(number);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        auto server = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"Xvfb", name, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            "/dev/null", ready[1]);
        ::close(ready[1]);
        bool listening = server->Started() && WaitUntilListening(*server, ready[0], number);
        ::close(ready[0]);
        if (!server->Started()) return;  // no Xvfb
        if (listening) {
            server_ = std::move(server);
            name_ = name;
        }
    }
}

Picture Picture::OfScreen() {
    Picture picture;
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
            const guchar* p = data + y * stride + x * channels;
            picture.pixels_[size_t(y) * size_t(width) + size_t(x)] = Rgb{p[0], p[1], p[2]};
        }
    g_object_unref(shot);
    return picture;
}

Rgb Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{0, 0, 0};
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

bool Picture::SavePng(const std::string& path) const {
    if (Empty()) return false;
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
    Box box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (At(x, y) == colour) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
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
    for (; x >= 0 && y >= 0 && x < width_ && y < height_ && !(At(x, y) == colour); x += dx, y += dy) ++run;
    return run;
}

}  // namespace testsupport
