/*
 * Append and Patch create the temporary file on demand and write through a FileSink on its
 * descriptor. CopyTo reads that descriptor back in pieces, passes them to another sink and then
 * truncates the file, which stays open for reuse.
 */
#include "ace/spill_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ace::encoding {

namespace {

constexpr std::size_t CopyPiece = 1u << 20;

}  // namespace

SpillFile::~SpillFile() {
  if (file_) std::fclose(file_);
}

bool SpillFile::Open(std::string* error) {
  if (file_) return true;
  file_ = std::tmpfile();
  if (!file_) {
    *error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  sink_ = std::make_unique<FileSink>(fileno(file_), 0);
  return true;
}

bool SpillFile::Append(const std::uint8_t* bytes, std::size_t count, std::string* error) {
  return Open(error) && sink_->Append(bytes, count, error);
}

bool SpillFile::Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) {
  return Open(error) && sink_->Patch(offset, bytes, count, error);
}

bool SpillFile::Truncate(std::uint64_t size, std::string* error) {
  // Without a file there is no sink_ to call, so any size succeeds.
  return !file_ || sink_->Truncate(size, error);
}

bool SpillFile::CopyTo(ArchiveSink& sink, std::string* error) {
  if (!file_) return true;
  std::vector<std::uint8_t> piece(CopyPiece);
  for (std::uint64_t at = 0; at < sink_->Size();) {
    // 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CopyPiece, sink_->Size() - at));
    const ssize_t n = ::pread(fileno(file_), piece.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file is shorter than Size() says; continuing would loop forever.
    if (n <= 0) {
      *error = std::string("cannot read a temporary file back: ") + (n < 0 ? std::strerror(errno) : "it ends early");
      return false;
    }
    // On failure the spill keeps everything, though `sink` may already hold earlier pieces.
    if (!sink.Append(piece.data(), static_cast<std::size_t>(n), error)) return false;
    at += static_cast<std::uint64_t>(n);
  }
  return sink_->Truncate(0, error);
}

}  // namespace ace::encoding
