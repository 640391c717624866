// The install thread: opens the install log, creates the installation root, extracts every
// selected package, reports an abort or an error, prepares the driver-architecture
// directories, clears up after a CONFIG.SYS write-back that was cut off, backs up CONFIG.SYS,
// runs the product's setup command and tells the wizard that it has ended (WMU_INSTALL_DONE),
// in that order.
#pragma once

#include "core/installer_state.h"  // InstallStatus and its values

// The thread procedure. Ends the whole program with exit code 1 when the install log cannot be
// opened (after "Log file \"%s\" open failed! Installation aborted!").
void InstallThread();

// The same, in the form the run-time's _beginthread starts (the argument is not used).
void InstallThreadEntry(void* unused);
