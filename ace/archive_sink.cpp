/*
 * Puts an archive's bytes at the end of a vector or into a file by positioned writes. Both sinks
 * add start_ to each offset they are given, so what lies before the archive stays as it was. The
 * file sink counts its own size and appends by patching at that size.
 */
#include "ace/archive_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ace::encoding {

namespace {

bool WriteFailed(std::string* error) {
  *error = std::string("cannot write the archive: ") + std::strerror(errno);
  return false;
}

}  // namespace

bool VectorSink::Append(const std::uint8_t* bytes, std::size_t count, std::string*) {
  out_.insert(out_.end(), bytes, bytes + count);
  return true;
}

bool VectorSink::Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string*) {
  // The range must lie within bytes already appended, since the copy does not grow the vector.
  std::memcpy(out_.data() + start_ + offset, bytes, count);
  return true;
}

bool VectorSink::Truncate(std::uint64_t size, std::string*) {
  out_.resize(start_ + size);
  return true;
}

bool FileSink::Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, count, static_cast<off_t>(start_ + offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WriteFailed(error);
    // A write that takes nothing without an error would repeat for ever; a full device is the
    // one reason the system gives for it.
    if (n == 0) {
      errno = ENOSPC;
      return WriteFailed(error);
    }
    // The system may take fewer bytes than asked: if it takes 60 of 100, the other 40 go 60
    // further on.
    bytes += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool FileSink::Append(const std::uint8_t* bytes, std::size_t count, std::string* error) {
  if (!Patch(size_, bytes, count, error)) return false;
  // Only a complete write moves the end, so after a failed one Size() still gives the old length.
  size_ += count;
  return true;
}

bool FileSink::Truncate(std::uint64_t size, std::string* error) {
  if (::ftruncate(fd_, static_cast<off_t>(start_ + size)) != 0) return WriteFailed(error);
  size_ = size;
  return true;
}

}  // namespace ace::encoding
