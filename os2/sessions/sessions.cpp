// DosStartSession: every session runs the emulated command processor on a thread of its own,
// which writes the session's end to the termination queue when its command has ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os2/sesmgr.h"
#include "os2/sessions/command_processor.h"
#include "os2/sessions/host.h"
#include "os2/sessions/queues_internal.h"

// Turns a STARTDATA record into a running session. DosStartSession copies the covered fields,
// checks them, draws a session and process number, and gathers directory, environment and screen
// file into a SessionSetup. A detached thread then owns that setup, runs the command processor,
// closes the screen and reports the end to the transcript and, for a child with a termination
// queue, to that queue. The number counters are the state shared between callers and are guarded
// by a mutex.
extern char** environ;

namespace os2::sessions {
namespace {

constexpr std::size_t TextLimit = 32767;  // longest text taken from a STARTDATA field
constexpr std::size_t EnvironmentLimit = 65536;

// Processes of sessions are numbered by the session manager; they are not host processes.
constexpr PID FirstSessionProcess = 1000;

// Both counters advance together under the mutex, so session 1 gets process 1000 and session 3
// gets process 1002. The numbers are unique within this host process.
struct Numbers {
  std::mutex mutex;
  ULONG nextSession = 1;
  PID nextProcess = FirstSessionProcess;
};

Numbers& numbers() {
  // Allocated once and not deleted, so the mutex stays usable for threads that still run while the
  // process exits.
  static Numbers* instance = new Numbers;
  return *instance;
}

// Copies the text, so the session thread does not depend on the caller's buffer. A null pointer
// gives an empty string, and the scan stops at TextLimit even if no terminator was found.
std::string Text(const void* p) {
  if (p == nullptr) return {};
  const char* s = static_cast<const char*>(p);
  return std::string(s, strnlen(s, TextLimit));
}

// The fields of a STARTDATA record that its Length covers; the others count as 0.
struct StartRequest {
  USHORT related = 0;
  std::string program;
  std::string inputs;
  const void* termQ = nullptr;
  const void* environment = nullptr;
  USHORT inheritOpt = 0;
  PSZ objectBuffer = nullptr;
  ULONG objectBuffLen = 0;
};

// Cases run from the longest record to the shortest and fall through, so a full record also picks
// up the fields of the shorter ones. Fields beyond the given Length are not read and keep their
// defaults; a Length that matches no case is refused.
bool TakeFields(const STARTDATA& sd, StartRequest* out) {
  switch (sd.Length) {
    case StartDataLengthFull:
      out->objectBuffer = sd.ObjectBuffer;
      out->objectBuffLen = sd.ObjectBuffLen;
      [[fallthrough]];
    case StartDataLengthThroughInitYSize:
    case StartDataLengthThroughSessionType:
    case StartDataLengthThroughInheritOpt:
      if (sd.Length >= StartDataLengthThroughInheritOpt) {
        out->environment = sd.Environment;
        out->inheritOpt = sd.InheritOpt;
      }
      [[fallthrough]];
    case StartDataLengthThroughTermQ:
      out->related = sd.Related;
      out->program = Text(sd.PgmName);
      out->inputs = Text(sd.PgmInputs);
      out->termQ = sd.TermQ;
      return true;
    default: return false;
  }
}

// Compares the last path component without regard to case or folder: "C:\OS2\cmd.exe" is cut after
// the last backslash and becomes "CMD.EXE", and "c:cmd" becomes "CMD".
bool NamesCommandProcessor(const std::string& program) {
  if (program.empty()) return true;  // no program: the shell's command processor
  std::size_t cut = program.find_last_of("\\:");
  std::string base = cut == std::string::npos ? program : program.substr(cut + 1);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base == "CMD.EXE" || base == "CMD";
}

void NameFailingModule(const StartRequest& req) {
  if (req.objectBuffer == nullptr || req.objectBuffLen == 0) return;
  // snprintf cuts a long name to the buffer's size and still terminates it.
  std::snprintf(req.objectBuffer, req.objectBuffLen, "%s", req.program.c_str());
}

void SetVariable(std::vector<std::string>& env, const std::string& entry) {
  std::size_t eq = entry.find('=');
  if (eq == std::string::npos || eq == 0) return;
  for (std::string& e : env) {
    // The comparison includes the equals sign: for "PATH=X" eq is 4 and five characters are
    // compared, so "PATHEXT=Y" is not replaced. Names are case-sensitive here.
    if (e.compare(0, eq + 1, entry, 0, eq + 1) == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

// The shell's environment (InheritOpt 0) is the system's own, not the starting program's; the
// Environment field adds its "NAME=value\0...\0\0" entries to either.
std::vector<std::string> SessionEnvironment(const StartRequest& req) {
  std::vector<std::string> env;
  if (req.inheritOpt == SSF_INHERTOPT_PARENT) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  } else {
    env = {"PATH=/usr/local/bin:/usr/bin:/bin", "COMSPEC=CMD.EXE", "OS2_SYSTEM=" + SystemRoot()};
  }
  if (req.environment != nullptr) {
    const char* p = static_cast<const char*>(req.environment);
    std::size_t used = 0;
    // The limit is tested before *p is read, so a block without its final empty entry is not
    // followed past EnvironmentLimit. For "A=1\0B=2\0\0", used goes 0, 4, 8 and the empty entry
    // ends the loop.
    while (used < EnvironmentLimit && *p != '\0') {
      std::size_t n = strnlen(p, EnvironmentLimit - used);
      SetVariable(env, std::string(p, n));
      p += n + 1;
      used += n + 1;
    }
  }
  return env;
}

std::string ScreenPath(ULONG idSession) {
  // The process id keeps apart sessions of different processes that share a system root, since
  // each process counts its sessions from 1.
  return SystemRoot() + "/sessions/session-" + std::to_string(getpid()) + "-" + std::to_string(idSession) + ".txt";
}

int OpenScreen(ULONG idSession) {
  std::string dir = SystemRoot() + "/sessions";
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  // O_TRUNC drops the text of an earlier process that had the same id, and O_APPEND puts every
  // write at the current end of the file.
  return open(ScreenPath(idSession).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

// The setup arrives by value, so this thread owns the screen descriptor and must close it. The
// transcript event is recorded before the queue notice, so a reader woken by the notice does not
// get ahead of it.
void RunSession(ULONG idSession, PID process, SessionSetup setup, std::string program, std::string termQueue) {
  USHORT result = RunCommandProcessor(setup);
  close(setup.screenFd);
  RecordSessionEnd(idSession, program, setup.inputs, setup.os2Directory, result);
  if (termQueue.empty()) return;
  auto* notice = static_cast<USHORT*>(AllocateElementMemory(2 * sizeof(USHORT)));
  if (notice == nullptr) return;
  // The notice is two USHORTs, session number first and result code second, four bytes in all.
  notice[0] = static_cast<USHORT>(idSession);
  notice[1] = result;
  // Ownership of the notice passes on here, even if the queue has been closed meanwhile, so it
  // must not be released afterwards.
  WriteToNamedQueue(termQueue, process, 0, 2 * sizeof(USHORT), notice);
}

}  // namespace
}  // namespace os2::sessions

using namespace os2::sessions;

APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid) {
  if (psd == nullptr) return ERROR_INVALID_PARAMETER;
  StartRequest req;
  if (!TakeFields(*psd, &req)) return ERROR_SMG_INVALID_DATA_LENGTH;
  if (req.related != SSF_RELATED_INDEPENDENT && req.related != SSF_RELATED_CHILD) return ERROR_INVALID_PARAMETER;
  bool child = req.related == SSF_RELATED_CHILD;
  if (child && (pidSession == nullptr || ppid == nullptr)) return ERROR_INVALID_PARAMETER;
  if (!NamesCommandProcessor(req.program)) {
    NameFailingModule(req);
    return ERROR_FILE_NOT_FOUND;
  }
  std::string termQueue;
  // A termination queue given for an independent session is ignored. For a child it must already
  // be open in this process, or no session is started.
  if (child && req.termQ != nullptr) {
    termQueue = CanonicalQueueName(static_cast<const char*>(req.termQ));
    if (termQueue.empty() || !QueueExists(termQueue)) return ERROR_QUE_NAME_NOT_EXIST;
  }

  ULONG idSession;
  PID process;
  {
    Numbers& n = numbers();
    std::lock_guard lock(n.mutex);
    idSession = n.nextSession++;
    process = n.nextProcess++;
  }
  SessionSetup setup;
  setup.inputs = req.inputs;
  // Taken on the calling thread, so a later change of directory by the caller does not move the
  // session's starting point.
  setup.os2Directory = CurrentOs2Directory();
  setup.environment = SessionEnvironment(req);
  // Opened before the thread exists, so that a failure can still be returned to the caller.
  setup.screenFd = OpenScreen(idSession);
  if (setup.screenFd < 0) return ERROR_NOT_ENOUGH_MEMORY;

  std::string program = req.program.empty() ? "CMD.EXE" : req.program;
  // Detached: the caller returns at once and learns of the end through the termination queue, if
  // it named one.
  std::thread(RunSession, idSession, process, std::move(setup), std::move(program), std::move(termQueue)).detach();
  if (child) {
    *pidSession = idSession;
    *ppid = process;
  }
  return 0;
}

// Returns the length without the terminator, or 0 when the buffer is null or too small: a path of
// 40 characters needs 41 bytes. The path is computed from the number alone, without checking that
// such a session was started.
ULONG SessionScreenPath(ULONG idSession, char* buffer, ULONG cbBuffer) {
  std::string path = ScreenPath(idSession);
  if (buffer == nullptr || path.size() + 1 > cbBuffer) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<ULONG>(path.size());
}
