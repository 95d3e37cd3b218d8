// Response tables of the test dialogs.
#include "tests/platform/classlib/make_dialog_fixture.h"

namespace wintest {

DEFINE_RESPONSE_TABLE1(BaseDialog, TDialog)
    EV_COMMAND(MakeB, CmMakeB),
    EV_WM_CTLCOLOR,
END_RESPONSE_TABLE;

DEFINE_RESPONSE_TABLE1(TestDialog, BaseDialog)
    EV_COMMAND(MakeA, CmMakeA),
END_RESPONSE_TABLE;

}  // namespace wintest
