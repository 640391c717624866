#include "tools/mksfx/archive_check.h"

#include <cstdio>

#include "ace/archive_walk.h"
#include "ace/reader.h"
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
  ace::WalkCallbacks callbacks;
  // Asking for the bytes is what makes a file of an archive that is not solid decoded at all;
  // with decode every file is decoded and its check compared.
  callbacks.file = [&check, decode](const ace::format::AceFileHeader& header, const std::string& name) {
    check.names.push_back(name);
    if (header.attributes & ace::format::DirectoryAttribute) ++check.dirBlocks;
    return decode;
  };
  const ace::WalkSummary summary = ace::WalkArchive(stream, 0, size, decode, callbacks);
  check.opened = summary.opened;
  check.solid = ArchiveFacts.solid;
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
