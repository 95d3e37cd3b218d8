// Step 'A': the clock run over the end of 1999, and the restore of the real time afterwards.
#include "biostest/bios_services.h"
#include "biostest/clock.h"
#include "biostest/console.h"
#include "biostest/screens.h"
#include "biostest/steps.h"

namespace biostest {

namespace {
// Runs the clock over the end of 1999 and later works out the real time from it.
// CenturyRolloverTest must save the real time and date in the state label before the simulation
// overwrites the clock, since RestoreClock starts from those saved values.
constexpr BcdDate LastDayOf1999{0x19, 0x99, 0x12, 0x31};
}

void CenturyRolloverTest() {
    TextBuilder screen(ScreenBuffer(), ScreenBytes);
    ComposeRolloverScreen(screen);
    ShowScreen(screen.Text());
    testdisk::StateLabel label = CurrentLabel();
    BcdTime start;
    // The packed time holds seconds in steps of two, so an odd start such as 10:00:07 would come
    // back as 10:00:06.
    do start = WaitClockTick();
    while (!IsUsableStartTime(start));
    label.SetSavedTime(PackTime(start));
    SetStatus("Reading RTC date");
    label.SetSavedDate(PackDate(ReadClockDate()));
    SimulateDayChange(LastDayOf1999);
    label.SetStageCode(CodesFor(CheckDate()).evaluationStage);
}

void RestoreClock() {
    testdisk::StateLabel label = CurrentLabel();
    SetStatus("Awaiting RTC tick");
    // Waiting for a tick gives a reading at the start of a second, so the whole-second sum in
    // RestoredMoment loses almost no fraction.
    BcdTime testTime = WaitClockTick();
    SetStatus("Restoring RTC");
    Moment real = RestoredMoment({UnpackDate(label.SavedDate()), UnpackTime(label.SavedTime())}, testTime);
    SetStatus("Setting RTC time");
    SetRtcTime(real.time);
    label.SetSavedTime(PackTime(real.time));
    SetStatus("Setting RTC date");
    SetRtcDate(real.date);
    label.SetSavedDate(PackDate(real.date));
}

}  // namespace biostest
