// The install thread: opens the install log, creates the installation root, extracts every
// selected package, reports an abort or an error, prepares the driver-architecture
// directories, clears up after a CONFIG.SYS write-back that was cut off, backs up CONFIG.SYS,
// runs the product's setup command and tells the wizard that it has ended (WMU_INSTALL_DONE),
// in that order.
#pragma once

// 0 idle, 1 running, 2 aborted by user, 3 finished. Plain integer shared without a lock: the
// install thread moves it 0 -> 1 -> 3; the wizard's Exit Installation, the question's Cancel
// and every error report move it from 1 to 2, where it stays.
extern int InstallStatus;

inline constexpr int InstallIdle = 0;
inline constexpr int InstallRunning = 1;
inline constexpr int InstallAborted = 2;
inline constexpr int InstallFinished = 3;

// The thread procedure. Ends the whole program with exit code 1 when the install log cannot be
// opened (after "Log file \"%s\" open failed! Installation aborted!").
void InstallThread();

// The same, in the form the run-time's _beginthread starts (the argument is not used).
void InstallThreadEntry(void* unused);
