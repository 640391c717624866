// os2sys show: what an emulated system holds, as plain text.
#pragma once

#include <filesystem>
#include <string>

namespace os2sys {

// Opens the system at root and describes it: machine, drives, OS level, modules, CONFIG.SYS,
// desktop objects (printed by whoever registered a "Desktop objects" show section) and the
// install log. False with a message in error when root holds no system.
bool ShowSystem(const std::filesystem::path& root, std::string& out, std::string& error);

}  // namespace os2sys
