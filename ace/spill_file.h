// Internal: output that waits for its turn on disk, in a temporary file without a name (gone
// when closed), made at the first byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ace/archive_sink.h"

namespace ace::encoding {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  bool Append(const std::uint8_t* bytes, std::size_t count, std::string* error);
  bool Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error);
  bool Truncate(std::uint64_t size, std::string* error);
  std::uint64_t size() const { return sink_ ? sink_->Size() : 0; }

  // Appends everything it holds to `sink` and empties itself.
  bool CopyTo(ArchiveSink& sink, std::string* error);

 private:
  bool Open(std::string* error);
  std::FILE* file_ = nullptr;
  std::unique_ptr<FileSink> sink_;
};

}  // namespace ace::encoding
