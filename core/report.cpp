/*
 * Turns printf-style calls into text of bounded length on the stack and hands it to one of three
 * replaceable functions held in Dialogs. An error also marks the installation aborted; a notice or
 * a question changes no state here.
 */
#include "core/report.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "core/installer_state.h"

namespace {

constexpr std::size_t ErrorTextSize = 1024;
constexpr std::size_t NoticeTextSize = 4096;
constexpr std::size_t QuestionTextSize = 1024;

unsigned long ErrorToStandardError(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 0;
}
void NoticeToStandardError(const char* text) { std::fprintf(stderr, "%s\n", text); }
int AnswerNoWithoutDialog(const char*) { return AnswerNo; }

// The reporting functions call these pointers unchecked, so all three must be set at any time.
ReportDialogs Dialogs = {ErrorToStandardError, NoticeToStandardError, AnswerNoWithoutDialog};

// Formats into buffer, cutting what does not fit; returns the length of the text kept.
int FormatInto(char* buffer, std::size_t size, const char* format, va_list arguments) {
  // The result is the length the whole text would have had: 1500 wanted in 1024 bytes leaves 1023
  // characters and the null, hence the cap below.
  const int wanted = std::vsnprintf(buffer, size, format, arguments);
  if (wanted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

}  // namespace

void SetReportDialogs(const ReportDialogs& dialogs) { Dialogs = dialogs; }

unsigned long ReportError(const char* format, ...) {
  char text[ErrorTextSize];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  // Set before the box opens, so whatever runs while it waits already sees the abort.
  ErrorKind = 1;
  InstallStatus = InstallAborted;
  return Dialogs.showError(text);
}

int ReportNotice(const char* format, ...) {
  char text[NoticeTextSize];
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  Dialogs.showNotice(text);
  return length;
}

int AskQuestion(const char* format, ...) {
  char text[QuestionTextSize];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  return Dialogs.ask(text);
}
