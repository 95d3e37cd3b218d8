// DOSBox as a test machine: a configuration that boots the image at once, screenshots, keys.
#include "tests/support/dosbox_pc.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_picture.h"

namespace testsupport {

bool DosboxPc::Available() {
    return HaveTool("dosbox") && HaveTool("xdotool") && HaveTool("import") && HaveTool("convert") &&
           XvfbDisplay::Available() && !VgaFont().empty();
}

DosboxPc::DosboxPc(const std::string& floppyImage, const std::string& timeZone) : timeZone_(timeZone) {
    char pattern[] = "/tmp/dosboxpc-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a directory for DOSBox");
    directory_ = pattern;
    RemovedUnlessKept removedOnFailure(directory_);  // the destructor does not run then
    // DOSBox names files 8.3 in its own drives: the image is reached through a link.
    std::filesystem::create_directory(directory_ + "/c");
    std::filesystem::create_symlink(std::filesystem::absolute(floppyImage), directory_ + "/c/DISK.IMG");
    std::ofstream(directory_ + "/dosbox.conf")
        << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
        << "[render]\nframeskip=0\naspect=false\nscaler=none\n"
        << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        << "[cpu]\ncore=normal\ncycles=fixed 20000\n"
        << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
        << "[autoexec]\nmount c \"" << directory_ << "/c\"\nboot c:\\DISK.IMG\n";
    display_ = std::make_unique<XvfbDisplay>("800x600x24");
    Start();
    removedOnFailure.Keep();
}

DosboxPc::~DosboxPc() {
    if (dosbox_) dosbox_->Stop();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void DosboxPc::Start() {
    ChildOptions options;
    options.environment = {{"DISPLAY", display_->Name()}, {"TZ", timeZone_}, {"SDL_AUDIODRIVER", "dummy"}};
    options.outputFile = directory_ + "/dosbox-" + std::to_string(powerOns_) + ".log";
    dosbox_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dosbox", "-conf", directory_ + "/dosbox.conf", "-noconsole"}, options);
    ++powerOns_;
}

bool DosboxPc::KeepRunning() {
    if (!dosbox_->Running()) Start();
    return true;
}

void DosboxPc::Finish() {
    TypeKey(' ');
    for (int wait = 0; wait < 100 && dosbox_->Running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Its window, waited for a little while DOSBox starts; empty when there is none.
std::string DosboxPc::Window() {
    for (int attempt = 0; attempt < 20 && dosbox_->Running(); ++attempt) {
        CommandResult found = RunCommand("DISPLAY=" + display_->Name() + " xdotool search --class dosbox");
        std::string id = found.output.substr(0, found.output.find('\n'));
        if (found.exitCode == 0 && !id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return {};
}

bool DosboxPc::Screenshot(const std::string& pngPath) {
    std::string window = Window();
    if (window.empty()) return false;
    // A window that goes while it is taken (DOSBox ending at a restart) would keep import waiting
    // for ever.
    return RunCommand("timeout 10 import -display " + display_->Name() + " -window " + window + " " +
                      Quoted(pngPath)).exitCode == 0;
}

// Pictures a little apart, so that the blinking cursor is off in at least one of them: it is on
// for about 230 ms and off as long, so pictures less than that apart over more than one whole
// blink (a picture may itself take a while on a busy machine) catch it off.
std::vector<uint16_t> DosboxPc::ScreenCells() {
    std::string picture = directory_ + "/screen.png";
    std::vector<std::vector<uint16_t>> readings;
    auto began = std::chrono::steady_clock::now();
    for (int shot = 0; shot < 3 || std::chrono::steady_clock::now() - began < std::chrono::milliseconds(520); ++shot) {
        if (shot) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (Screenshot(picture)) readings.push_back(CellsFromPng(picture));
        if (shot >= 12) break;
    }
    static const std::vector<uint8_t> font = VgaFont();
    return CellsWithoutCursor(readings, font);
}

void DosboxPc::TypeKey(char key) {
    std::string window = Window();
    if (window.empty()) return;
    std::string name = key == ' ' ? "space" : std::string(1, key);
    RunCommand("DISPLAY=" + display_->Name() + " timeout 10 xdotool windowfocus --sync " + window + " key " + name);
}

}  // namespace testsupport
