// The reporting services every subsystem calls: an error box, an information box and the
// Yes / No / All / Cancel question. The formatting and the installation state they change live
// here; the boxes themselves are the wizard's (ui/messages.h), handed over once by the program
// through SetReportDialogs.
//
// The format argument is always one of the installer's own literals; text from outside (header
// fields, file names, values read from the network) goes in through "%s", never as the format.
#pragma once

// Formats into a 1024-byte buffer, marks the installation aborted (ErrorKind := 1,
// InstallStatus := InstallAborted) and shows a system-modal error box. Returns the box's result.
unsigned long ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 4096-byte buffer and shows a movable information box; changes no state.
// Returns the length of the formatted text.
int ReportNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 1024-byte buffer and asks in the Yes / No / All / Cancel dialog. Returns one of
// the answers below (Cancel also sets ErrorKind := 2 and InstallStatus := InstallAborted).
int AskQuestion(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr int AnswerYes = 0;
inline constexpr int AnswerAll = 1;
inline constexpr int AnswerNo = 2;
inline constexpr int AnswerCancel = 3;

// The boxes that show the formatted texts. Until a program sets them, errors and notices go to
// the standard error stream and a question is answered No.
struct ReportDialogs {
  unsigned long (*showError)(const char* text);
  void (*showNotice)(const char* text);
  int (*ask)(const char* text);
};
void SetReportDialogs(const ReportDialogs& dialogs);
