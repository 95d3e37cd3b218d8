// kestrin for tests only, never installed: drive A: sleeps SLOW_DRIVE_MS milliseconds after
// each sector write, and SLOW_CREATE_MS just before an image it makes appears, so that a test
// can act in the middle of a make or of the making of its image. SIGNAL_AFTER_EXIT=NAME
// raises that signal once the exit has destroyed the machine, as a late Ctrl-C would come.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/dos/machine.h"
#include "maker/host/startup.h"

namespace {

class SlowDrive : public disk::DisketteDrive {
public:
    SlowDrive(std::string path, int milliseconds, int createMilliseconds)
        : DisketteDrive(std::move(path)), pause_(milliseconds), createPause_(createMilliseconds) {}
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override {
        uint8_t status = DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
        std::this_thread::sleep_for(pause_);
        return status;
    }

protected:
    void BeforeImageAppears() override { std::this_thread::sleep_for(createPause_); }

private:
    std::chrono::milliseconds pause_, createPause_;
};

int SignalNamed(const std::string& name) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (name == sigabbrev_np(signal)) return signal;
    return SIGTERM;
}

}  // namespace

// The start-up's ConfigureMachine, wrapped at link time: drive A: is then made slow.
extern "C" void __real__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(const dos::MachineConfig& config);
extern "C" void __wrap__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(const dos::MachineConfig& config) {
    // Registered before the machine is first made, so run after it is destroyed.
    static bool registered = false;
    if (std::getenv("SIGNAL_AFTER_EXIT") && !registered) {
        registered = true;
        std::atexit([] { ::raise(SignalNamed(std::getenv("SIGNAL_AFTER_EXIT"))); });
    }
    __real__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(config);
    const char* pause = std::getenv("SLOW_DRIVE_MS");
    const char* createPause = std::getenv("SLOW_CREATE_MS");
    if ((pause || createPause) && !config.driveA.empty()) {
        dos::Drives().Attach(0, std::make_unique<SlowDrive>(config.driveA, pause ? std::atoi(pause) : 0,
                                                            createPause ? std::atoi(createPause) : 0));
        if (config.makeMissingDriveA) dos::MakeMissingImage(0);
        if (config.formatOnMake) dos::FormatWhenMakeBegins(0);
    }
}

int main(int argc, char** argv) { return win::RunPlatform(argc, argv); }
