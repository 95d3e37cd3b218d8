// The machine of a run, the same on every host.
#include "maker/host/machine_setup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "maker/host/run_report.h"
#include "platform/disk/medium_diagnosis.h"
#include "platform/dos/machine.h"

namespace win {
namespace {

bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

bool SetUpMachine(const StartupOptions& options, std::ostream& err) {
    // An image is made for drive A: when it is missing, but never a file where a device belongs.
    if (!options.driveAGiven && !disk::NamesADevice(options.driveA) && !PathExists(options.driveA) &&
        !dos::FormatDiskette(options.driveA, HighDensityImageBytes)) {
        int error = errno;
        std::string cause = disk::DriveProblem(options.driveA);
        if (cause.find("folder ") == std::string::npos) cause = std::strerror(error);
        err << PrefixedLines(DrivePrefix('A', options.driveA), "cannot make a blank diskette image: " + cause);
        return false;
    }
    dos::MachineConfig machine;
    machine.driveA = options.driveA;
    machine.driveB = options.driveB;
    if (options.dosVersion) machine.dosVersion = *options.dosVersion;
    machine.labelCreateForbidden = options.windowsNt;
    dos::ConfigureMachine(machine);
    return true;
}

}  // namespace win
