// kestrin for tests only, never installed: drive A: sleeps SLOW_DRIVE_MS milliseconds after
// each sector write, so that a test can act in the middle of a make.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/dos/machine.h"
#include "maker/host/startup.h"

namespace {

class SlowDrive : public disk::DisketteDrive {
public:
    SlowDrive(std::string path, int milliseconds) : DisketteDrive(std::move(path)), pause_(milliseconds) {}
    uint8_t WriteSectors(uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const uint8_t* buffer) override {
        uint8_t status = DisketteDrive::WriteSectors(cylinder, head, sector, count, buffer);
        std::this_thread::sleep_for(pause_);
        return status;
    }

private:
    std::chrono::milliseconds pause_;
};

}  // namespace

// The start-up's ConfigureMachine, wrapped at link time: drive A: is then made slow.
extern "C" void __real__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(const dos::MachineConfig& config);
extern "C" void __wrap__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(const dos::MachineConfig& config) {
    __real__ZN3dos16ConfigureMachineERKNS_13MachineConfigE(config);
    const char* pause = std::getenv("SLOW_DRIVE_MS");
    if (pause && !config.driveA.empty())
        dos::Drives().Attach(0, std::make_unique<SlowDrive>(config.driveA, std::atoi(pause)));
}

int main(int argc, char** argv) { return win::RunPlatform(argc, argv); }
