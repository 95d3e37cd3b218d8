// The instruction text shown in control 104.
#include "maker/resources.h"

namespace resource {

// Supplies the text that MakeDlg::SetupWindow puts into the instruction control, whose template
// entry is empty; the extern declaration in resources.h gives this const array the external
// linkage the dialog needs.
const char InstructionText[] =
    "Brimwaldeck BIOS Test Disk Maker 1.0.0\n"
    "Makes one test disk per blank diskette.\n"
    "\n"
    "This program will make a BIOS Test disk to test your system for Year-2000 problems with the "
    "real-time clock.\n"
    "\n"
    "If you wish to quit, press \"Exit\".  Otherwise, either insert a blank, formatted disk into "
    "drive A:, then press \"Make A:\", or insert a blank, formatted disk into drive B:, then press "
    "\"Make B:\".\n"
    "\n"
    "Note:  The disk must not be write protected.";

}  // namespace resource
