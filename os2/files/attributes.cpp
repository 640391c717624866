#include "os2/files/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "os2/emu/ini.h"
#include "os2/emu/internal.h"

namespace os2::emu {

namespace {

// An empty optional means "as the default", which differs from a stored 0: for a file, attributes
// of 0 record that the archive bit was cleared.
struct Kept {
  std::optional<ULONG> attributes;
  std::optional<time_t> created;
};

// Orders paths as their upper-case forms do, so that a path in any case finds the entry kept
// under its upper-case key without being copied into upper case first: the table is asked for
// every file created, queried or given new times.
struct UpperCaseOrder {
  using is_transparent = void;
  static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(Upper(a[i])), y = static_cast<unsigned char>(Upper(b[i]));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

class AttributeTable {
 public:
  void load(const std::filesystem::path& root) {
    std::lock_guard lock(mutex_);
    file_ = root / "attributes";
    entries_.clear();
    IniFile ini;
    ini.load(file_);
    for (const auto& [key, value] : ini.entries("attributes"))
      entries_[UpperAscii(key)].attributes = static_cast<ULONG>(std::strtoul(value.c_str(), nullptr, 0));
    for (const auto& [key, value] : ini.entries("created"))
      entries_[UpperAscii(key)].created = static_cast<time_t>(std::strtoll(value.c_str(), nullptr, 10));
  }
  void forget() {
    std::lock_guard lock(mutex_);
    file_.clear();
    entries_.clear();
  }
  // os2Path: a full OS/2 path in any case.
  Kept get(std::string_view os2Path) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(os2Path);
    return it == entries_.end() ? Kept{} : it->second;
  }
  // Applies change to the entry of os2Path and writes the table if anything changed. False when
  // the write was refused (a fault): the entry then stays as it was.
  template <typename F>
  bool update(std::string_view os2Path, F change) {
    std::lock_guard lock(mutex_);
    Kept before;
    auto it = entries_.find(os2Path);
    if (it != entries_.end()) before = it->second;
    Kept after = before;
    change(after);
    if (after.attributes == before.attributes && after.created == before.created) return true;
    if (!file_.empty() && CountWrite("save", file_.string()) != NO_ERROR) return false;
    if (!after.attributes && !after.created) entries_.erase(it);
    else if (it != entries_.end()) it->second = after;
    else entries_.emplace(UpperAscii(os2Path), after);
    save();
    return true;
  }

 private:
  void save() {
    if (file_.empty()) return;
    IniFile ini;
    ini.comment("attributes", "OS/2 attributes the host cannot keep (full upper-case path = FILE_* bits)");
    for (const auto& [key, kept] : entries_) {
      if (kept.attributes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(*kept.attributes));
        ini.add("attributes", key, hex);
      }
    }
    ini.comment("created", "creation times that differ from the last-write time (seconds since 1970)");
    for (const auto& [key, kept] : entries_)
      if (kept.created) ini.add("created", key, std::to_string(static_cast<long long>(*kept.created)));
    ini.save(file_);
  }
  std::mutex mutex_;
  std::filesystem::path file_;
  std::map<std::string, Kept, UpperCaseOrder> entries_;  // upper-case keys
};

// The table is never destroyed, so calls made during static destruction still find it.
AttributeTable& Table() {
  static AttributeTable* t = new AttributeTable;
  return *t;
}

std::string_view KeyOf(const ResolvedPath& path) { return path.os2Path; }

// Tests for the all-zero pair, which SetTimes takes as "leave this stamp alone".
bool FileTimeIsZero(FDATE d, FTIME t) {
  return d.day == 0 && d.month == 0 && d.year == 0 && t.twosecs == 0 && t.minutes == 0 && t.hours == 0;
}

// The calendar time of a local date and time. Like mktime, but without mktime's re-reading of
// the time-zone file on every call (one stat per call, three per DosSetPathInfo): the offset
// comes from localtime_r, taken again once for a daylight-saving change in between.
time_t LocalCalendarTime(const struct tm& local) {
  // timegm may normalise the fields it is given, so it works on a copy.
  struct tm copy = local;
  time_t asUtc = ::timegm(&copy);
  struct tm probe {};
  localtime_r(&asUtc, &probe);
  // First guess, using the offset in force at the local time read as UTC. At one hour east, 12:00
  // local becomes 11:00 UTC. The second look-up uses the offset in force at that guess, which
  // matters close to a clock change.
  time_t t = asUtc - probe.tm_gmtoff;
  localtime_r(&t, &probe);
  return asUtc - probe.tm_gmtoff;
}

// The last conversion each way, per thread: one file's three time stamps are mostly one and
// the same, and each conversion takes two passes through the time-zone rules (read once per
// process by the C library for these calls, so a remembered result never goes stale).
struct LastConversion {
  // Needed because calendar 0 is a real time (the start of 1970) and could not mark an empty slot.
  bool valid = false;
  std::uint32_t fileTime = 0;  // date in the high half, time in the low half
  time_t calendar = 0;
};
thread_local LastConversion LastToFileTime, LastFromFileTime;

// Copies the raw bits of both structures, so equal pairs give equal numbers: halves 0x1234 and
// 0x5678 make 0x12345678. Unpack is the exact reverse.
std::uint32_t Packed(FDATE date, FTIME time) {
  std::uint16_t d, t;
  std::memcpy(&d, &date, sizeof d);
  std::memcpy(&t, &time, sizeof t);
  return static_cast<std::uint32_t>(d) << 16 | t;
}

void Unpack(std::uint32_t packed, FDATE& date, FTIME& time) {
  const std::uint16_t d = static_cast<std::uint16_t>(packed >> 16), t = static_cast<std::uint16_t>(packed);
  std::memcpy(&date, &d, sizeof d);
  std::memcpy(&time, &t, sizeof t);
}

// The attributes of an entry with host status st and what the table keeps of it.
ULONG AttributesFrom(const Kept& kept, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_DIRECTORY | (kept.attributes ? (*kept.attributes & files::AttributeMask) : 0);
  ULONG a = kept.attributes ? (*kept.attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) : FILE_ARCHIVED;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_READONLY;
  return a;
}

}  // namespace

namespace internal {
void LoadAttributeTable(const std::filesystem::path& root) { Table().load(root); }
void ForgetAttributeTable() { Table().forget(); }
}  // namespace internal

namespace files {

// Seconds are halved, so an odd second is lost: 12:00:05 is stored as 2 and reads back as
// 12:00:04.
void ToFileTime(time_t t, FDATE& date, FTIME& time) {
  if (LastToFileTime.valid && LastToFileTime.calendar == t) {
    Unpack(LastToFileTime.fileTime, date, time);
    return;
  }
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // Times outside the range are clamped. Earlier ones become 1 January 1980, 00:00:00, and later
  // ones 31 December 2107, 23:59:58, the last even second.
  if (year < 1980) {
    tm = {};
    tm.tm_mday = 1;
    year = 1980;
  } else if (year > 2107) {
    tm = {};
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    year = 2107;
  }
  date.year = static_cast<USHORT>(year - 1980);
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.day = static_cast<USHORT>(tm.tm_mday);
  time.hours = static_cast<USHORT>(tm.tm_hour);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.twosecs = static_cast<USHORT>(tm.tm_sec / 2);
  LastToFileTime = {true, Packed(date, time), t};
}

std::optional<time_t> FromFileTime(FDATE date, FTIME time) {
  // Range checks come before the cache look-up and keep out values that timegm would silently roll
  // over, such as month 13.
  if (date.month < 1 || date.month > 12 || date.day < 1 || time.hours > 23 || time.minutes > 59 || time.twosecs > 29)
    return std::nullopt;
  const std::uint32_t packed = Packed(date, time);
  if (LastFromFileTime.valid && LastFromFileTime.fileTime == packed) return LastFromFileTime.calendar;
  struct tm tm {};
  tm.tm_year = date.year + 80;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hours;
  tm.tm_min = time.minutes;
  tm.tm_sec = time.twosecs * 2;
  const time_t calendar = LocalCalendarTime(tm);
  LastFromFileTime = {true, packed, calendar};
  return calendar;
}

bool StatusOf(const ResolvedPath& path, struct stat& st) {
  // A status taken while resolving is used as it stands, so a ResolvedPath kept across a change
  // still reports the earlier state.
  if (path.haveStatus) {
    st = path.status;
    return true;
  }
  return ::stat(path.host.c_str(), &st) == 0;
}

ULONG AttributesOf(const ResolvedPath& path, const struct stat& st) {
  return AttributesFrom(Table().get(KeyOf(path)), st);
}

bool IsReadOnly(const ResolvedPath& path, const struct stat& st) {
  return (AttributesOf(path, st) & FILE_READONLY) != 0;
}

APIRET QueryStatus(const ResolvedPath& path, FILESTATUS3& out) {
  struct stat st {};
  if (!StatusOf(path, st)) return ERROR_FILE_NOT_FOUND;
  out = FILESTATUS3{};
  Kept kept = Table().get(KeyOf(path));
  ToFileTime(kept.created ? *kept.created : st.st_mtime, out.fdateCreation, out.ftimeCreation);
  ToFileTime(st.st_atime, out.fdateLastAccess, out.ftimeLastAccess);
  ToFileTime(st.st_mtime, out.fdateLastWrite, out.ftimeLastWrite);
  if (!S_ISDIR(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    out.cbFile = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(size);
    uint64_t alloc = (size + 511) / 512 * 512;
    out.cbFileAlloc = alloc > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(alloc);
  }
  out.attrFile = AttributesFrom(kept, st);
  return NO_ERROR;
}

APIRET SetAttributes(const ResolvedPath& path, ULONG attributes) {
  internal::NoteSystemChanged();
  struct stat st {};
  if (!StatusOf(path, st)) return ERROR_FILE_NOT_FOUND;
  attributes &= AttributeMask;
  if (S_ISDIR(st.st_mode)) {
    const bool saved = Table().update(KeyOf(path), [&](Kept& k) {
      if (attributes) k.attributes = attributes;
      else k.attributes.reset();
    });
    return saved ? NO_ERROR : ERROR_DISK_FULL;
  }
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & FILE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (wanted != mode) {
    if (APIRET rc = CountWrite("chmod", path.os2Path)) return rc;
    if (::chmod(path.host.c_str(), wanted) != 0) return ERROR_ACCESS_DENIED;
  }
  ULONG kept = attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
  const bool saved = Table().update(KeyOf(path), [&](Kept& k) {
    if (kept == FILE_ARCHIVED) k.attributes.reset();
    else k.attributes = kept;
  });
  return saved ? NO_ERROR : ERROR_DISK_FULL;
}

APIRET SetTimes(const ResolvedPath& path, const FILESTATUS3& in) {
  internal::NoteSystemChanged();
  struct stat st {};
  if (!StatusOf(path, st)) return ERROR_FILE_NOT_FOUND;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  std::optional<time_t> access, write, creation;
  if (!FileTimeIsZero(in.fdateLastAccess, in.ftimeLastAccess)) {
    access = FromFileTime(in.fdateLastAccess, in.ftimeLastAccess);
    if (!access) return ERROR_INVALID_PARAMETER;
    times[0] = {*access, 0};
  }
  if (!FileTimeIsZero(in.fdateLastWrite, in.ftimeLastWrite)) {
    write = FromFileTime(in.fdateLastWrite, in.ftimeLastWrite);
    if (!write) return ERROR_INVALID_PARAMETER;
    times[1] = {*write, 0};
  }
  if (!FileTimeIsZero(in.fdateCreation, in.ftimeCreation)) {
    creation = FromFileTime(in.fdateCreation, in.ftimeCreation);
    if (!creation) return ERROR_INVALID_PARAMETER;
  }
  if (access || write) {
    if (APIRET rc = CountWrite("times", path.os2Path)) return rc;
    if (::utimensat(AT_FDCWD, path.host.c_str(), times, 0) != 0) return ERROR_ACCESS_DENIED;
  }
  time_t lastWrite = write ? *write : st.st_mtime;
  const bool saved = Table().update(KeyOf(path), [&](Kept& k) {
    if (creation) {
      if (*creation == lastWrite) k.created.reset();
      else k.created = creation;
    } else if (write && !k.created) {
      // The creation time followed the old last-write time; keep it where it was.
      if (st.st_mtime != lastWrite) k.created = st.st_mtime;
    }
  });
  return saved ? NO_ERROR : ERROR_DISK_FULL;
}

void NoteCreated(const ResolvedPath& path, ULONG attributes) {
  attributes &= AttributeMask;
  ULONG kept = (attributes & (FILE_HIDDEN | FILE_SYSTEM)) | FILE_ARCHIVED;
  Table().update(KeyOf(path), [&](Kept& k) {
    // Starts from nothing, so a creation time left by an earlier file of this name goes too.
    k = Kept{};
    if (kept != FILE_ARCHIVED) k.attributes = kept;
  });
}

void NoteDeleted(const ResolvedPath& path) {
  Table().update(KeyOf(path), [](Kept& k) { k = Kept{}; });
}

void CopyKeptAttributes(const ResolvedPath& from, const ResolvedPath& to) {
  // Read before update() starts, because get() inside the change would lock the mutex twice. An
  // empty source also clears whatever the target had.
  Kept source = Table().get(KeyOf(from));
  Table().update(KeyOf(to), [&](Kept& k) { k = source; });
}

}  // namespace files
}  // namespace os2::emu
