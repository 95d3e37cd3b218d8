// Resource ids and texts shared by the maker's resource file and its dialog.
#pragma once

#include <cstddef>

namespace resource {

constexpr int MainDialogId = 100;
constexpr int GaugeId = 101;  // made at run time, not in the template
constexpr int MakeAButtonId = 102;
constexpr int MakeBButtonId = 103;
constexpr int ExitButtonId = 2;  // IDCANCEL, left to the class library's dialog
constexpr int InstructionTextId = 104;

constexpr char ImageType[] = "UDATA";
constexpr int TestProgramImageId = 10000;  // BIOSTEST.SYS
constexpr int LoaderImageId = 10001;       // TESTLDR.BIN

extern const char InstructionText[];

}  // namespace resource
