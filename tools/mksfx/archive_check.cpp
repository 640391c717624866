#include "tools/mksfx/archive_check.h"

#include <cstdio>

#include "ace/archive_walk.h"
#include "ace/report.h"

namespace {

std::string ReaderMessages;

// The reader's reporter while a check runs: collects the texts, one line each.
void Collect(const char* text) {
  if (!ReaderMessages.empty()) ReaderMessages += "; ";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '\n' && *c != '\r') ReaderMessages += *c;
  }
}

}  // namespace

namespace mksfx {

ArchiveCheck CheckArchive(std::FILE* stream, std::uint32_t size, bool decode) {
  ArchiveCheck check;
  ReaderMessages.clear();
  ace::SetErrorReporter(Collect);
  if (size == 0) return check;
  const ace::WalkSummary summary = ace::WalkArchive(stream, 0, size, decode, ace::WalkCallbacks{});
  check.opened = summary.opened;
  check.complete = summary.complete;
  check.fileBlocks = static_cast<std::size_t>(summary.files);
  check.checkFailures = summary.checkFailures;
  check.messages = ReaderMessages;
  return check;
}

ArchiveCheck CheckArchive(std::string_view archive, bool decode) {
  std::FILE* stream = ::fmemopen(const_cast<char*>(archive.data()), archive.size(), "rb");
  if (stream == nullptr || archive.empty()) {
    if (stream != nullptr) std::fclose(stream);
    return ArchiveCheck{};
  }
  const ArchiveCheck check = CheckArchive(stream, static_cast<std::uint32_t>(archive.size()), decode);
  std::fclose(stream);
  return check;
}

}  // namespace mksfx
