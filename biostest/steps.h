// The test steps that the sequencer runs, and the state-label codes that they write.
#pragma once

#include <stdint.h>

#include "biostest/date_math.h"
#include "testdisk/layout.h"

namespace biostest {

// The StateLabel inside the sequencer's root-directory buffer.
testdisk::StateLabel CurrentLabel();

void CenturyRolloverTest();
void RestoreClock();
void EvaluationStep(DateClass running);
void LeapYearTest();

// Codes by DateClass order: 1 January 2000, 1 January 1900, other.
struct ClassCodes {
    uint8_t evaluationStage;  // left by the rollover test
    uint8_t finishedStage;    // left by the evaluation for that running class
    uint8_t result;           // ResultCode for that reboot class
};
constexpr ClassCodes CodesByClass[3] = {
    {testdisk::stage::Evaluate2000, testdisk::stage::Finished2000, testdisk::result::Year2000},
    {testdisk::stage::Evaluate1900, testdisk::stage::Finished1900, testdisk::result::Year1900},
    {testdisk::stage::EvaluateOther, testdisk::stage::FinishedOther, testdisk::result::Other},
};
inline const ClassCodes& CodesFor(DateClass c) {
    return CodesByClass[c == DateClass::Year2000 ? 0 : c == DateClass::Year1900 ? 1 : 2];
}

}  // namespace biostest
