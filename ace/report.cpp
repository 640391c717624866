/*
 * Formats each message into a stack buffer and passes it to one process-wide reporter, so the text
 * is valid only during that call.
 */
#include "ace/report.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace ace {

namespace {

constexpr std::size_t MessageSize = 1024;

void ToStandardError(const char* text) { std::fprintf(stderr, "%s\n", text); }

ErrorReporter Reporter = ToStandardError;

}  // namespace

void SetErrorReporter(ErrorReporter reporter) { Reporter = reporter != nullptr ? reporter : ToStandardError; }

void ReportArchiveError(const char* format, ...) {
  char text[MessageSize];
  va_list arguments;
  va_start(arguments, format);
  // Longer text is cut but still terminated; a formatting failure sends an empty message.
  if (std::vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
  va_end(arguments);
  Reporter(text);
}

}  // namespace ace
