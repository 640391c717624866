// The error and notice boxes. The format is always one of the installer's own literals; outside
// text reaches the box only as an argument, and the caption only as the title.
#include "ui/messages.h"

#include <cstdarg>
#include <cstdio>

#include "os2/pmwin.h"
#include "package/header.h"

#if __has_include("engine/install_thread.h")
#include "engine/install_thread.h"
#define GWQ_MESSAGES_MARK_ABORTED 1
#endif

int ErrorKind;

namespace {

constexpr std::size_t ErrorTextSize = 1024;
constexpr std::size_t NoticeTextSize = 4096;

// Formats into buffer, cutting what does not fit; returns the length of the text kept.
int FormatInto(char* buffer, std::size_t size, const char* format, va_list arguments) {
  const int wanted = std::vsnprintf(buffer, size, format, arguments);
  if (wanted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

}  // namespace

unsigned long ReportError(const char* format, ...) {
  char text[ErrorTextSize];
  va_list arguments;
  va_start(arguments, format);
  FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  ErrorKind = 1;
#ifdef GWQ_MESSAGES_MARK_ABORTED
  InstallStatus = 2;
#endif
  return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, SelfinstallerHeader.Caption, 0,
                       MB_OK | MB_CRITICAL | MB_SYSTEMMODAL | MB_MOVEABLE);
}

int ReportNotice(const char* format, ...) {
  char text[NoticeTextSize];
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatInto(text, sizeof text, format, arguments);
  va_end(arguments);
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, SelfinstallerHeader.Caption, 0,
                MB_OK | MB_INFORMATION | MB_MOVEABLE);
  return length;
}
