// The emulated Workplace Shell's object store: the desktop objects of one system root, kept in
// desktop/objects.txt below it (beside system.ini and drives/).
//
// The file is replaced whole (new file, then rename) on every change, and every operation of
// this process holds one lock from reading to replacing, so threads of one process may create
// objects at the same time and a reader never sees half a file.
//
// File format, one object per line, fields separated by TAB, in creation order:
//   handle  class  location  objectid  title  setup
// handle in decimal; '\\', TAB, CR and LF inside a field are written \\ \t \r \n. A first line
// "next <handle>" holds the next handle to hand out. Empty lines and lines starting with '#' are
// ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace os2::wps {

struct DesktopObject {
  uint32_t handle = 0;
  std::string className;
  std::string title;
  std::string setup;     // the setup string as the object holds it
  std::string location;  // object ID of the folder it lies in
  std::string objectId;  // its OBJECTID= setting, empty when it has none
};

// A folder that every system has: its object ID, its title and the folder it lies in (empty for
// the desktop itself).
struct SystemFolder {
  const char* objectId;
  const char* title;
  const char* location;
};

// The standard system folders ("<WP_DESKTOP>", "<WP_OS2SYS>", "<WP_CONFIG>", "<WP_PROMPTS>",
// "<WP_INFO>", "<WP_START>", ...).
const std::vector<SystemFolder>& SystemFolders();

// The registered classes (WPFolder, WPProgram, WPShadow, WPUrl, WPDataFile, WPProgramFile, ...);
// class names are compared exactly.
const std::vector<std::string>& RegisteredClasses();
bool IsRegisteredClass(const std::string& className);
// Classes whose objects can hold other objects (WPFolder and its relatives).
bool IsFolderClass(const std::string& className);

// The value of setting `key` (case-insensitive) in a setup string, the last one when repeated;
// nothing when absent.
std::optional<std::string> SetupValue(const std::string& setup, const std::string& key);

// WinCreateObject on the store of systemRoot; flags as in os2/pmwp.h. 0 when refused.
uint32_t CreateObject(const std::filesystem::path& systemRoot, const std::string& className, const std::string& title,
                      const std::string& setup, const std::string& location, uint32_t flags);

// Handle of the object (or system folder) with this object ID, 0 when none. Object IDs are
// compared without regard to case.
uint32_t QueryObject(const std::filesystem::path& systemRoot, const std::string& objectId);

// Removes the object and every object inside it; false when there is no such object.
bool DestroyObject(const std::filesystem::path& systemRoot, uint32_t handle);

// Every object of the store in creation order (an absent store is empty).
std::vector<DesktopObject> ListObjects(const std::filesystem::path& systemRoot);

// The object with this object ID, if any.
std::optional<DesktopObject> FindObject(const std::filesystem::path& systemRoot, const std::string& objectId);

// The desktop as an indented tree for `os2sys show`: the system folders that lead to created
// objects, and each object as
//   Title  [Class] <ID>  setup
// two blanks of indentation per level. Objects whose folder no longer exists are listed last
// under "(no folder)".
void PrintDesktopTree(const std::filesystem::path& systemRoot, std::ostream& out);

// Registers PrintDesktopTree as the "Desktop objects" section of `os2sys show`
// (os2::emu::RegisterShowSection). Call once before the sections are printed.
void RegisterWithSystemTools();

}  // namespace os2::wps
