// OS/2 path resolution onto the host, with a cache of directory listings for the
// case-insensitive look-ups.
#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/names.h"
#include "os2/emu/system.h"

namespace os2::emu {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Listings of host directories, keyed by host path, checked against the directory's time stamp.
class DirectoryCache {
 public:
  // dirStatus: the directory's status when the caller has just taken it.
  std::optional<std::string> find(const std::string& dir, std::string_view name,
                                  const struct stat* dirStatus = nullptr) {
    struct stat st {};
    if (dirStatus) st = *dirStatus;
    else if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = listings_.find(dir);
    if (it == listings_.end() || !SameTime(it->second.mtime, st.st_mtim)) {
      if (listings_.size() > 1024) listings_.clear();
      it = listings_.insert_or_assign(dir, Scan(dir, st.st_mtim)).first;
    }
    auto hit = it->second.names.find(UpperAscii(name));
    if (hit == it->second.names.end()) return std::nullopt;
    return hit->second;
  }
  void created(const std::filesystem::path& dir, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (Listing* l = refreshed(dir)) l->names.emplace(UpperAscii(name), name);
  }
  void removed(const std::filesystem::path& dir, const std::string& name) {
    std::lock_guard lock(mutex_);
    Listing* l = refreshed(dir);
    if (!l) return;
    auto hit = l->names.find(UpperAscii(name));
    if (hit != l->names.end() && hit->second == name) l->names.erase(hit);
    else listings_.erase(dir.native());  // another spelling may remain: scan again next time
  }
  void forget(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    listings_.erase(dir.native());
  }
  void clear() {
    std::lock_guard lock(mutex_);
    listings_.clear();
  }

 private:
  struct Listing {
    timespec mtime{};
    std::unordered_map<std::string, std::string> names;  // upper case -> as stored
  };
  // The listing of dir with the time stamp our own change just gave the directory; null when
  // dir is not cached (or is gone). Taking the stamp also matters for what follows: on kernels
  // with multigrain time stamps, a stamp that has been looked at makes the next change carry a
  // fine-grained, different one, so a change by anyone else right after ours is still noticed.
  Listing* refreshed(const std::filesystem::path& dir) {
    auto it = listings_.find(dir.native());
    if (it == listings_.end()) return nullptr;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      listings_.erase(it);
      return nullptr;
    }
    it->second.mtime = st.st_mtim;
    return &it->second;
  }
  static bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
  static Listing Scan(const std::string& dir, const timespec& mtime) {
    Listing l;
    l.mtime = mtime;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        auto [it, fresh] = l.names.emplace(UpperAscii(name), name);
        if (!fresh && name < it->second) it->second = name;  // two spellings: a stable choice
      }
      ::closedir(d);
    }
    return l;
  }
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

DirectoryCache& Cache() {
  static DirectoryCache* c = new DirectoryCache;
  return *c;
}

bool StatDirectory(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }

// root / "drives" / drive, as std::filesystem::path puts it together.
std::string DriveDirectory(const std::filesystem::path& root, char drive) {
  std::string dir = root.native();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += "drives/";
  dir += drive;
  return dir;
}

// Host paths are put together as strings: every component is a single name (no separator,
// never empty), so appending "/name" gives what std::filesystem::path's operator/ gives, without
// parsing the path again at each step. A resolution happens several times for every file an
// installation writes.
std::string Joined(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  path += '/';
  path += name;
  return path;
}

bool MatchFrom(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || UpperChar(p[pi]) == UpperChar(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

namespace internal {

void ClearDirectoryCache() { Cache().clear(); }
void NoteEntryCreated(const std::filesystem::path& dir, const std::string& name) { Cache().created(dir, name); }
void NoteEntryRemoved(const std::filesystem::path& dir, const std::string& name) { Cache().removed(dir, name); }

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchFrom(pattern, name)) return true;
  // "NAME.*" also matches "NAME" without an extension, as "*.*" matches every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace internal

void NoteDirectoryChanged(const std::filesystem::path& hostDirectory) { Cache().forget(hostDirectory); }

APIRET ResolveOs2Path(std::string_view path, ResolvedPath& out, bool allowWildcards) {
  out = ResolvedPath{};
  auto machine = internal::CurrentMachine();
  if (!machine) return ERROR_INVALID_DRIVE;
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return ERROR_BAD_NETPATH;

  char drive;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    drive = UpperChar(path[0]);
    if (drive < 'A' || drive > 'Z') return ERROR_INVALID_DRIVE;
    rest = path.substr(2);
  } else {
    drive = CurrentDrive();
  }
  auto d = machine->drives.find(drive);
  if (d == machine->drives.end()) return ERROR_INVALID_DRIVE;
  if (d->second.notReady) return ERROR_NOT_READY;

  // Logical components: from the drive's current directory unless the path is rooted.
  std::vector<std::string> parts;
  auto split = [&](std::string_view text, bool checkNames) -> APIRET {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = pos;
      while (end < text.size() && !IsSeparator(text[end])) ++end;
      std::string comp(text.substr(pos, end - pos));
      bool last = end >= text.size();
      pos = end + 1;
      if (comp.empty() || comp == ".") continue;
      if (comp == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      if (checkNames) {
        for (unsigned char c : comp) {
          if (ForbiddenInName(c)) return ERROR_INVALID_NAME;
          if ((c == '*' || c == '?') && !(allowWildcards && last)) return ERROR_INVALID_NAME;
        }
      }
      while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
      if (comp.empty()) return ERROR_INVALID_NAME;
      if (comp.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
      parts.push_back(std::move(comp));
    }
    return NO_ERROR;
  };
  if (rest.empty() || !IsSeparator(rest[0])) split(internal::CurrentDirectoryRelative(drive), false);
  if (APIRET rc = split(rest, true)) return rc;
  out.trailingSeparator = !rest.empty() && IsSeparator(rest.back()) && !parts.empty();

  size_t length = 3;
  for (const std::string& p : parts) length += p.size() + 1;
  if (length >= CCHMAXPATH + 1) return ERROR_FILENAME_EXCED_RANGE;

  out.drive = drive;
  const std::string driveDir = DriveDirectory(machine->root, drive);
  out.isRoot = parts.empty();
  bool wildcardLast = !parts.empty() && parts.back().find_first_of("*?") != std::string::npos;

  struct stat st {};
  auto finish = [&](const std::vector<std::string>& actual, bool exists, bool isDir) {
    out.os2Path = std::string(1, drive) + ":\\";
    std::string host = driveDir;
    for (size_t i = 0; i < actual.size(); ++i) {
      if (i) out.os2Path += '\\';
      out.os2Path += actual[i];
      host += '/';
      host += actual[i];
    }
    out.host = std::move(host);
    out.exists = exists;
    out.isDirectory = isDir;
    out.haveStatus = exists;
    if (exists) out.status = st;
  };

  if (out.isRoot) {
    if (!StatDirectory(driveDir, st)) return ERROR_NOT_READY;
    finish(parts, true, true);
    return NO_ERROR;
  }

  // Fast path: the path exists exactly as written.
  std::string exact = driveDir;
  for (const std::string& p : parts) {
    exact += '/';
    exact += p;
  }
  if (!wildcardLast && ::stat(exact.c_str(), &st) == 0) {
    finish(parts, true, S_ISDIR(st.st_mode));
  } else {
    std::vector<std::string> actual;
    std::string host = driveDir;
    const std::string parentExact = exact.substr(0, exact.rfind('/'));
    struct stat dirStatus {};
    bool haveDirStatus = false;
    size_t first = 0;
    if (parts.size() > 1 && StatDirectory(parentExact, dirStatus)) {
      actual.assign(parts.begin(), parts.end() - 1);
      host = parentExact;
      first = parts.size() - 1;
      haveDirStatus = true;
    }
    for (size_t i = first; i < parts.size(); ++i) {
      bool last = i + 1 == parts.size();
      std::optional<std::string> found;
      if (!(last && wildcardLast)) found = Cache().find(host, parts[i], haveDirStatus ? &dirStatus : nullptr);
      if (!last) {
        if (!found) return ERROR_PATH_NOT_FOUND;
        host = Joined(host, *found);
        if (!StatDirectory(host, dirStatus)) return ERROR_PATH_NOT_FOUND;
        haveDirStatus = true;
        actual.push_back(*found);
        continue;
      }
      if (found && ::stat(Joined(host, *found).c_str(), &st) == 0) {
        actual.push_back(*found);
        finish(actual, true, S_ISDIR(st.st_mode));
      } else {
        actual.push_back(parts[i]);
        finish(actual, false, false);
      }
    }
  }
  if (out.trailingSeparator && out.exists && !out.isDirectory) return ERROR_PATH_NOT_FOUND;
  return NO_ERROR;
}

}  // namespace os2::emu
