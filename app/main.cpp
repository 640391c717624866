// The installer program. Its package is appended to this executable by mksfx.
#include "app/startup.h"

int main(int argc, char** argv) { return RunInstaller(argc, argv); }
