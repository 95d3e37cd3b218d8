// The executable's main(): the platform start-up, which then calls OwlMain.
#include "maker/host/startup.h"

int main(int argc, char** argv) { return win::RunPlatform(argc, argv); }
