// Steps 'B' to 'D': the date after the restart, the verdict screen and the end of the run.
#include "biostest/clock.h"
#include "biostest/console.h"
#include "biostest/screens.h"
#include "biostest/steps.h"

namespace biostest {

void EvaluationStep(DateClass running) {
    testdisk::StateLabel label = CurrentLabel();
    label.SetStageCode(CodesFor(running).finishedStage);
    DateClass reboot = CheckDate();
    TextBuilder screen(ScreenBuffer(), ScreenBytes);
    ComposeVerdictScreen(screen, running, reboot);
    ShowScreen(screen.Text());
    label.SetResultCode(CodesFor(reboot).result);
    if (reboot != DateClass::Other) LeapYearTest();
    RestoreClock();
}

}  // namespace biostest
