// The encoder's output fed back through the reader and decoder: whatever the input, every file
// must come back byte for byte with a matching check. The first byte picks level, solid and how
// the rest is cut into files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ace/archive_walk.h"
#include "ace/encoder.h"
#include "ace/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The codec's messages are formatted (a bad format argument would be caught) and dropped.
  ace::SetErrorReporter([](const char*) {});
  if (size < 2) return 0;
  std::uint8_t control = data[0];
  ++data;
  --size;
  ace::ArchiveOptions options;
  options.level = 1 + control % 5;
  options.solid = control & 8;
  options.created = 0x5A8F6000;
  // Split at every occurrence of the byte after the control byte (up to 8 files), so that solid
  // archives get files that refer into one another.
  std::uint8_t cut = data[0];
  std::vector<ace::ArchiveEntry> entries;
  std::size_t from = 1;
  for (std::size_t i = 1; i <= size; ++i) {
    if (i == size || (data[i] == cut && entries.size() < 7)) {
      ace::ArchiveEntry e;
      e.name = "f" + std::to_string(entries.size());
      e.bytes.assign(data + from, data + i);
      entries.push_back(std::move(e));
      from = i + 1;
    }
  }
  // Repeat the input to reach distances and lengths a short input cannot.
  if (control & 16) {
    ace::ArchiveEntry e;
    e.name = "repeated";
    for (int k = 0; k < 40; ++k) e.bytes.insert(e.bytes.end(), data, data + size);
    entries.push_back(std::move(e));
  }
  std::vector<std::uint8_t> archive;
  std::string error;
  if (!ace::WriteArchive(entries, options, archive, &error)) std::abort();

  std::FILE* stream = fmemopen(archive.data(), archive.size(), "rb");
  std::size_t index = 0;
  std::vector<std::uint8_t> got;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const ace::format::AceFileHeader&, const std::string&) {
    got.clear();
    return true;
  };
  callbacks.data = [&](const std::uint8_t* bytes, int count) {
    got.insert(got.end(), bytes, bytes + count);
    return true;
  };
  callbacks.fileDone = [&](bool ok) {
    if (!ok || index >= entries.size() || got != entries[index].bytes) std::abort();
    ++index;
  };
  ace::WalkSummary s = ace::WalkArchive(stream, 0, static_cast<std::uint32_t>(archive.size()), true, callbacks);
  std::fclose(stream);
  if (!s.complete || index != entries.size()) std::abort();
  return 0;
}
