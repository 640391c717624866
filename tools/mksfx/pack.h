// Packs a directory into an ACE archive with the project's encoder.
#pragma once

#include <filesystem>
#include <string>

namespace mksfx {

bool PackDirectory(const std::filesystem::path& dir, bool solid, std::string* archive, std::string* error);

}  // namespace mksfx
