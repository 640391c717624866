// mksfx build: the packages packed, the installer image written and checked the way the
// installer will find its parts. Nothing of the image is held in memory but the stub: every
// archive goes through a temporary file into the image, which takes the output's name only
// once written whole and found right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/mksfx/archive_check.h"
#include "tools/mksfx/package_ini.h"

namespace mksfx {

// Shown every package as packed and read back (in the description's order) before the image
// is written; false stops the build with nothing written (and *error left empty: the hook has
// said why).
using PackedHook = std::function<bool(const std::vector<ArchiveCheck>& packages)>;

struct BuiltInstaller {
  std::uint64_t size = 0;   // bytes of the installer written
  std::size_t files = 0;    // files of its packages, their directory entries not counted
};

// `jobs` encoders work at once (0: the encoder's default). False with *error set; the output's name then
// holds what it held before.
bool BuildInstaller(const PackageDescription& description, const std::string& stub,
                    const std::filesystem::path& output, int jobs, const PackedHook& packed, BuiltInstaller* built,
                    std::string* error);

}  // namespace mksfx
