// The archives a file holds, for the tools that read them: a plain ACE archive, or the packages
// of an installer, found through its header and package markers exactly as the installer finds
// them (package/header.h: the first occurrence of each text in the file wins).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

// One archive inside the file.
struct ArchiveSpan {
  int package = -1;     // the package's index in an installer; -1 for a plain archive
  std::string name;     // the package's name (the file's path for a plain archive)
  long announced = -1;  // the file blocks its marker announces
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  // "INSTALL.EXE package 1 (Product)", or the path: how messages name it.
  std::string what;
};

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Opens `path`. A file whose first bytes are an archive's main header is that archive; else
  // a file with the installer's header magic is an installer, one span a package; any other file
  // is one span of its whole length, whose archive the reader looks for in the first 64 KiB as
  // ever. False with *error when the file cannot be read, or an installer's header or a
  // package's marker cannot be read the way the installer reads them.
  bool Open(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }
  std::FILE* stream() const { return stream_; }
  bool installer() const { return installer_; }
  const std::vector<ArchiveSpan>& archives() const { return archives_; }

 private:
  bool ReadInstaller(long headerAt, std::string* error);

  std::string path_;
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
  bool installer_ = false;
  std::vector<ArchiveSpan> archives_;
};

}  // namespace tools
