// Message boxes and the overwrite question shown outside the wizard pages.
//
// Every box belongs to the desktop and carries the package caption as its title. The format
// argument is always one of the installer's own literals; text from outside (header fields, file
// names, values read from the network) goes in through "%s", never as the format itself.
#pragma once

// 0 none, 1 an error was reported through ReportError, 2 the user answered Cancel to a question.
extern int ErrorKind;

// Formats into a 1024-byte buffer, marks the installation aborted (ErrorKind := 1,
// InstallStatus := 2) and shows a system-modal error box. Returns the box's result.
unsigned long ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 4096-byte buffer and shows a movable information box; changes no state.
// Returns the length of the formatted text.
int ReportNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Asks in the Yes / No / All / Cancel dialog 269. Returns 0 Yes, 1 All, 2 No, 3 Cancel
// (Cancel also sets ErrorKind := 2 and InstallStatus := 2).
int AskQuestion(const char* format, ...) __attribute__((format(printf, 1, 2)));
