// OS/2 path resolution onto the host, with a cache of directory listings for the
// case-insensitive look-ups.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/names.h"
#include "os2/emu/system.h"

namespace os2::emu {

namespace {

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Bumped by every change to the system this process makes that a remembered query could miss
// (system.h); and how long such a query may serve the call after it.
std::atomic<std::uint64_t> SystemChanges{0};
std::atomic<std::int64_t> QueriedResolutionLifetime{
    std::chrono::duration_cast<std::chrono::nanoseconds>(RecentQueryLifetime).count()};

// A query's resolution, held for the thread's next resolution (system.h).
struct QueriedResolution {
  bool held = false;
  std::string path;
  ResolvedPath resolved;
  std::uint64_t changes = 0;
  std::chrono::steady_clock::time_point at{};
  unsigned long taken = 0;
};

QueriedResolution& ThreadQueried() {
  thread_local QueriedResolution queried;
  return queried;
}

// text with a terminating zero for a host call, in a buffer of the calling thread that each call
// reuses: valid until the thread's next call. Host paths are cut from longer ones several times
// for every file an installation writes, and this spares each cut an allocation.
const char* Terminated(std::string_view text) {
  thread_local std::string buffer;
  buffer.assign(text);
  return buffer.c_str();
}

// The names of one host directory, without regard to case: each name kept once in a block of
// text, found through an open-addressing table of offsets into it (about the name's length
// plus 9 bytes a name; a directory of 200 entries takes a few kilobytes).
class NameSet {
 public:
  // The spelling stored for name, or null.
  const char* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = Hash(name) & mask();; i = (i + 1) & mask()) {
      const std::uint32_t slot = slots_[i];
      if (slot == EmptySlot) return nullptr;
      if (slot != ErasedSlot && SameNoCase(at(slot), name)) return at(slot);
    }
  }
  // Adds name unless a spelling of it is there; two spellings met in one listing keep the
  // smaller (a stable choice). False when another spelling was there.
  bool add(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) rebuild(std::max<std::size_t>(SmallestTable, live_ * 4));
    std::size_t target = slots_.size();
    for (std::size_t i = Hash(name) & mask();; i = (i + 1) & mask()) {
      const std::uint32_t slot = slots_[i];
      if (slot == EmptySlot) {
        if (target == slots_.size()) target = i;
        break;
      }
      if (slot == ErasedSlot) {
        if (target == slots_.size()) target = i;
        continue;
      }
      if (SameNoCase(at(slot), name)) {
        const std::string_view kept(at(slot));
        const bool same = kept == name;
        if (name < kept) {
          dead_ += kept.size() + 1;
          slots_[i] = store(name);
        }
        return same;
      }
    }
    if (slots_[target] == EmptySlot) ++used_;
    slots_[target] = store(name);
    ++live_;
    return true;
  }
  // Forgets name when stored as spelled; false when it is stored in another spelling (or not at all).
  bool erase(std::string_view name) {
    if (slots_.empty()) return false;
    for (std::size_t i = Hash(name) & mask();; i = (i + 1) & mask()) {
      const std::uint32_t slot = slots_[i];
      if (slot == EmptySlot) return false;
      if (slot != ErasedSlot && SameNoCase(at(slot), name)) {
        if (name != std::string_view(at(slot))) return false;
        slots_[i] = ErasedSlot;
        --live_;
        dead_ += name.size() + 1;
        if (dead_ > text_.size() / 2) rebuild(slots_.size());
        return true;
      }
    }
  }
  std::size_t bytes() const { return text_.capacity() + slots_.capacity() * sizeof(std::uint32_t); }
  // Forgets every name and gives back the memory (an assignment would keep the text's).
  void release() {
    std::string().swap(text_);
    std::vector<std::uint32_t>().swap(slots_);
    used_ = live_ = dead_ = 0;
  }

 private:
  // Slot values: offsets into text_ moved up by FirstOffset.
  static constexpr std::uint32_t EmptySlot = 0, ErasedSlot = 1, FirstOffset = 2;
  static constexpr std::size_t SmallestTable = 16;
  std::size_t mask() const { return slots_.size() - 1; }
  const char* at(std::uint32_t slot) const { return text_.data() + (slot - FirstOffset); }
  std::uint32_t store(std::string_view name) {
    const auto offset = static_cast<std::uint32_t>(text_.size() + FirstOffset);
    text_.append(name);
    text_.push_back('\0');
    return offset;
  }
  // A table of at least `wanted` slots holding only the live names, their text packed.
  void rebuild(std::size_t wanted) {
    std::size_t size = SmallestTable;
    while (size < wanted) size *= 2;
    std::vector<std::uint32_t> old = std::move(slots_);
    std::string oldText = std::move(text_);
    slots_.assign(size, EmptySlot);
    text_.clear();
    text_.reserve(oldText.size() - dead_);
    used_ = live_ = dead_ = 0;
    for (std::uint32_t slot : old) {
      if (slot < FirstOffset) continue;
      std::string_view name(oldText.data() + (slot - FirstOffset));
      std::size_t i = Hash(name) & mask();
      while (slots_[i] != EmptySlot) i = (i + 1) & mask();
      slots_[i] = store(name);
      ++used_;
      ++live_;
    }
  }
  static std::size_t Hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the upper-case name
    for (char c : name) h = (h ^ static_cast<unsigned char>(UpperChar(c))) * 0x100000001b3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  static bool SameNoCase(const char* stored, std::string_view name) {
    for (char c : name)
      if (*stored == '\0' || UpperChar(*stored++) != UpperChar(c)) return false;
    return *stored == '\0';
  }
  std::string text_;
  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0, live_ = 0, dead_ = 0;  // slots not empty; names; bytes of erased names
};

// Listings of the few host directories looked into last, each checked against the directory's
// time stamp. An extraction works in one directory after another, so a handful of listings
// serves it; the least recently used one goes when another comes, which keeps the memory the
// same however many files are installed.
class DirectoryCache {
 public:
  static constexpr std::size_t ListingsKept = internal::DirectoryListingsKept;

  // What a cached listing says of dir/name, without asking the host.
  enum class Known { Nothing, Absent, Present };
  Known peek(std::string_view dir, std::string_view name) {
    std::lock_guard lock(mutex_);
    Listing* l = listing(dir);
    if (!l) return Known::Nothing;
    return l->names.find(name) ? Known::Present : Known::Absent;
  }
  // The stored spelling of dir/name into spelling; false when the name is missing.
  // dirStatus: the directory's status when the caller has just taken it.
  bool find(std::string_view dir, std::string_view name, std::string& spelling,
            const struct stat* dirStatus = nullptr) {
    struct stat st {};
    if (dirStatus) st = *dirStatus;
    else if (::stat(Terminated(dir), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::lock_guard lock(mutex_);
    Listing* l = listing(dir);
    if (!l || !SameTime(l->mtime, st.st_mtim)) l = rescanned(dir, st.st_mtim);
    const char* stored = l->names.find(name);
    if (!stored) return false;
    spelling = stored;
    return true;
  }
  void created(std::string_view dir, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (Listing* l = refreshed(dir)) l->twoSpellings |= !l->names.add(name);
  }
  // Another spelling of the name may remain (the listing keeps one of them): scan again next time.
  void removed(std::string_view dir, std::string_view name) {
    std::lock_guard lock(mutex_);
    Listing* l = refreshed(dir);
    if (l && (l->twoSpellings || !l->names.erase(name))) drop(dir);
  }
  void forget(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    drop(dir.native());
  }
  void clear() {
    std::lock_guard lock(mutex_);
    for (Listing& l : listings_) l.free();
  }
  // The directories listed now and the bytes their names take (tests).
  std::size_t listed(std::size_t* bytes) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    if (bytes) *bytes = 0;
    for (const Listing& l : listings_) {
      if (l.dir.empty()) continue;
      ++n;
      if (bytes) *bytes += l.names.bytes();
    }
    return n;
  }

 private:
  struct Listing {
    std::string dir;  // empty: a free place
    timespec mtime{};
    NameSet names;
    bool twoSpellings = false;  // some name is there in two spellings
    std::uint64_t lastUse = 0;
    void free() {
      std::string().swap(dir);
      names.release();
      mtime = {};
      twoSpellings = false;
      lastUse = 0;
    }
  };
  Listing* listing(std::string_view dir) {
    for (Listing& l : listings_) {
      if (!l.dir.empty() && l.dir == dir) {
        l.lastUse = ++clock_;
        return &l;
      }
    }
    return nullptr;
  }
  void drop(std::string_view dir) {
    for (Listing& l : listings_)
      if (!l.dir.empty() && l.dir == dir) l.free();
  }
  // The listing of dir read afresh, in dir's place or the least recently used one.
  Listing* rescanned(std::string_view dir, const timespec& mtime) {
    Listing* place = &listings_[0];
    for (Listing& l : listings_) {
      if (!l.dir.empty() && l.dir == dir) {
        place = &l;
        break;
      }
      if (l.lastUse < place->lastUse) place = &l;
    }
    place->free();
    place->dir = dir;
    place->mtime = mtime;
    place->lastUse = ++clock_;
    if (DIR* d = ::opendir(place->dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") place->twoSpellings |= !place->names.add(name);
      }
      ::closedir(d);
    }
    return place;
  }
  // The listing of dir with the time stamp our own change just gave the directory; null when
  // dir is not cached (or is gone). Taking the stamp also matters for what follows: on kernels
  // with multigrain time stamps, a stamp that has been looked at makes the next change carry a
  // fine-grained, different one, so a change by anyone else right after ours is still noticed.
  Listing* refreshed(std::string_view dir) {
    Listing* l = listing(dir);
    if (!l) return nullptr;
    struct stat st {};
    if (::stat(Terminated(dir), &st) != 0) {
      l->free();
      return nullptr;
    }
    l->mtime = st.st_mtim;
    return l;
  }
  static bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
  std::mutex mutex_;
  std::array<Listing, ListingsKept> listings_;
  std::uint64_t clock_ = 0;
};

DirectoryCache& Cache() {
  static DirectoryCache* c = new DirectoryCache;
  return *c;
}

bool StatDirectory(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }

// root / "drives" / drive, as std::filesystem::path puts it together, into dir.
void PutDriveDirectory(const std::filesystem::path& root, char drive, std::string& dir) {
  dir = root.native();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += "drives/";
  dir += drive;
}

bool HasWildcard(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '*' || c == '?'; });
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

void NoteSystemChanged() { SystemChanges.fetch_add(1, std::memory_order_relaxed); }
unsigned long QueriedResolutionsTaken() { return ThreadQueried().taken; }

void SetQueriedResolutionLifetime(std::chrono::nanoseconds lifetime) {
  QueriedResolutionLifetime.store(lifetime.count(), std::memory_order_relaxed);
}

void ClearDirectoryCache() {
  NoteSystemChanged();
  Cache().clear();
}
std::size_t CachedDirectoryListings(std::size_t* bytes) { return Cache().listed(bytes); }
void NoteEntryCreated(const std::string& hostPath) {
  NoteSystemChanged();
  const std::size_t cut = hostPath.rfind('/');
  Cache().created(std::string_view(hostPath).substr(0, cut), std::string_view(hostPath).substr(cut + 1));
}
void NoteEntryRemoved(const std::string& hostPath) {
  NoteSystemChanged();
  const std::size_t cut = hostPath.rfind('/');
  Cache().removed(std::string_view(hostPath).substr(0, cut), std::string_view(hostPath).substr(cut + 1));
}
std::string HostFolder(const std::string& hostPath) { return hostPath.substr(0, hostPath.rfind('/')); }
std::string HostName(const std::string& hostPath) { return hostPath.substr(hostPath.rfind('/') + 1); }

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchFrom(pattern, name)) return true;
  // "NAME.*" also matches "NAME" without an extension, as "*.*" matches every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace internal

void NoteDirectoryChanged(const std::filesystem::path& hostDirectory) {
  internal::NoteSystemChanged();
  Cache().forget(hostDirectory);
}

namespace {

// The logical components of an OS/2 path, as views into the text they came from.
using Components = std::vector<std::string_view>;

// What a character is to the split of a path, as bits: one look-up a character answers all
// three questions (a resolution splits a path several times for every file installed).
constexpr std::uint8_t SeparatorClass = 1, ForbiddenClass = 2, WildcardClass = 4;
constexpr std::array<std::uint8_t, 256> CharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    classes[u] = static_cast<std::uint8_t>((IsSeparator(static_cast<char>(u)) ? SeparatorClass : 0) |
                                           (ForbiddenInName(u) ? ForbiddenClass : 0) |
                                           (u == '*' || u == '?' ? WildcardClass : 0));
  }
  return classes;
}();

// Appends the components of text to parts: "." dropped, ".." going up but never above the root,
// trailing dots and blanks cut off as HPFS does. checkNames: refuse the characters a name may not
// hold (wildcards only in the last component, and there only when allowed).
APIRET Split(std::string_view text, bool checkNames, bool allowWildcards, Components& parts) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = pos;
    std::uint8_t held = 0;  // the classes of the component's characters
    for (; end < text.size(); ++end) {
      const std::uint8_t k = CharClasses[static_cast<unsigned char>(text[end])];
      if (k & SeparatorClass) break;
      held |= k;
    }
    std::string_view comp = text.substr(pos, end - pos);
    const bool last = end >= text.size();
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (checkNames) {
      if (held & ForbiddenClass) return ERROR_INVALID_NAME;
      if ((held & WildcardClass) && !(allowWildcards && last)) return ERROR_INVALID_NAME;
    }
    while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.remove_suffix(1);
    if (comp.empty()) return ERROR_INVALID_NAME;
    if (comp.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
    parts.push_back(comp);
  }
  return NO_ERROR;
}

// The buffers of one resolution, kept by each thread from one resolution to the next so that
// a resolution allocates only what it hands back.
struct Scratch {
  Components parts;
  std::string currentDirectory;  // the drive's current directory, which parts may point into
  std::string driveDir;          // the drive's host directory
  std::string exact;             // the host path of parts as written
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

void Append(std::string& path, char separator, std::string_view name) {
  path += separator;
  path += name;
}

// Fills in out for the entry at names (the last one possibly missing); host is its host path.
void Finish(ResolvedPath& out, const Components& names, std::string host, bool exists, const struct stat* status) {
  out.os2Path.reserve(3 + host.size());
  out.os2Path += out.drive;
  out.os2Path += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out.os2Path += '\\';
    out.os2Path += names[i];
  }
  out.host = std::move(host);
  out.exists = exists;
  out.isDirectory = exists && S_ISDIR(status->st_mode);
  out.haveStatus = exists;
  if (exists) out.status = *status;
}

// The path whose last name the listing of its folder lacks, while the folder's time stamp is the
// one the listing was taken at: one look at the folder answers, the name itself is not asked for.
// False when the listing cannot answer (not cached, the name in it, or the folder gone).
bool ResolveListedAbsence(ResolvedPath& out, Components& parts, const std::string& exact) {
  const std::string_view name = parts.back();
  const std::string_view parent = std::string_view(exact).substr(0, exact.size() - name.size() - 1);
  if (Cache().peek(parent, name) != DirectoryCache::Known::Absent) return false;
  struct stat dirStatus {};
  if (::stat(Terminated(parent), &dirStatus) != 0 || !S_ISDIR(dirStatus.st_mode)) return false;
  std::string found;
  if (!Cache().find(parent, name, found, &dirStatus)) {
    Finish(out, parts, exact, false, nullptr);
    return true;
  }
  // The folder changed behind our back and now holds the name, in some spelling.
  std::string host(parent);
  Append(host, '/', found);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    Finish(out, parts, exact, false, nullptr);
    return true;
  }
  parts.back() = found;
  Finish(out, parts, std::move(host), true, &st);
  return true;
}

// Walks the components one by one through the listings, each found in its stored spelling; the
// folder of the last one is tried as written first.
APIRET ResolveByListings(ResolvedPath& out, const Components& parts, const std::string& exact,
                         const std::string& driveDir, bool wildcardLast) {
  std::vector<std::string> actual;
  std::string host = driveDir;
  const std::string_view parentExact = std::string_view(exact).substr(0, exact.rfind('/'));
  struct stat dirStatus {};
  bool haveDirStatus = false;
  std::size_t first = 0;
  if (parts.size() > 1 && ::stat(Terminated(parentExact), &dirStatus) == 0 && S_ISDIR(dirStatus.st_mode)) {
    actual.assign(parts.begin(), parts.end() - 1);
    host = parentExact;
    first = parts.size() - 1;
    haveDirStatus = true;
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string found;
    const bool have = !(last && wildcardLast) && Cache().find(host, parts[i], found, haveDirStatus ? &dirStatus : nullptr);
    if (!last) {
      if (!have) return ERROR_PATH_NOT_FOUND;
      Append(host, '/', found);
      if (::stat(host.c_str(), &dirStatus) != 0 || !S_ISDIR(dirStatus.st_mode)) return ERROR_PATH_NOT_FOUND;
      haveDirStatus = true;
      actual.push_back(std::move(found));
      continue;
    }
    struct stat st {};
    bool exists = false;
    if (have) {
      std::string candidate = host;
      Append(candidate, '/', found);
      exists = ::stat(candidate.c_str(), &st) == 0;
    }
    actual.push_back(exists ? std::move(found) : std::string(parts[i]));
    Append(host, '/', actual.back());
    const Components names(actual.begin(), actual.end());
    Finish(out, names, std::move(host), exists, &st);
  }
  return NO_ERROR;
}

}  // namespace

void RememberQueriedResolution(std::string_view path, ResolvedPath&& resolved) {
  QueriedResolution& q = ThreadQueried();
  q.path.assign(path);
  q.resolved = std::move(resolved);
  q.changes = SystemChanges.load(std::memory_order_relaxed);
  q.at = std::chrono::steady_clock::now();
  q.held = true;
}

APIRET ResolveOs2PathAfterQuery(std::string_view path, ResolvedPath& out) {
  QueriedResolution& q = ThreadQueried();
  if (q.held && q.path == path && q.changes == SystemChanges.load(std::memory_order_relaxed) &&
      std::chrono::steady_clock::now() - q.at <=
          std::chrono::nanoseconds(QueriedResolutionLifetime.load(std::memory_order_relaxed))) {
    q.held = false;
    ++q.taken;
    out = std::move(q.resolved);
    return NO_ERROR;
  }
  return ResolveOs2Path(path, out);
}

APIRET ResolveOs2Path(std::string_view path, ResolvedPath& out, bool allowWildcards) {
  ThreadQueried().held = false;  // only the very next resolution may take a query's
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
  Scratch& scratch = ThreadScratch();
  Components& parts = scratch.parts;
  parts.clear();
  if (rest.empty() || !IsSeparator(rest[0])) {
    scratch.currentDirectory = internal::CurrentDirectoryRelative(drive);
    Split(scratch.currentDirectory, false, false, parts);
  }
  if (APIRET rc = Split(rest, true, allowWildcards, parts)) return rc;
  out.trailingSeparator = !rest.empty() && IsSeparator(rest.back()) && !parts.empty();

  std::size_t length = 3;
  for (std::string_view p : parts) length += p.size() + 1;
  if (length >= CCHMAXPATH + 1) return ERROR_FILENAME_EXCED_RANGE;

  out.drive = drive;
  std::string& driveDir = scratch.driveDir;
  PutDriveDirectory(machine->root, drive, driveDir);
  out.isRoot = parts.empty();
  struct stat st {};
  if (out.isRoot) {
    if (!StatDirectory(driveDir, st)) return ERROR_NOT_READY;
    Finish(out, parts, driveDir, true, &st);
    return NO_ERROR;
  }

  std::string& exact = scratch.exact;
  exact = driveDir;
  for (std::string_view p : parts) Append(exact, '/', p);
  const bool wildcardLast = HasWildcard(parts.back());
  if (wildcardLast || !ResolveListedAbsence(out, parts, exact)) {
    // The path exists exactly as written, or is found name by name.
    if (!wildcardLast && ::stat(exact.c_str(), &st) == 0) {
      Finish(out, parts, exact, true, &st);
    } else if (APIRET rc = ResolveByListings(out, parts, exact, driveDir, wildcardLast)) {
      return rc;
    }
  }
  if (out.trailingSeparator && out.exists && !out.isDirectory) return ERROR_PATH_NOT_FOUND;
  return NO_ERROR;
}

}  // namespace os2::emu
