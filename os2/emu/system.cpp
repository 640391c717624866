// The system root, system.ini, drives, current directories, faults and the os2sys hooks.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/modules.h"
#include "os2/emu/system.h"

namespace os2::emu {

namespace {

// State shared by the whole process. The functions below lock mutex before touching any other
// field, and the mutex is not recursive, so code that holds it must not call a function that locks
// it again.
struct ProcessState {
  std::mutex mutex;
  // Replaced whole by Install, never edited in place, so a caller that copied the pointer under
  // the lock can go on reading its snapshot after releasing it.
  std::shared_ptr<const internal::Machine> machine;
  // Set once opening a root has been attempted, so a failed attempt is neither repeated nor
  // reported again on each call.
  bool triedEnvironment = false;
  char currentDrive = 'C';
  std::array<std::string, 26> currentDirs;  // drive-relative, stored case, no leading backslash
  // Bytes still writable per drive with a fill_after rule. A drive without an entry has no limit.
  std::map<char, unsigned long long> budgetLeft;
  std::vector<std::pair<std::string, ShowPrinter>> showSections;
  std::vector<std::pair<std::string, CreateStep>> createSteps;
};

ProcessState& State() {
  static ProcessState* s = new ProcessState;  // never destroyed: used from atexit handlers too
  return *s;
}

// Accepts exactly one ASCII letter and returns it in upper case, so "c" gives 'C' while "C:" and
// "" give 0, which callers test as "not a drive".
char DriveLetter(std::string_view text) {
  if (text.size() != 1) return 0;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

std::vector<std::string> UpperAll(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values)
    if (!v.empty()) out.push_back(UpperAscii(v));
  return out;
}

// Items lose the spaces around them but keep inner ones, and blank items vanish: "A, ,B C" gives
// "A" and "B C". After the last item pos becomes size + 1, which ends the loop.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item(text.substr(pos, comma - pos));
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    pos = comma + 1;
  }
  return out;
}

// Builds a complete Machine from the ini without touching ProcessState. Values that don't parse
// fall back to a default or are skipped instead of failing the load.
std::shared_ptr<internal::Machine> ParseMachine(const std::filesystem::path& root, const IniFile& ini) {
  auto m = std::make_shared<internal::Machine>();
  m->root = root;
  m->boot = DriveLetter(ini.getString("system", "boot", "C"));
  if (!m->boot) m->boot = 'C';
  for (const auto& [key, value] : ini.entries("drives")) {
    char letter = DriveLetter(key);
    if (!letter) continue;
    internal::DriveConfig d;
    // "notready" marks the drive; a number such as "128" fixes its free space at 128 MB. An empty
    // value, "host", a negative number or other text leaves the config at its defaults.
    if (EqualNoCase(value, "notready")) {
      d.notReady = true;
    } else if (!value.empty() && !EqualNoCase(value, "host")) {
      char* end = nullptr;
      double mb = std::strtod(value.c_str(), &end);
      if (end != value.c_str() && mb >= 0) {
        d.hostSpace = false;
        d.freeMegabytes = mb;
      }
    }
    m->drives[letter] = d;
  }
  // The boot drive is added even if [drives] doesn't list it, so the letter BootDrive returns also
  // passes DriveExists.
  if (!m->drives.count(m->boot)) m->drives[m->boot] = internal::DriveConfig{};

  m->noRead = UpperAll(ini.getAll("faults", "noread"));
  m->noDelete = UpperAll(ini.getAll("faults", "nodelete"));
  m->noCreate = UpperAll(ini.getAll("faults", "nocreate"));
  for (const auto& [key, value] : ini.entries("faults")) {
    // "fill_after." is 11 characters, so a length of 12 leaves exactly one for the drive letter.
    // Base 0 below lets the byte count be written in hex: 0x1000 is 4096.
    if (key.size() == 12 && EqualNoCase(key.substr(0, 11), "fill_after.")) {
      char letter = DriveLetter(key.substr(11));
      char* end = nullptr;
      unsigned long long n = std::strtoull(value.c_str(), &end, 0);
      if (letter && end != value.c_str()) m->fillAfter[letter] = n;
    }
  }
  m->crashAtWrite = std::strtoull(ini.getString("faults", "crash_at_write", "0").c_str(), nullptr, 10);
  m->failAtWrite = std::strtoull(ini.getString("faults", "fail_at_write", "0").c_str(), nullptr, 10);
  m->writesTo = ini.getString("faults", "writes_to");
  if (std::string trace = ini.getString("faults", "count_writes"); !trace.empty()) {
    std::filesystem::path file(trace);
    m->countWritesFile = (file.is_relative() ? root / file : file).string();
  }

  for (const std::string& v : ini.getAll("modules", "available")) m->modulesAvailable.push_back(ModuleKey(v));
  for (const std::string& v : ini.getAll("modules", "loaded")) m->modulesLoaded.push_back(ModuleKey(v));
  m->inUse = UpperAll(ini.getAll("modules", "inuse"));
  for (const auto& [key, value] : ini.entries("modules")) {
    if (key.size() > 8 && EqualNoCase(key.substr(0, 8), "exports."))
      m->moduleExports[ModuleKey(key.substr(8))] = SplitList(value);
  }

  std::string version = ini.getString("system", "version", "20.40");
  unsigned major = 20, minor = 40, rev = 0;
  // At least major and minor must parse: "20.45" gives 20, 45 and revision 0, while a lone "20"
  // leaves the Machine's own version fields as they were.
  if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &rev) >= 2) {
    m->versionMajor = major;
    m->versionMinor = minor;
    m->revision = rev;
  }
  return m;
}

// Installs a machine; with resetProcess also the process's view (current dirs, budgets).
void Install(ProcessState& s, std::shared_ptr<const internal::Machine> m, bool resetProcess) {
  // A newly opened or closed system starts the process afresh. A mere edit of system.ini takes the
  // other branch, which leaves the current drive and directories alone.
  if (resetProcess) {
    s.currentDrive = m ? m->boot : 'C';
    for (std::string& d : s.currentDirs) d.clear();
    s.budgetLeft = m ? m->fillAfter : std::map<char, unsigned long long>{};
  } else if (m) {
    // Rules added later start with their full budget; rules removed are gone.
    std::map<char, unsigned long long> kept;
    // A drive whose rule remains keeps what is left of its budget, even if the edit changed the
    // figure: with 300 of 1000 bytes left, a new limit of 5000 still leaves 300.
    for (const auto& [letter, n] : m->fillAfter) {
      auto it = s.budgetLeft.find(letter);
      kept[letter] = it != s.budgetLeft.end() ? it->second : n;
    }
    s.budgetLeft = kept;
  }
  // Must come before the move below, after which m is empty.
  internal::ConfigureCountedWrites(m.get(), resetProcess);
  s.machine = std::move(m);
}

// The root as an absolute path, so that host paths made from it keep naming the same files for
// programs started in another working directory (a session's command file runs in its own).
std::filesystem::path AbsoluteRoot(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  return ec ? root : absolute.lexically_normal();
}

// The caller must hold s.mutex. Opens the OS2_SYSTEM root on first use, and returns null if there
// is no system.
std::shared_ptr<const internal::Machine> MachineLocked(ProcessState& s) {
  if (!s.machine && !s.triedEnvironment) {
    s.triedEnvironment = true;
    const char* variable = std::getenv("OS2_SYSTEM");
    if (variable && *variable) {
      const std::filesystem::path root = AbsoluteRoot(variable);
      IniFile ini;
      if (ini.load(root / "system.ini")) {
        Install(s, ParseMachine(root, ini), true);
        internal::LoadAttributeTable(root);
        internal::ClearDirectoryCache();
      } else {
        std::fprintf(stderr, "os2: OS2_SYSTEM=%s has no system.ini; no drives are available\n", variable);
      }
    } else {
      std::fprintf(stderr, "os2: OS2_SYSTEM is not set; no drives are available\n");
    }
  }
  return s.machine;
}

// Full-path pattern of a fault rule: '*' any run of characters, '?' one character.
bool PathPatternMatch(std::string_view pattern, std::string_view upperPath) {
  // On a mismatch the match returns to the latest '*' and lets it swallow one more character. With
  // "*AB" on "AAB", the first try fails at the second 'A', then restarts there and succeeds. '*'
  // also runs across backslashes.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < upperPath.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == upperPath[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The path is used up here, so the pattern matches only if nothing but trailing '*' was left of
  // it.
  return p == pattern.size();
}

}  // namespace

namespace internal {

std::shared_ptr<const Machine> CurrentMachine() {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  return MachineLocked(s);
}

std::string CurrentDirectoryRelative(char letter) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  // Called for its effect: opening the system sets the current drive to the boot drive, which must
  // happen before currentDrive is read.
  MachineLocked(s);
  if (letter == 0) letter = s.currentDrive;
  if (letter < 'A' || letter > 'Z') return {};
  return s.currentDirs[letter - 'A'];
}

// Drives whose current directory is the root are left out, since their stored string is empty.
std::vector<std::string> CurrentDirectoriesUpper() {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> out;
  for (int i = 0; i < 26; ++i)
    if (!s.currentDirs[i].empty())
      out.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\" + UpperAscii(s.currentDirs[i]));
  return out;
}

}  // namespace internal

bool OpenSystem(const std::filesystem::path& given) {
  const std::filesystem::path root = AbsoluteRoot(given);
  IniFile ini;
  bool ok = ini.load(root / "system.ini");
  ProcessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    // Keeps a failed open from being replaced by the OS2_SYSTEM root on the next use.
    s.triedEnvironment = true;
    Install(s, ok ? ParseMachine(root, ini) : nullptr, true);
  }
  internal::ClearDirectoryCache();
  if (ok) internal::LoadAttributeTable(root);
  else internal::ForgetAttributeTable();
  return ok;
}

void CloseSystem() {
  ProcessState& s = State();
  {
    std::lock_guard lock(s.mutex);
    Install(s, nullptr, true);
    // Lets the next use try OS2_SYSTEM again; it is cleared after Install, within the same lock.
    s.triedEnvironment = false;
  }
  internal::ClearDirectoryCache();
  internal::ForgetAttributeTable();
}

bool HaveSystem() { return internal::CurrentMachine() != nullptr; }

std::filesystem::path SystemRoot() {
  auto m = internal::CurrentMachine();
  return m ? m->root : std::filesystem::path{};
}

std::filesystem::path SystemIniPath() {
  auto root = SystemRoot();
  // An empty root stays empty; appending the name would give a "system.ini" relative to the
  // working directory.
  return root.empty() ? root : root / "system.ini";
}

IniFile ReadSystemIni() {
  IniFile ini;
  auto path = SystemIniPath();
  if (!path.empty()) ini.load(path);
  return ini;
}

std::string SystemIniValue(std::string_view section, std::string_view key, std::string_view fallback) {
  return ReadSystemIni().getString(section, key, fallback);
}

bool UpdateSystemIni(const std::function<void(IniFile&)>& change) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  auto m = MachineLocked(s);
  if (!m) return false;
  IniFile ini;
  ini.load(m->root / "system.ini");
  // Runs with the mutex held, so the callback must work on the IniFile alone: a call to SystemRoot
  // or CurrentDrive from it would deadlock.
  change(ini);
  // Written aside and renamed over the old file: one step.
  if (CountWrite("save", (m->root / "system.ini").string()) != NO_ERROR) return false;
  if (!ini.save(m->root / "system.ini")) return false;
  // Reached only once the save has succeeded, so a refused or failed write leaves the machine in
  // memory as it was.
  Install(s, ParseMachine(m->root, ini), false);
  return true;
}

char BootDrive() {
  auto m = internal::CurrentMachine();
  return m ? m->boot : 'C';
}

bool DriveExists(char letter) {
  auto m = internal::CurrentMachine();
  // Keys are upper-case letters, so 'c' is not found.
  return m && m->drives.count(letter) != 0;
}

std::vector<char> Drives() {
  std::vector<char> out;
  if (auto m = internal::CurrentMachine())
    for (const auto& [letter, d] : m->drives) out.push_back(letter);
  return out;
}

std::filesystem::path DriveDirectory(char letter) {
  auto m = internal::CurrentMachine();
  if (!m) return {};
  return m->root / "drives" / std::string(1, letter);
}

APIRET QueryDriveSpace(char letter, DriveSpace& out) {
  auto m = internal::CurrentMachine();
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->drives.find(letter);
  if (it == m->drives.end()) return ERROR_INVALID_DRIVE;
  if (it->second.notReady) return ERROR_NOT_READY;
  struct statvfs vfs {};
  std::filesystem::path dir = m->root / "drives" / std::string(1, letter);
  // Asked even when system.ini fixes the free space, because the total comes from the host; a
  // missing drive directory therefore gives ERROR_NOT_READY in both cases.
  if (::statvfs(dir.c_str(), &vfs) != 0) return ERROR_NOT_READY;
  uint64_t hostTotal = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (it->second.hostSpace) {
    out.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  } else {
    out.freeBytes = static_cast<uint64_t>(it->second.freeMegabytes * 1048576.0);
  }
  // A configured figure may exceed the host disk. 4000 MB free on a 1000 MB host file system
  // reports a total of 4000 MB, so free never exceeds total.
  out.totalBytes = std::max(hostTotal, out.freeBytes);
  return NO_ERROR;
}

std::optional<std::filesystem::path> MapToHost(std::string_view os2Path) {
  ResolvedPath r;
  if (ResolveOs2Path(os2Path, r) != NO_ERROR) return std::nullopt;
  // The entry itself may be missing: only its parent directories have to exist for the path to
  // resolve.
  return r.host;
}

char CurrentDrive() {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  MachineLocked(s);
  return s.currentDrive;
}

std::string CurrentDirectory(char letter) {
  if (!DriveExists(letter)) return {};
  return std::string(1, letter) + ":\\" + internal::CurrentDirectoryRelative(letter);
}

APIRET SetCurrentDrive(char letter) {
  // Checked before taking the lock, because DriveExists locks the same mutex.
  if (!DriveExists(letter)) return ERROR_INVALID_DRIVE;
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  s.currentDrive = letter;
  internal::NoteSystemChanged();
  return NO_ERROR;
}

APIRET SetCurrentDirectory(std::string_view path) {
  ResolvedPath r;
  APIRET rc = ResolveOs2Path(path, r);
  if (rc != NO_ERROR) return rc;
  if (!r.exists || !r.isDirectory) return ERROR_PATH_NOT_FOUND;
  // Drops the "X:\" prefix: "C:\OS2" is stored as "OS2" and the root "C:\" as an empty string. The
  // current drive doesn't change, even if the path names another one.
  std::string relative = r.os2Path.size() > 3 ? r.os2Path.substr(3) : std::string();
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  s.currentDirs[r.drive - 'A'] = relative;
  internal::NoteSystemChanged();
  return NO_ERROR;
}

bool FaultApplies(Fault fault, std::string_view os2Path) {
  auto m = internal::CurrentMachine();
  if (!m) return false;
  const std::vector<std::string>& rules = fault == Fault::Read     ? m->noRead
                                          : fault == Fault::Delete ? m->noDelete
                                                                   : m->noCreate;
  if (rules.empty()) return false;
  // The rules were put in upper case when parsed, so raising the path too makes the match ignore
  // case.
  std::string upper = UpperAscii(os2Path);
  for (const std::string& rule : rules)
    if (PathPatternMatch(rule, upper)) return true;
  return false;
}

// May grant less than wanted. With 100 bytes left, a request for 60 gets 60, the next one for 60
// gets 40, and later ones get 0.
uint64_t TakeWriteBudget(char letter, uint64_t wanted) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.budgetLeft.find(letter);
  if (it == s.budgetLeft.end()) return wanted;
  uint64_t granted = std::min<uint64_t>(wanted, it->second);
  it->second -= granted;
  return granted;
}

bool ModuleFileInUse(std::string_view os2Path) {
  auto m = internal::CurrentMachine();
  if (!m || m->inUse.empty()) return false;
  // Compared as a whole path without wildcards, unlike the fault rules.
  std::string upper = UpperAscii(os2Path);
  for (const std::string& p : m->inUse)
    if (p == upper) return true;
  return false;
}

void RegisterShowSection(std::string_view title, ShowPrinter printer) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  s.showSections.emplace_back(std::string(title), std::move(printer));
}

// Returns copies, so the printers run after the lock is released and may call back into this
// module.
std::vector<ShowPrinter> ShowSections(std::string_view title) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  std::vector<ShowPrinter> out;
  for (const auto& [t, p] : s.showSections)
    if (EqualNoCase(t, title)) out.push_back(p);
  return out;
}

void RegisterCreateStep(std::string_view name, CreateStep step) {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  s.createSteps.emplace_back(std::string(name), std::move(step));
}

// Copied for the same reason: a step may call UpdateSystemIni, which takes the mutex itself.
std::vector<std::pair<std::string, CreateStep>> CreateSteps() {
  ProcessState& s = State();
  std::lock_guard lock(s.mutex);
  return s.createSteps;
}

}  // namespace os2::emu
