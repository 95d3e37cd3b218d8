// The DOS machine of a run: its drives as the command line gives them, drive A:'s blank image
// made first where it is the default and missing.
#pragma once

#include <ostream>

#include "maker/host/startup.h"

namespace win {

// False, after saying why on err, when drive A:'s image could not be made.
bool SetUpMachine(const StartupOptions& options, std::ostream& err);

}  // namespace win
