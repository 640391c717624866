// Internal: where the encoder puts an archive. Bytes are appended in order; a file header is
// written before its data area and filled in afterwards, and a data area that does not pay is
// cut off again and written stored, so a sink also overwrites and truncates what it holds.
// Offsets count from the archive's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ace::encoding {

class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  // Each returns false with *error set when the bytes could not be written.
  virtual bool Append(const std::uint8_t* bytes, std::size_t count, std::string* error) = 0;
  virtual bool Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) = 0;
  virtual bool Truncate(std::uint64_t size, std::string* error) = 0;
  virtual std::uint64_t Size() const = 0;
};

// Appends to a vector the caller owns.
class VectorSink final : public ArchiveSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {}
  bool Append(const std::uint8_t* bytes, std::size_t count, std::string* error) override;
  bool Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) override;
  bool Truncate(std::uint64_t size, std::string* error) override;
  std::uint64_t Size() const override { return out_.size() - start_; }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t start_;
};

// Writes to a seekable file from `start` on with positioned writes; the caller owns the
// descriptor. What lies behind the archive's end is cut off by Truncate.
class FileSink final : public ArchiveSink {
 public:
  FileSink(int fd, std::uint64_t start) : fd_(fd), start_(start) {}
  bool Append(const std::uint8_t* bytes, std::size_t count, std::string* error) override;
  bool Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) override;
  bool Truncate(std::uint64_t size, std::string* error) override;
  std::uint64_t Size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_ = 0;
};

}  // namespace ace::encoding
