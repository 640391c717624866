// Hooks the desktop-object tree into `os2sys show`.
#include <sstream>

#include "os2/emu/system.h"
#include "os2/wps/store.h"

namespace os2::wps {

void RegisterWithSystemTools() {
  os2::emu::RegisterShowSection("Desktop objects", [](const std::filesystem::path& root, std::string& out) {
    std::ostringstream tree;
    PrintDesktopTree(root, tree);
    out += tree.str();
  });
}

}  // namespace os2::wps
