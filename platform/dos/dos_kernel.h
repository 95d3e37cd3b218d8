// Inside the DOS stand-in: the state that ConfigureMachine starts afresh.
#pragma once

namespace dos {

// Forgets every open file and mounted volume without writing anything.
void ResetDosState();
// Forgets the drive's mounted volume; false, keeping it, while a file is open on the drive.
bool ForgetDrive(int drive);
// Whether this machine refuses to create volume labels through handles.
bool MachineLabelCreateForbidden();

}  // namespace dos
