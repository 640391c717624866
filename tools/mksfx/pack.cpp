#include "tools/mksfx/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ace/encoder.h"

namespace mksfx {

namespace {

std::string InPackage(const PackageSpec& package, const std::string& error) {
  return "[package " + package.name + "] " + error;
}

// A file without a name in workDir, or one whose name is removed at once where the file
// system cannot make such a file: either way nothing is left behind.
int TemporaryFile(const std::filesystem::path& workDir, std::string* error) {
  int fd = ::open(workDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = (workDir / ".mksfx-package.XXXXXX").string();
  fd = ::mkstemp(pattern.data());
  if (fd >= 0) {
    ::unlink(pattern.c_str());
    return fd;
  }
  *error = "cannot create a temporary file in " + workDir.string() + ": " + std::strerror(errno);
  return -1;
}

// Takes over fd as a stream at the end of `archives`.
bool OpenStream(int fd, std::vector<PackedArchive>* archives, std::string* error) {
  struct stat st {};
  std::FILE* stream = ::fstat(fd, &st) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (stream == nullptr) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  archives->emplace_back(stream, static_cast<std::uint64_t>(st.st_size));
  return true;
}

}  // namespace

PackedArchive::~PackedArchive() {
  if (stream_) std::fclose(stream_);
}

PackedArchive::PackedArchive(PackedArchive&& other) noexcept : stream_(other.stream_), size_(other.size_) {
  other.stream_ = nullptr;
}

bool PackPackages(const std::vector<PackageSpec>& packages, const std::filesystem::path& workDir, int jobs,
                  std::vector<PackedArchive>* archives, std::string* error) {
  std::vector<std::vector<ace::ArchiveEntry>> entries(packages.size());
  std::vector<ace::ArchiveJob> work;
  std::vector<int> fds(packages.size(), -1);
  std::vector<std::size_t> packed;  // package of each job
  auto closeAll = [&] {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  };
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const PackageSpec& package = packages[i];
    if (!package.archive.empty()) {
      fds[i] = ::open(package.archive.c_str(), O_RDONLY | O_CLOEXEC);
      if (fds[i] >= 0) continue;
      *error = InPackage(package, "cannot read archive " + package.archive.string());
      closeAll();
      return false;
    }
    if (!std::filesystem::is_directory(package.dir)) {
      *error = InPackage(package, "dir " + package.dir.string() + " is no directory");
      closeAll();
      return false;
    }
    if (!ace::CollectEntries(package.dir.string(), entries[i], error) || (fds[i] = TemporaryFile(workDir, error)) < 0) {
      *error = InPackage(package, *error);
      closeAll();
      return false;
    }
    ace::ArchiveJob job;
    job.entries = &entries[i];
    job.options.solid = package.solid;
    job.fd = fds[i];
    work.push_back(std::move(job));
    packed.push_back(i);
  }
  if (!ace::WriteArchives(work, jobs)) {
    for (std::size_t j = 0; j < work.size(); ++j) {
      if (work[j].error.empty()) continue;
      *error = InPackage(packages[packed[j]], work[j].error);
      break;
    }
    closeAll();
    return false;
  }
  archives->clear();
  archives->reserve(packages.size());
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const int fd = fds[i];
    fds[i] = -1;
    if (!OpenStream(fd, archives, error)) {
      *error = InPackage(packages[i], "cannot read its archive: " + *error);
      closeAll();
      return false;
    }
  }
  return true;
}

}  // namespace mksfx
