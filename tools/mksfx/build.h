// mksfx build: the packages packed, the installer image written and checked the way the
// installer will find its parts. Nothing of the image is held in memory but the stub: every
// archive goes through a temporary file into the image, which takes the output's name only
// once written whole and found right.
#pragma once

#include <filesystem>
#include <string>

#include "tools/mksfx/package_ini.h"

namespace mksfx {

// `jobs` encoders work at once (0: one per core). False with *error set; the output's name then
// holds what it held before.
bool BuildInstaller(const PackageDescription& description, const std::string& stub,
                    const std::filesystem::path& output, int jobs, std::string* error);

}  // namespace mksfx
