#include "tools/common/archive_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ace/format.h"
#include "core/installer_state.h"
#include "package/header.h"

namespace tools {

namespace {

constexpr std::uint64_t ArchiveLimit = 0xFFFFFFFFull;  // the reader's window is 32-bit

// The archive's signature right at the file's start, behind the check and size fields, type
// and flags of the main header: the file is an archive, whatever its stored files contain.
bool StartsWithAnArchive(std::FILE* stream) {
  constexpr std::size_t SignatureAt = offsetof(ace::format::AceMainHeader, signature);
  char head[SignatureAt + sizeof ace::format::AceSignature];
  if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
  if (std::fread(head, 1, sizeof head, stream) != sizeof head) return false;
  return std::memcmp(head + SignatureAt, ace::format::AceSignature, sizeof ace::format::AceSignature) == 0;
}

// Offset of the stored text `stored` (package/header.h) in the file, or -1.
long FindDecoded(const char* stored) {
  char* text = DecodeMagic(stored);
  const long at = text != nullptr ? FindInExecutable(text) : -1;
  std::free(text);
  return at;
}

}  // namespace

ArchiveFile::~ArchiveFile() {
  if (OwnExecutable == stream_) OwnExecutable = nullptr;
  if (stream_ != nullptr) std::fclose(stream_);
}

bool ArchiveFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  stream_ = std::fopen(path.c_str(), "rb");
  if (stream_ == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (!StartsWithAnArchive(stream_)) {
    // The installer's own scan, reading this file as if it were the running executable.
    OwnExecutable = stream_;
    const long headerAt = FindDecoded(HeaderMagicStored);
    if (headerAt >= 0) return ReadInstaller(headerAt, error);
  }
  if (size_ > ArchiveLimit) {
    *error = path + ": an archive of 4 GiB or more cannot be read";
    return false;
  }
  ArchiveSpan whole;
  whole.name = path;
  whole.what = path;
  whole.size = static_cast<std::uint32_t>(size_);
  archives_.push_back(whole);
  return true;
}

bool ArchiveFile::ReadInstaller(long headerAt, std::string* error) {
  installer_ = true;
  const std::string where = path_ + ": ";
  // The header is read into the installer's own record; a tool reads one file in its run.
  if (LoadPackageHeader() != 1) {
    *error = where + "the package header at offset " + std::to_string(headerAt) + " cannot be read (no '~' within " +
             std::to_string(HeaderTextLimit) + " bytes, more than " + std::to_string(MaxPackages) +
             " packages, or a package count outside 0 to " + std::to_string(MaxPackages) + ")";
    return false;
  }
  for (int i = 0; i < SelfinstallerHeader.PackageCount; ++i) {
    ArchiveSpan span;
    span.package = i;
    if (i < SelfinstallerHeader.PackageNameCount) span.name = SelfinstallerHeader.Packages[i].Name;
    span.what = path_ + " package " + std::to_string(i) + " (" + span.name + ")";
    PackagePlace place;
    if (!FindPackage(i, &place)) {
      *error = span.what + ": its marker is not in the file, or its count text has no '~' within " +
               std::to_string(MarkerCountLimit) + " bytes";
      return false;
    }
    if (place.archiveStart > size_ || place.archiveSize > size_ - place.archiveStart) {
      *error = span.what + ": the archive runs past the end of the file";
      return false;
    }
    span.announced = place.files;
    span.start = place.archiveStart;
    span.size = place.archiveSize;
    archives_.push_back(span);
  }
  return true;
}

}  // namespace tools
