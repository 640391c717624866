/*
 * Keeps the desktop objects of an emulated system in a tab-separated text file below its root and
 * answers queries about them. Nothing is cached between calls: an operation on the objects takes
 * the process-wide lock, loads the whole file, works on that copy and, if it changes something,
 * writes the whole file back. A change that fails before the save is simply dropped with the copy.
 * System folders come from a fixed table instead of the file, and objects refer to their folder by
 * ID, which is how removal and the tree printer find a folder's contents.
 */
#include "os2/wps/store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <set>
#include <system_error>

#include "os2/emu/system.h"

namespace os2::wps {
namespace fs = std::filesystem;

namespace {

// Flag values of os2/pmwp.h, repeated here so the store does not depend on the OS/2 header.
constexpr uint32_t FailIfExists = 0;
// CreateObject does not test for this value by name; it is the case left once the other two are
// handled.
constexpr uint32_t ReplaceIfExists = 1;
constexpr uint32_t UpdateIfExists = 2;
// What os2::emu::CountWrite answers for a write that may go on (NO_ERROR).
constexpr uint32_t WriteMayGoOn = 0;

// System folders get handles of their own, below those of created objects.
constexpr uint32_t FirstSystemFolderHandle = 0x10000;
constexpr uint32_t FirstObjectHandle = 0x20000;

// One lock for every store of the process: operations are short and a process normally works
// on one system root.
std::mutex storeMutex;

// The file's contents in memory. The next handle is saved too, so that the handle of a destroyed
// object is not given out again.
struct StoreFile {
  uint32_t next = FirstObjectHandle;
  std::vector<DesktopObject> objects;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// IDs match without regard to case. Two empty strings also match, so callers must rule out an
// empty ID before they use it to find an object or its contents.
bool SameId(const std::string& a, const std::string& b) { return a.size() == b.size() && Upper(a) == Upper(b); }

fs::path DesktopDirectory(const fs::path& systemRoot) { return systemRoot / "desktop"; }
fs::path StorePath(const fs::path& systemRoot) { return DesktopDirectory(systemRoot) / "objects.txt"; }

// A tab separates fields and a newline ends a record, so neither may appear raw in a field. The
// backslash is doubled to keep the escapes unambiguous when Unescape reads them back.
std::string Escape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    // A backslash at the very end of a field has nothing to escape and is kept. Before a character
    // other than t, r or n the backslash is dropped, which also turns a doubled one into one.
    if (c == '\\' && i + 1 < field.size()) {
      char n = field[++i];
      out += n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n;
    } else {
      out += c;
    }
  }
  return out;
}

// Empty fields are kept, so the result has one field more than the line has tabs: two tabs in a
// row between a and b give a, an empty field and b.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A store that cannot be read is treated as empty; a line that is not an object is skipped.
StoreFile Load(const fs::path& systemRoot) {
  StoreFile store;
  std::ifstream in(StorePath(systemRoot), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Escape writes a carriage return in a field as \r, so a raw one here can only belong to the
    // line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("next ", 0) == 0) {
      store.next = static_cast<uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 10));
      continue;
    }
    std::vector<std::string> fields = SplitTabs(line);
    // Save writes six fields even when some are empty; any other count is not an object record.
    if (fields.size() != 6) continue;
    DesktopObject object;
    object.handle = static_cast<uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10));
    object.className = Unescape(fields[1]);
    object.location = Unescape(fields[2]);
    object.objectId = Unescape(fields[3]);
    object.title = Unescape(fields[4]);
    object.setup = Unescape(fields[5]);
    // Zero is the failure result of CreateObject and QueryObject, so it cannot serve as a handle.
    // It is also what strtoul gives for text that is not a number.
    if (object.handle == 0) continue;
    store.objects.push_back(std::move(object));
  }
  // The next handle must lie above every loaded one, even if its line is absent or too low: a
  // stored next of 131072 beside an object 131075 becomes 131076.
  for (const DesktopObject& object : store.objects) store.next = std::max(store.next, object.handle + 1);
  return store;
}

// Writes a new file and renames it over the old one, so the store is never seen half written.
bool Save(const fs::path& systemRoot, const StoreFile& store) {
  std::error_code error;
  if (!fs::is_directory(DesktopDirectory(systemRoot))) {
    if (os2::emu::CountWrite("mkdir", DesktopDirectory(systemRoot).string()) != WriteMayGoOn) return false;
    fs::create_directories(DesktopDirectory(systemRoot), error);
    if (error) return false;
  }
  fs::path target = StorePath(systemRoot);
  fs::path fresh = target;
  // The new file lies in the same directory as the old one, since a rename replaces a file in one
  // step only within a file system.
  fresh += ".new";
  // Counted as the writes they are: the new file (one piece) and its rename over the old one.
  if (os2::emu::CountWrite("write", fresh.string()) != WriteMayGoOn) return false;
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << "# Workplace Shell objects: handle, class, location, object id, title, setup\n";
    out << "next " << store.next << "\n";
    for (const DesktopObject& o : store.objects) {
      out << o.handle << '\t' << Escape(o.className) << '\t' << Escape(o.location) << '\t' << Escape(o.objectId) << '\t'
          << Escape(o.title) << '\t' << Escape(o.setup) << '\n';
    }
    // Buffered data may fail only when it is written out, so the flush must come before the stream
    // is tested. The enclosing block then closes the file before the rename.
    out.flush();
    if (!out) {
      out.close();
      fs::remove(fresh, error);
      return false;
    }
  }
  // A refused rename leaves the old store in place, and the new file is removed so that no stray
  // copy stays behind.
  if (os2::emu::CountWrite("rename", fresh.string() + " " + target.string()) != WriteMayGoOn) {
    fs::remove(fresh, error);
    return false;
  }
  fs::rename(fresh, target, error);
  if (error) {
    fs::remove(fresh, error);
    return false;
  }
  return true;
}

const SystemFolder* FindSystemFolder(const std::string& objectId) {
  for (const SystemFolder& folder : SystemFolders()) {
    if (SameId(folder.objectId, objectId)) return &folder;
  }
  return nullptr;
}

// The handle is the folder's position in the table, so the pointer must point into SystemFolders()
// itself and not to a copy. <WP_OS2SYS>, at index 1, gets 0x10001.
uint32_t SystemFolderHandle(const SystemFolder* folder) {
  return FirstSystemFolderHandle + static_cast<uint32_t>(folder - SystemFolders().data());
}

// Objects without an ID are passed over, so an empty ID finds nothing. The iterator is good only
// until objects are added to or removed from the store.
std::vector<DesktopObject>::iterator FindById(StoreFile& store, const std::string& objectId) {
  return std::find_if(store.objects.begin(), store.objects.end(),
                      [&](const DesktopObject& o) { return !o.objectId.empty() && SameId(o.objectId, objectId); });
}

// A location names a system folder or an existing object of a folder class.
bool IsKnownFolder(StoreFile& store, const std::string& location) {
  if (location.empty()) return false;
  if (FindSystemFolder(location) != nullptr) return true;
  auto it = FindById(store, location);
  return it != store.objects.end() && IsFolderClass(it->className);
}

struct Setting {
  std::string key;
  std::string text;  // the setting as written, without its ';'
};

// Splits at semicolons and drops empty pieces: "A=1;;b=2;" gives key A with text "A=1" and key B
// with text "b=2". A piece without an equals sign is its own key.
std::vector<Setting> ParseSettings(const std::string& setup) {
  std::vector<Setting> settings;
  std::size_t start = 0;
  while (start <= setup.size()) {
    std::size_t end = setup.find(';', start);
    if (end == std::string::npos) end = setup.size();
    std::string text = setup.substr(start, end - start);
    if (!text.empty()) settings.push_back({Upper(text.substr(0, text.find('='))), text});
    start = end + 1;
  }
  return settings;
}

// An update applies the new settings on top of the old ones: settings of the old setup that the
// new one does not name are kept in front of it.
std::string MergeSetup(const std::string& oldSetup, const std::string& newSetup) {
  // Keys are compared in upper case: old "A=1;B=2" and new "b=3" merge to "A=1;b=3".
  std::set<std::string> renamed;
  for (const Setting& s : ParseSettings(newSetup)) renamed.insert(s.key);
  std::string merged;
  for (const Setting& s : ParseSettings(oldSetup)) {
    if (!renamed.count(s.key)) merged += s.text + ";";
  }
  return merged + newSetup;
}

// Collects the handles of the object and everything below it first and erases them in one go at
// the end, so the iterators used during the search stay valid.
void RemoveWithContents(StoreFile& store, uint32_t handle) {
  std::vector<uint32_t> pending{handle};
  std::set<uint32_t> doomed;
  while (!pending.empty()) {
    uint32_t current = pending.back();
    pending.pop_back();
    // A handle already collected is not expanded again, so folders that name each other as
    // location cannot keep the loop running.
    if (!doomed.insert(current).second) continue;
    auto it = std::find_if(store.objects.begin(), store.objects.end(),
                           [&](const DesktopObject& o) { return o.handle == current; });
    // Contents are found by their folder's ID. Without this test, an object with no ID would match
    // every object whose location is empty.
    if (it == store.objects.end() || it->objectId.empty()) continue;
    for (const DesktopObject& o : store.objects) {
      if (SameId(o.location, it->objectId)) pending.push_back(o.handle);
    }
  }
  std::erase_if(store.objects, [&](const DesktopObject& o) { return doomed.count(o.handle) != 0; });
}

// A root counts as a system when it holds system.ini. The error_code overload makes an unreadable
// path answer false instead of throwing.
bool SystemExists(const fs::path& systemRoot) {
  std::error_code error;
  return fs::is_regular_file(systemRoot / "system.ini", error);
}

// The tree printer: children of a folder ID, in creation order.
class TreePrinter {
 public:
  // Keeps references only, so the object list and the stream must outlive the printer.
  TreePrinter(const std::vector<DesktopObject>& objects, std::ostream& out) : objects_(objects), out_(out) {}

  void PrintRoots() {
    for (const SystemFolder& folder : SystemFolders()) {
      // The desktop is shown even when empty; another root folder, such as <WP_NOWHERE>, only when
      // something lies in it.
      bool isRoot = folder.location[0] == '\0';
      bool isDesktop = SameId(folder.objectId, "<WP_DESKTOP>");
      if (isRoot && (isDesktop || HoldsObjects(folder.objectId))) PrintSystemFolder(folder, 0);
    }
    // What is still unprinted here has a location that leads to no printed folder. It is listed
    // under a heading of its own so that no object is missing from the output.
    bool headed = false;
    for (const DesktopObject& o : objects_) {
      if (printed_.count(o.handle)) continue;
      if (!headed) out_ << "(no folder)\n";
      headed = true;
      PrintObject(o, 1);
    }
  }

 private:
  // Looks through nested system folders too, so a folder is shown when an object lies only deeper
  // down. The recursion ends because the folder table has no loops.
  bool HoldsObjects(const std::string& folderId) const {
    for (const DesktopObject& o : objects_) {
      if (SameId(o.location, folderId)) return true;
    }
    for (const SystemFolder& sub : SystemFolders()) {
      if (SameId(sub.location, folderId) && HoldsObjects(sub.objectId)) return true;
    }
    return false;
  }

  void Indent(int depth) { out_ << std::string(static_cast<std::size_t>(depth) * 2, ' '); }

  void PrintSystemFolder(const SystemFolder& folder, int depth) {
    Indent(depth);
    out_ << folder.title << "  " << folder.objectId << "\n";
    PrintContents(folder.objectId, depth + 1);
  }

  void PrintObject(const DesktopObject& o, int depth) {
    // Marked before its contents are printed, so that objects whose locations form a loop do not
    // recurse forever.
    printed_.insert(o.handle);
    Indent(depth);
    out_ << o.title << "  [" << o.className << "]";
    if (!o.objectId.empty()) out_ << " " << o.objectId;
    if (!o.setup.empty()) out_ << "  " << o.setup;
    out_ << "\n";
    if (!o.objectId.empty()) PrintContents(o.objectId, depth + 1);
  }

  void PrintContents(const std::string& folderId, int depth) {
    for (const SystemFolder& sub : SystemFolders()) {
      if (SameId(sub.location, folderId) && HoldsObjects(sub.objectId)) PrintSystemFolder(sub, depth);
    }
    for (const DesktopObject& o : objects_) {
      if (SameId(o.location, folderId) && !printed_.count(o.handle)) PrintObject(o, depth);
    }
  }

  const std::vector<DesktopObject>& objects_;
  std::ostream& out_;
  std::set<uint32_t> printed_;
};

}  // namespace

// The order of this table determines the handles of the system folders: inserting or moving an
// entry changes the handles of those after it. The third value is the ID of the parent folder,
// empty for a root.
const std::vector<SystemFolder>& SystemFolders() {
  static const std::vector<SystemFolder> folders = {
      {"<WP_DESKTOP>", "Desktop", ""},
      {"<WP_OS2SYS>", "OS/2 System", "<WP_DESKTOP>"},
      {"<WP_CONFIG>", "System Setup", "<WP_OS2SYS>"},
      {"<WP_PROMPTS>", "Command Prompts", "<WP_OS2SYS>"},
      {"<WP_START>", "Startup", "<WP_OS2SYS>"},
      {"<WP_DRIVES>", "Drives", "<WP_OS2SYS>"},
      {"<WP_GAMES>", "Games", "<WP_OS2SYS>"},
      {"<WP_TOOLS>", "Productivity", "<WP_OS2SYS>"},
      {"<WP_INFO>", "Information", "<WP_DESKTOP>"},
      {"<WP_TEMPS>", "Templates", "<WP_DESKTOP>"},
      {"<WP_PROGRAMSFOLDER>", "Programs", "<WP_DESKTOP>"},
      {"<WP_ASSISTANCE>", "Assistance Center", "<WP_DESKTOP>"},
      {"<WP_CONNECTIONSFOLDER>", "Connections", "<WP_DESKTOP>"},
      {"<WP_PRINTERSFOLDER>", "Printers", "<WP_CONNECTIONSFOLDER>"},
      {"<WP_NETWORK>", "Network", "<WP_CONNECTIONSFOLDER>"},
      {"<WP_NOWHERE>", "Nowhere", ""},
  };
  return folders;
}

const std::vector<std::string>& RegisteredClasses() {
  static const std::vector<std::string> classes = {
      "WPFolder",      "WPProgram",       "WPShadow",    "WPUrl",          "WPUrlFolder", "WPDataFile",
      "WPProgramFile", "WPCommandFile",   "WPIcon",      "WPBitmap",       "WPPointer",   "WPMet",
      "WPPif",         "WPStartup",       "WPTemplates", "WPDrives",       "WPDisk",      "WPPrinter",
      "WPNetwork",     "WPShredder",      "WPClock",     "WPSystem",       "WPKeyboard",  "WPMouse",
      "WPSound",       "WPCountry",       "WPSpool",     "WPPower",        "WPWinConfig", "WPColorPalette",
      "WPFontPalette", "WPSchemePalette", "WPLaunchPad", "WPMinWinViewer",
  };
  return classes;
}

// Class names must match exactly, including case, unlike object IDs and setup keys.
bool IsRegisteredClass(const std::string& className) {
  const auto& classes = RegisteredClasses();
  return std::find(classes.begin(), classes.end(), className) != classes.end();
}

bool IsFolderClass(const std::string& className) {
  static const std::set<std::string> folders = {"WPFolder",    "WPUrlFolder", "WPStartup",
                                                "WPTemplates", "WPDrives",    "WPNetwork"};
  return folders.count(className) != 0;
}

// The last setting of a key wins: "A=1;a=2" gives 2 for A. "A=" gives an empty value, while a key
// that is absent or has no equals sign gives none.
std::optional<std::string> SetupValue(const std::string& setup, const std::string& key) {
  std::optional<std::string> value;
  std::string wanted = Upper(key);
  for (const Setting& s : ParseSettings(setup)) {
    std::size_t equals = s.text.find('=');
    if (s.key == wanted && equals != std::string::npos) value = s.text.substr(equals + 1);
  }
  return value;
}

// Returns the object's handle, or 0 when the request is refused or the store cannot be saved. The
// folder check comes before any change, and the flags matter only when the setup names an ID that
// is already taken.
uint32_t CreateObject(const fs::path& systemRoot, const std::string& className, const std::string& title,
                      const std::string& setup, const std::string& location, uint32_t flags) {
  if (!IsRegisteredClass(className) || title.empty() || flags > UpdateIfExists) return 0;
  std::lock_guard<std::mutex> lock(storeMutex);
  if (!SystemExists(systemRoot)) return 0;
  StoreFile store = Load(systemRoot);
  if (!IsKnownFolder(store, location)) return 0;

  std::string objectId = SetupValue(setup, "OBJECTID").value_or("");
  if (!objectId.empty()) {
    // IDs of system folders are reserved, whatever the flags say, because lookups try the system
    // folders first.
    if (FindSystemFolder(objectId) != nullptr) return 0;
    auto existing = FindById(store, objectId);
    if (existing != store.objects.end()) {
      if (flags == FailIfExists) return 0;
      // An update keeps the object's handle, class and location and changes only title and setup.
      if (flags == UpdateIfExists) {
        existing->title = title;
        existing->setup = MergeSetup(existing->setup, setup);
        return Save(systemRoot, store) ? existing->handle : 0;
      }
      RemoveWithContents(store, existing->handle);
      // Returning here leaves the file as it was, since the removal has so far touched only the
      // loaded copy.
      if (!IsKnownFolder(store, location)) return 0;  // the old object held its own new location
    }
  }
  // The members are set in their declared order, which differs from the order of the fields in the
  // file. A replaced object thus gets a new handle.
  DesktopObject object{store.next++, className, title, setup, location, objectId};
  store.objects.push_back(object);
  return Save(systemRoot, store) ? object.handle : 0;
}

// System folders are answered from the constant table, without the lock or the file. An unknown or
// empty ID gives 0.
uint32_t QueryObject(const fs::path& systemRoot, const std::string& objectId) {
  if (const SystemFolder* folder = FindSystemFolder(objectId)) return SystemFolderHandle(folder);
  std::lock_guard<std::mutex> lock(storeMutex);
  StoreFile store = Load(systemRoot);
  auto it = FindById(store, objectId);
  return it == store.objects.end() ? 0 : it->handle;
}

// Removes a folder's contents along with it. False means either that no stored object has the
// handle or that the save failed.
bool DestroyObject(const fs::path& systemRoot, uint32_t handle) {
  std::lock_guard<std::mutex> lock(storeMutex);
  StoreFile store = Load(systemRoot);
  auto it = std::find_if(store.objects.begin(), store.objects.end(),
                         [&](const DesktopObject& o) { return o.handle == handle; });
  if (it == store.objects.end()) return false;
  RemoveWithContents(store, handle);
  return Save(systemRoot, store);
}

std::vector<DesktopObject> ListObjects(const fs::path& systemRoot) {
  std::lock_guard<std::mutex> lock(storeMutex);
  return Load(systemRoot).objects;
}

// Searches stored objects only, so unlike QueryObject it does not answer from the system folder
// table. The result is a copy and stays valid after the lock is released.
std::optional<DesktopObject> FindObject(const fs::path& systemRoot, const std::string& objectId) {
  std::lock_guard<std::mutex> lock(storeMutex);
  StoreFile store = Load(systemRoot);
  auto it = FindById(store, objectId);
  if (it == store.objects.end()) return std::nullopt;
  return *it;
}

void PrintDesktopTree(const fs::path& systemRoot, std::ostream& out) {
  // ListObjects takes the lock itself and the mutex is not recursive, so it must not be held here.
  // Printing then works on the copy, without blocking other operations.
  std::vector<DesktopObject> objects = ListObjects(systemRoot);
  TreePrinter(objects, out).PrintRoots();
}

}  // namespace os2::wps
