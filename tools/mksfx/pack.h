// The packages' archives for an image: every package with a directory packed by the project's
// encoder (all of them at once, their parts shared among the encoders) into a temporary file
// that is gone once closed, every ready archive opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mksfx/package_ini.h"

namespace mksfx {

class PackedArchive {
 public:
  PackedArchive() = default;
  PackedArchive(std::FILE* stream, std::uint64_t size) : stream_(stream), size_(size) {}
  ~PackedArchive();
  PackedArchive(PackedArchive&& other) noexcept;
  PackedArchive& operator=(PackedArchive&&) = delete;
  PackedArchive(const PackedArchive&) = delete;

  std::FILE* stream() const { return stream_; }  // open for reading
  std::uint64_t size() const { return size_; }

 private:
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
};

// Temporary files go into workDir. `jobs` encoders work at once (0: the encoder's default). On failure
// *error names the package.
bool PackPackages(const std::vector<PackageSpec>& packages, const std::filesystem::path& workDir, int jobs,
                  std::vector<PackedArchive>* archives, std::string* error);

}  // namespace mksfx
