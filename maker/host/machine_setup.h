// The DOS machine of a run: its drives as the command line gives them, the same on every host.
#pragma once

#include "maker/host/startup.h"

namespace win {

void SetUpMachine(const StartupOptions& options);

}  // namespace win
