#include "tools/mksfx/archive_check.h"

#include <cstdarg>
#include <cstdio>

#include "ace/archive_walk.h"

namespace {

// The reader reports through the installer's message functions; here they collect the texts.
std::string ReaderMessages;

void Collect(const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  if (!ReaderMessages.empty()) ReaderMessages += "; ";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '\n' && *c != '\r') ReaderMessages += *c;
  }
}

}  // namespace

int ErrorKind;

unsigned long ReportError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Collect(format, arguments);
  va_end(arguments);
  ErrorKind = 1;
  return 1;
}

int ReportNotice(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Collect(format, arguments);
  va_end(arguments);
  return 0;
}

namespace mksfx {

ArchiveCheck CheckArchive(std::string_view archive, bool decode) {
  ArchiveCheck check;
  ReaderMessages.clear();
  std::FILE* stream = ::fmemopen(const_cast<char*>(archive.data()), archive.size(), "rb");
  if (stream == nullptr || archive.empty()) {
    if (stream != nullptr) std::fclose(stream);
    return check;
  }
  const ace::WalkSummary summary = ace::WalkArchive(
      stream, 0, static_cast<std::uint32_t>(archive.size()), decode, ace::WalkCallbacks{});
  std::fclose(stream);
  check.opened = summary.opened;
  check.complete = summary.complete;
  check.fileBlocks = static_cast<std::size_t>(summary.files);
  check.checkFailures = summary.checkFailures;
  check.messages = ReaderMessages;
  return check;
}

}  // namespace mksfx
