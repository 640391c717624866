// Writing a tool's output so that a failure leaves nothing half-written behind: whole writes that
// report the errno of the write that failed, and a file that takes its name only once it has
// been written whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace tools {

// Writes all `count` bytes, going on after partial writes. Returns 0, or the errno of the write
// that failed (a file-size limit gives EFBIG once the limit is reached, a full disk ENOSPC).
int WriteAll(int fd, const void* bytes, std::size_t count);

// A file-size limit (ulimit -f) then fails the write with EFBIG instead of ending the process
// with SIGXFSZ, so a tool can remove what it could not finish and say why.
void FailWritesPastTheFileSizeLimit();

// The permissions a newly created file gets from the process's umask (0666 masked).
mode_t NewFileMode();

// A file written under a temporary name in the directory of `path` and renamed over `path` by
// Commit. Until then whatever stands at `path` is left as it is; without a Commit (or when it
// fails) the temporary file is removed.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::filesystem::path path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file; false with *error set.
  bool Open(std::string* error);
  // The temporary file's descriptor, -1 before Open. It stays owned by this object.
  int fd() const { return fd_; }
  // Gives the file `mode`, puts its data on the disk and renames it to `path`; false with
  // *error set (the errno's text), and then the temporary file is gone.
  bool Commit(mode_t mode, std::string* error);

 private:
  void Discard();
  std::filesystem::path path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace tools
