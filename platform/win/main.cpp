// The executable's main(): the platform start-up, which then calls OwlMain.
#include "platform/win/startup.h"

int main(int argc, char** argv) { return win::RunPlatform(argc, argv); }
