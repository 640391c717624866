// The C run-time functions taking OS/2 paths.
#include "os2/crt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "os2/files/attributes.h"
#include "os2/files/open_files.h"

using namespace os2::emu;

namespace {

// ---- streams ------------------------------------------------------------------------------------

struct Stream {
  // Owned by the stream from WrapDescriptor on; StreamClose closes it.
  int fd = -1;
  bool text = false;
  bool atEnd = false;        // Ctrl-Z met in text mode
  bool havePending = false;  // a byte read ahead after a CR in text mode
  char pending = 0;
  // Where the next read or write starts and where the descriptor stands, when known (a
  // seekable file not opened for appending): the stream library asks for the position before
  // and after every seek, and the archive reader seeks before every block header, so asking
  // the host each time cost several calls per extracted file. A seek only moves `position`;
  // the descriptor follows before the next transfer.
  off64_t position = -1;
  off64_t descriptorAt = -1;
};

// A position of -1 means unknown. WrapDescriptor sets both offsets together or neither, so testing
// one is enough.
bool Tracked(const Stream* s) { return s->position >= 0; }

// Brings the descriptor to the stream's position before a transfer.
bool Settle(Stream* s) {
  if (!Tracked(s) || s->descriptorAt == s->position) return true;
  // On failure descriptorAt keeps its old value, so the next transfer tries the seek again.
  if (::lseek64(s->fd, s->position, SEEK_SET) < 0) return false;
  s->descriptorAt = s->position;
  return true;
}

// Both offsets move by the same amount, so they stay equal after a transfer and the next Settle
// costs no host call. A failed or empty transfer moves neither.
void Advance(Stream* s, ssize_t n) {
  if (!Tracked(s) || n <= 0) return;
  s->position += n;
  s->descriptorAt += n;
}

// Every open stream's state, so that a stream still open at exit (the program's own executable is
// never closed) stays reachable for the leak check; glibc's FILE does not keep its cookie in a
// form the check can follow. Never destroyed, since streams outlive static destruction.
std::mutex& LiveStreamsMutex = *new std::mutex;
std::unordered_set<Stream*>& LiveStreams = *new std::unordered_set<Stream*>;

Stream* NewStream() {
  Stream* s = new Stream;
  std::lock_guard<std::mutex> lock(LiveStreamsMutex);
  LiveStreams.insert(s);
  return s;
}

void DeleteStream(Stream* s) {
  {
    std::lock_guard<std::mutex> lock(LiveStreamsMutex);
    // Removed from the set before it is freed, so the set holds no dangling pointer.
    LiveStreams.erase(s);
  }
  delete s;
}

// Starts again when a signal interrupts the read before any data arrived. Other errors, and 0 at
// the end of the file, go to the caller.
ssize_t ReadRaw(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t ReadTracked(Stream* s, char* buffer, size_t size) {
  if (!Settle(s)) return -1;
  ssize_t n = ReadRaw(s->fd, buffer, size);
  Advance(s, n);
  return n;
}

// Binary streams pass straight through. Text streams are translated inside the caller's buffer:
// the output index never passes the input index, so no byte is overwritten before it has been
// looked at.
ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (!s->text) return ReadTracked(s, buffer, size);
  if (s->atEnd || size == 0) return 0;
  size_t filled = 0;
  while (filled == 0) {
    size_t raw = 0;
    // The byte read ahead last time comes first and takes one place of the buffer, so one byte
    // fewer is asked of the file.
    if (s->havePending) {
      buffer[raw++] = s->pending;
      s->havePending = false;
    }
    ssize_t n = ReadTracked(s, buffer + raw, size - raw);
    if (n < 0) return filled ? static_cast<ssize_t>(filled) : -1;
    raw += static_cast<size_t>(n);
    if (raw == 0) return 0;
    // CR LF -> LF; a CR at the end of the chunk needs the next byte to decide.
    size_t out = 0;
    for (size_t i = 0; i < raw; ++i) {
      char c = buffer[i];
      // Ctrl-Z ends the text. The rest of the chunk is dropped, and later reads return 0 until a
      // seek clears atEnd.
      if (c == 0x1A) {
        s->atEnd = true;
        break;
      }
      if (c == '\r') {
        if (i + 1 < raw) {
          // Drops the CR; the next turn of the loop stores the LF. A CR not followed by LF is kept
          // as it is.
          if (buffer[i + 1] == '\n') continue;
        } else {
          // With room for 4 bytes and a file of "abc", CR, LF, the chunk ends on the CR. The extra
          // read finds the LF, and the caller gets "abc" and LF. Any other byte is held in pending
          // for the next call, and the CR is stored.
          char next;
          ssize_t m = ReadTracked(s, &next, 1);
          if (m == 1) {
            if (next == '\n') {
              buffer[out++] = '\n';
              continue;
            }
            s->pending = next;
            s->havePending = true;
          }
        }
      }
      buffer[out++] = c;
    }
    filled = out;
    if (s->atEnd || n == 0) break;
  }
  return static_cast<ssize_t>(filled);
}

// Returns how many bytes went out, which may be fewer than asked; errno then tells why. Advance
// counts just those bytes, so the tracked offsets stay true after a partial write.
ssize_t WriteThrough(Stream* s, const char* data, size_t size) {
  size_t written = 0;
  if (!Settle(s)) return 0;
  APIRET rc = files::Write(s->fd, data, size, written);
  Advance(s, static_cast<ssize_t>(written));
  if (rc != NO_ERROR) errno = files::ErrnoFor(rc);
  return static_cast<ssize_t>(written);
}

ssize_t StreamWrite(void* cookie, const char* data, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (!s->text) {
    ssize_t n = WriteThrough(s, data, size);
    return n == 0 && size ? -1 : n;
  }
  // In text mode every LF goes out as CR LF, so "a", LF, "b" becomes four bytes.
  std::string translated;
  translated.reserve(size + size / 16 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') translated += '\r';
    translated += data[i];
  }
  ssize_t n = WriteThrough(s, translated.data(), translated.size());
  // The stream library counts its own bytes, not the translated ones, so full success reports
  // size.
  if (static_cast<size_t>(n) == translated.size()) return static_cast<ssize_t>(size);
  // Count the caller's bytes that made it out whole.
  size_t consumed = 0, produced = 0;
  while (consumed < size) {
    // An LF counts only when both of its bytes went out. If 3 of the 4 bytes for "a", LF, "b" were
    // written, 2 of the caller's bytes are reported.
    size_t need = data[consumed] == '\n' ? 2 : 1;
    if (produced + need > static_cast<size_t>(n)) break;
    produced += need;
    ++consumed;
  }
  return consumed == 0 ? -1 : static_cast<ssize_t>(consumed);
}

int StreamSeek(void* cookie, off64_t* position, int whence) {
  Stream* s = static_cast<Stream*>(cookie);
  off64_t offset = *position;
  // With the file at offset 10 and one byte pending, the reader has really consumed 9, so a
  // relative seek of 0 must answer 9.
  if (whence == SEEK_CUR && s->havePending) offset -= 1;  // the read-ahead byte is still to come
  off64_t result;
  // For a tracked stream this is arithmetic only; Settle moves the descriptor later. SEEK_END
  // depends on the file's size, so it has to ask the host.
  if (Tracked(s) && whence != SEEK_END) {
    result = whence == SEEK_SET ? offset : s->position + offset;
    if (result < 0) {
      errno = EINVAL;
      return -1;
    }
    s->position = result;
  } else {
    result = ::lseek64(s->fd, offset, whence);
    if (result < 0) return -1;
    // The host call has moved the descriptor itself, so both offsets take the new place.
    if (Tracked(s)) s->position = s->descriptorAt = result;
  }
  // The pending byte will be read from the file again, so keeping it would deliver it twice. A
  // failed seek returns earlier and leaves this state untouched.
  s->havePending = false;
  s->atEnd = false;
  *position = result;
  return 0;
}

int StreamClose(void* cookie) {
  Stream* s = static_cast<Stream*>(cookie);
  APIRET rc = files::Close(s->fd);
  // The state is freed whether or not the close succeeded, because the library does not use the
  // cookie again after this call.
  DeleteStream(s);
  if (rc != NO_ERROR) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

// Takes over fd in every case: if no FILE can be made, the descriptor is closed and the state
// freed here, so callers have nothing to clean up.
FILE* WrapDescriptor(int fd, bool text, const char* cookieMode) {
  Stream* s = NewStream();
  s->fd = fd;
  s->text = text;
  // Appended data lands at the end of the file wherever the descriptor stood, so a tracked offset
  // would be wrong. Such streams ask the host for each seek.
  if (cookieMode[0] != 'a') {
    const off64_t at = ::lseek64(fd, 0, SEEK_CUR);  // fails on what cannot seek
    if (at >= 0) s->position = s->descriptorAt = at;
  }
  cookie_io_functions_t io{StreamRead, StreamWrite, StreamSeek, StreamClose};
  FILE* f = ::fopencookie(s, cookieMode, io);
  if (!f) {
    files::Close(fd);
    DeleteStream(s);
  }
  return f;
}

// ---- the program's own executable ----------------------------------------------------------

const std::string& FirstArgument() {
  static const std::string argument = [] {
    // The kernel separates the arguments in this file with NUL bytes, so reading up to the first
    // one gives the name the program was started with. It is read once; if that fails, the name
    // stays empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
  }();
  return argument;
}

bool IsDrivePath(const char* path) {
  // An empty string fails the letter test, so path[1] is read only when path[0] is a character.
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

// Lets a program open itself by its start name, which is a host path and not an OS/2 one. Returns
// -1 for every other name, and fopen then goes on to the emulated drives.
int OpenOwnExecutable(const char* path) {
  const std::string& first = FirstArgument();
  if (first.empty() || first != path || IsDrivePath(path)) return -1;
  // A name with a slash is usable as a host path. One without was found through the search path,
  // so the kernel's link to the running program is opened instead.
  const char* host = first.find('/') != std::string::npos ? first.c_str() : "/proc/self/exe";
  int fd = ::open(host, O_RDONLY | O_CLOEXEC);
  // This descriptor did not come from files::OpenFile, yet StreamClose will hand it to
  // files::Close like the others.
  if (fd >= 0) files::TrackHostFile(fd);
  return fd;
}

// Sets errno and gives the -1 that the int functions below return on failure.
int Fail(APIRET rc) {
  errno = files::ErrnoFor(rc);
  return -1;
}

}  // namespace

namespace crt {

FILE* fopen(const char* path, const char* mode) {
  if (!path || !mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  char kind = mode[0];
  bool plus = std::strchr(mode, '+') != nullptr;
  bool text = std::strchr(mode, 'b') == nullptr;
  // What each mode asks of the file: r reads an existing one, w replaces or creates, a appends.
  files::OpenSpec spec;
  // "r+" reads and writes but does not create, "w" creates or replaces, and "a" creates or opens
  // what is there.
  spec.read = kind == 'r' || plus;
  spec.write = kind != 'r' || plus;
  spec.append = kind == 'a';
  spec.createIfNew = kind != 'r';
  spec.ifExists = kind == 'w' ? files::OpenSpec::ReplaceIfExists : files::OpenSpec::OpenIfExists;
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    errno = EINVAL;
    return nullptr;
  }
  // The b is not passed on, since the callbacks do the text translation. Without a plus the second
  // character ends the string.
  const char cookieMode[3] = {kind, plus ? '+' : '\0', '\0'};
  // Only plain reading may reach the executable; modes that write go through the emulated drives.
  if (kind == 'r' && !plus) {
    int own = OpenOwnExecutable(path);
    if (own >= 0) return WrapDescriptor(own, text, cookieMode);
  }
  files::Opened out;
  APIRET rc = files::OpenFile(path, spec, out);
  if (rc != NO_ERROR) {
    errno = files::ErrnoFor(rc);
    return nullptr;
  }
  return WrapDescriptor(out.fd, text, cookieMode);
}

int remove(const char* path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  APIRET rc = DosDelete(path);
  return rc ? Fail(rc) : 0;
}

int rmdir(const char* path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  APIRET rc = DosDeleteDir(path);
  return rc ? Fail(rc) : 0;
}

int mkdir(const char* path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  ResolvedPath resolved;
  if (APIRET rc = ResolveOs2Path(path, resolved)) return Fail(rc);
  // Checked here so that an existing name gives EEXIST, whatever error DosCreateDir would report
  // for it.
  if (resolved.exists) {
    errno = EEXIST;
    return -1;
  }
  APIRET rc = DosCreateDir(path, nullptr);
  return rc ? Fail(rc) : 0;
}

int mkdir(const char* path, unsigned) { return mkdir(path); }

int access(const char* path, int mode) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  ResolvedPath resolved;
  if (APIRET rc = ResolveOs2Path(path, resolved)) return Fail(rc);
  if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
  struct ::stat st {};
  if (!files::StatusOf(resolved, st)) return Fail(ERROR_FILE_NOT_FOUND);
  // Bit 2 asks for writing and bit 4 for reading; a mode of 0 only tests that the entry exists.
  // Read faults are applied to files, not directories.
  if ((mode & 2) && files::IsReadOnly(resolved, st)) return Fail(ERROR_ACCESS_DENIED);
  if ((mode & 4) && !resolved.isDirectory && FaultApplies(Fault::Read, resolved.os2Path))
    return Fail(ERROR_ACCESS_DENIED);
  return 0;
}

int stat(const char* path, StatInfo* info) {
  if (!path || !info) return Fail(ERROR_INVALID_PARAMETER);
  ResolvedPath resolved;
  if (APIRET rc = ResolveOs2Path(path, resolved)) return Fail(rc);
  if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
  struct ::stat st {};
  if (!files::StatusOf(resolved, st)) return Fail(ERROR_FILE_NOT_FOUND);
  FILESTATUS3 status{};
  if (APIRET rc = files::QueryStatus(resolved, status)) return Fail(rc);
  *info = StatInfo{};
  bool directory = S_ISDIR(st.st_mode);
  info->mode = (directory ? S_IFDIR | S_IEXEC : S_IFREG) | S_IREAD;
  // Follows the emulated attribute, not the host's mode bits, so a directory marked read-only in
  // the table loses its write bit here too.
  if (!(status.attrFile & FILE_READONLY)) info->mode |= S_IWRITE;
  info->size = directory ? 0 : static_cast<long long>(st.st_size);
  info->mtime = st.st_mtime;
  info->atime = st.st_atime;
  // Taken from the packed creation stamp, so it moves in two-second steps. If the stamp cannot be
  // converted, the last-write time is used.
  auto created = files::FromFileTime(status.fdateCreation, status.ftimeCreation);
  info->ctime = created ? *created : st.st_mtime;
  info->attributes = status.attrFile;
  // Counts from 0 for A:, so C: gives 2.
  info->drive = resolved.drive - 'A';
  return 0;
}

int open(const char* path, int flags, unsigned permission) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  files::OpenSpec spec;
  int accessMode = flags & O_ACCMODE;
  spec.read = accessMode != O_WRONLY;
  spec.write = accessMode != O_RDONLY;
  spec.append = (flags & O_APPEND) != 0;
  spec.createIfNew = (flags & O_CREAT) != 0;
  // O_EXCL counts only together with O_CREAT, and then takes precedence over O_TRUNC.
  if ((flags & O_CREAT) && (flags & O_EXCL)) spec.ifExists = files::OpenSpec::FailIfExists;
  else if (flags & O_TRUNC) spec.ifExists = files::OpenSpec::ReplaceIfExists;
  else spec.ifExists = files::OpenSpec::OpenIfExists;
  spec.newAttributes = (permission & S_IWRITE) ? FILE_NORMAL : FILE_READONLY;
  files::Opened out;
  APIRET rc = files::OpenFile(path, spec, out);
  // This one code covers both a file that exists and one that is missing. The request tells them
  // apart: with FailIfExists the file was there, otherwise it was not.
  if (rc == ERROR_OPEN_FAILED) {
    errno = spec.ifExists == files::OpenSpec::FailIfExists ? EEXIST : ENOENT;
    return -1;
  }
  if (rc) return Fail(rc);
  return out.fd;
}

long write(int fd, const void* data, unsigned long count) {
  // Descriptors the emulation did not open go straight to the host. Neither path translates line
  // ends.
  if (!files::IsTracked(fd)) {
    ssize_t n = ::write(fd, data, count);
    return static_cast<long>(n);
  }
  size_t written = 0;
  APIRET rc = files::Write(fd, data, count, written);
  // When part of the data went out, the count is returned so the caller knows how far it got;
  // errno still carries the reason.
  if (written == 0 && rc != NO_ERROR) return Fail(rc);
  if (rc != NO_ERROR) errno = files::ErrnoFor(rc);
  return static_cast<long>(written);
}

long read(int fd, void* data, unsigned long count) {
  ssize_t n = ReadRaw(fd, static_cast<char*>(data), count);
  return static_cast<long>(n);
}

int close(int fd) {
  APIRET rc = files::Close(fd);
  return rc ? Fail(rc) : 0;
}

time_t mktime(struct tm* tm) {
  if (!tm) return static_cast<time_t>(-1);
  struct tm copy = *tm;
  time_t t = ::mktime(&copy);
  // Accepts the years 1970 to 2037 only. The test uses the normalised copy, so 32 December 2037
  // becomes 1 January 2038 and is refused. The caller's structure is changed on success alone.
  if (t == static_cast<time_t>(-1) || t < 0 || copy.tm_year < 70 || copy.tm_year > 137) return static_cast<time_t>(-1);
  *tm = copy;
  return t;
}

int signal(int number, void (*handler)(int)) {
  // With no flags set, the handler stays installed after the first signal and interrupted system
  // calls are not restarted, which is why ReadRaw loops on EINTR. Returns 0 or -1, not the
  // previous handler.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return sigaction(number, &action, nullptr) == 0 ? 0 : -1;
}

}  // namespace crt
