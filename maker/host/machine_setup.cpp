// The machine of a run, the same on every host.
#include "maker/host/machine_setup.h"

#include "platform/disk/medium_diagnosis.h"
#include "platform/dos/machine.h"

namespace win {

void SetUpMachine(const StartupOptions& options) {
    dos::MachineConfig machine;
    machine.driveA = options.driveA;
    machine.driveB = options.driveB;
    if (options.dosVersion) machine.dosVersion = *options.dosVersion;
    machine.labelCreateForbidden = options.windowsNt;
    machine.formatOnMake = options.format;
    // An image is made for drive A: when a make begins and it is missing, but never a file
    // where a device belongs.
    machine.makeMissingDriveA = !options.driveAGiven && !disk::NamesADevice(options.driveA);
    dos::ConfigureMachine(machine);
}

}  // namespace win
