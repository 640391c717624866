/*
 * Carries a name stored in an archive to a file or directory below the root, or refuses it. The
 * public methods of SafeTree first split the name with SplitEntryName, then have OpenParent walk
 * down one directory descriptor at a time, and CreateFile and RemoveFile finally act on the last
 * component relative to the descriptor they get. Since no full path is put together again, a level
 * swapped for a link during the walk is not followed.
 */
#include "tools/acepack/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/emu/names.h"

namespace acepack {

// The loop variable is unsigned so that bytes from 0x80 up pass unchanged; a newline comes out as
// \x0A.
std::string Printable(const std::string& name) {
  std::string shown;
  for (unsigned char c : name) {
    if (c >= 0x20 && c != 0x7F) {
      shown += static_cast<char>(c);
      continue;
    }
    // Room for the backslash, the x, two hex digits and the closing NUL.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

std::vector<std::string> SplitEntryName(const std::string& name, std::string* problem) {
  std::vector<std::string> parts;
  std::string part;
  // An accepted name has at least one component, so callers can take an empty list as refusal.
  auto refuse = [&](const char* why) {
    *problem = "refused entry \"" + Printable(name) + "\": " + why;
    return std::vector<std::string>{};
  };
  if (name.empty()) return refuse("empty name");
  if (name[0] == '\\' || name[0] == '/') return refuse("absolute path");
  if (name.find(':') != std::string::npos) return refuse("drive or stream name");
  for (unsigned char c : name)
    if (os2::emu::ForbiddenInName(c)) return refuse("a character OS/2 does not allow in a name");
  // Runs one step past the last character so that the end closes a component like a separator
  // does: "a\b" gives a and b, while "a\" leaves an empty one and is refused.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') {
      part += name[i];
      continue;
    }
    if (part.empty()) return refuse("empty path component");
    if (part == "." || part == "..") return refuse("relative component leaves its place");
    parts.push_back(part);
    part.clear();
  }
  return parts;
}

int SafeTree::OpenParent(const std::vector<std::string>& parts, std::size_t levels, std::string* problem) {
  int dir = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) {
    *problem = "cannot open " + root_ + ": " + std::strerror(errno);
    return -1;
  }
  for (std::size_t i = 0; i < levels; ++i) {
    // EEXIST may also mean a file or a link of that name; the openat below sorts those out.
    if (::mkdirat(dir, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      *problem = "cannot create directory " + parts[i] + ": " + std::strerror(errno);
      ::close(dir);
      return -1;
    }
    int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    ::close(dir);
    if (next < 0) {
      *problem = "not a directory (or a link) in the destination: " + parts[i];
      return -1;
    }
    dir = next;
  }
  return dir;
}

bool SafeTree::MakeDirectory(const std::string& name, std::string* problem) {
  std::vector<std::string> parts = SplitEntryName(name, problem);
  if (parts.empty()) return false;
  // Counting the last component as a level makes OpenParent create the directory itself.
  int dir = OpenParent(parts, parts.size(), problem);
  if (dir < 0) return false;
  ::close(dir);
  return true;
}

bool SafeTree::RemoveFile(const std::string& name) {
  std::string problem;
  std::vector<std::string> parts = SplitEntryName(name, &problem);
  if (parts.empty()) return false;
  // OpenParent creates missing levels here too, so a failed removal can leave new directories
  // behind.
  int dir = OpenParent(parts, parts.size() - 1, &problem);
  if (dir < 0) return false;
  const bool removed = ::unlinkat(dir, parts.back().c_str(), 0) == 0;
  ::close(dir);
  return removed;
}

int SafeTree::CreateFile(const std::string& name, std::string* problem) {
  std::vector<std::string> parts = SplitEntryName(name, problem);
  if (parts.empty()) return -1;
  int dir = OpenParent(parts, parts.size() - 1, problem);
  if (dir < 0) return -1;
  int fd = ::openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  // The message is built before dir is closed, because close may change errno.
  if (fd < 0) *problem = "cannot create " + name + ": " + std::strerror(errno);
  ::close(dir);
  return fd;
}

}  // namespace acepack
