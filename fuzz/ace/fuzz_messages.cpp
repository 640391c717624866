// The fuzz targets show nothing; the message texts are still formatted so that a bad format
// argument would be caught.
#include <cstdarg>
#include <cstdio>

#include "ui/messages.h"

unsigned long ReportError(const char* format, ...) {
  char text[1024];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return 0;
}
