// Messages of the reader and decoder go to stderr: a benchmark run should show none.
#include <cstdarg>
#include <cstdio>

#include "ui/messages.h"

unsigned long ReportError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  return 0;
}
