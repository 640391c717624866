// The state of one installation that every subsystem shares: plain globals without locks (the
// wizard and its workers take turns, see WizardWindow), the installer's own executable, the FTP
// client found at start-up and the built-in paths bound to the boot drive.
//
// Each global is written by the subsystem named beside it; the others only read it.
// ResetInstallerState returns them all to the values a fresh process starts with.
#pragma once

#include <cstdio>

#include "os2/os2def.h"

// 0 idle, 1 running, 2 aborted by user, 3 finished. The install thread moves it 0 -> 1 -> 3;
// the wizard's Exit Installation, the question's Cancel and every error report move it from 1
// to 2, where it stays.
extern int InstallStatus;

inline constexpr int InstallIdle = 0;
inline constexpr int InstallRunning = 1;
inline constexpr int InstallAborted = 2;
inline constexpr int InstallFinished = 3;

// 0 none, 1 an error was reported through ReportError, 2 the user answered Cancel to a question.
extern int ErrorKind;

// Set by LocatePackage for the package located last: its announced file count (every file
// block of the archive, directory entries included) and the file blocks met so far (counted
// by the extraction).
extern int FilesInPackage;
extern unsigned FilesDone;

// The install log's one open output stream (engine/install_log), null while no block is open.
extern FILE* LogStream;

// Page state of the wizard (ui/wizard): the page to show (dialog id 330 + CurrentPage) and the
// page dialog now shown, set first thing at every page's creation. Worker threads reach the
// page through WizardWindow, always with WinSendMsg; the update check also sets CurrentPage
// before it sends the Next command.
extern int CurrentPage;
extern HWND WizardWindow;

// 1: the driver-options page's choice "activate" (the wizard's), read by the install thread.
extern int ActivateDriver;

// The installer's own executable, opened "rb" from argv[0] at start-up and never closed. Its one
// file position is shared by the package locator and the archive reader.
extern FILE* OwnExecutable;

// 1 when the module "FTPAPI" loaded and exports "ftpget"; FtpGetEntry is then that entry, to be
// cast to the ftpget signature by the update check.
extern int FtpAvailable;
extern PFN FtpGetEntry;

// Built-in paths whose first character is the drive letter; start-up writes the boot drive's
// letter there and changes nothing else. The sizes are those of the built-in texts.
extern char ConfigSysPath[sizeof "C:\\CONFIG.SYS"];
extern char ConfigBackupPath[sizeof "C:\\CONFIG.GWQ"];
extern char InstallLogPath[sizeof "C:\\OS2\\INSTALL\\TVINST.LOG"];
extern char ProductMarkerPath[sizeof "C:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD"];

// Returns every global above and the archive window (core/archive_window.h) to its initial value
// (paths with drive C, streams null without closing them: the caller owns what it opened). For tests, which run many
// installations in one process.
void ResetInstallerState();
