// Inside the DOS stand-in: the state that ConfigureMachine starts afresh.
#pragma once

namespace dos {

// Forgets every open file and mounted volume without writing anything.
void ResetDosState();
// Whether this machine refuses to create volume labels through handles.
bool MachineLabelCreateForbidden();

}  // namespace dos
