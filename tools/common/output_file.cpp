#include "tools/common/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tools {

int WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing without an error would repeat for ever; a full device is the
    // one reason the system gives for it.
    if (n == 0) return ENOSPC;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

void FailWritesPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

ReplacementFile::ReplacementFile(std::filesystem::path path) : path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(std::string* error) {
  std::filesystem::path directory = path_.parent_path();
  if (directory.empty()) directory = ".";
  // A hidden name beside the output: the rename stays within one file system, and a listing of
  // the folder does not show the unfinished file as the output.
  std::string pattern = (directory / ("." + path_.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    *error = "cannot create a temporary file in " + directory.string() + ": " + std::strerror(errno);
    return false;
  }
  temporary_ = name.data();
  return true;
}

bool ReplacementFile::Commit(mode_t mode, std::string* error) {
  int failed = 0;
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) failed = errno;
  if (::close(fd_) != 0 && failed == 0) failed = errno;
  fd_ = -1;
  if (failed == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) failed = errno;
  if (failed != 0) {
    *error = "cannot write " + path_.string() + ": " + std::strerror(failed);
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace tools
