// CMD.EXE as far as the installer's sessions need it: one command per session, and that
// command a REXX command file. The file runs under the host's REXX interpreter inside the
// sandbox of sandbox.h (on the host itself only where the sandbox cannot run and system.ini
// allows it), started with an argument vector (no host shell sees the command line) in the
// host directory of the session's current directory, its output on the session's screen.
#include "os2/sessions/command_processor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "os2/sessions/host.h"
#include "os2/sessions/sandbox.h"
#include "os2/sessions/spawn.h"

namespace os2::sessions {
namespace {

constexpr USHORT CommandFailed = 1;

void Show(int screenFd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(screenFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ShowNotRecognized(int screenFd, const std::string& name) {
  Show(screenFd, "SYS1041: The name " + name +
                     " is not recognized as an internal or external command, operable program or"
                     " batch file.\r\n");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string UpperExtension(const std::string& name) {
  std::size_t slash = name.find_last_of("\\/:");
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

bool FileExists(const std::string& hostPath) { return !hostPath.empty() && access(hostPath.c_str(), F_OK) == 0; }

// A REXX command file begins with a comment in its first two columns.
bool StartsWithRexxComment(const std::string& hostPath) {
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (f == nullptr) return false;
  char head[2] = {0, 0};
  std::size_t n = std::fread(head, 1, 2, f);
  std::fclose(f);
  return n == 2 && head[0] == '/' && head[1] == '*';
}

USHORT ResultOf(int status) {
  if (WIFEXITED(status)) return static_cast<USHORT>(WEXITSTATUS(status));
  return CommandFailed;
}

void ShowSandboxMissing(int screenFd, const std::string& command, const std::string& problem) {
  Show(screenFd, command +
                     " was not run: REXX command files run only inside a sandbox made with"
                     " bubblewrap, which cannot run here (" +
                     problem +
                     "). To run them on the"
                     " host with all the user's rights, set host_rexx=1 in the [sessions]"
                     " section of system.ini.\r\n");
}

USHORT RunRexx(const SessionSetup& setup, const std::string& command, const std::string& script,
               const std::string& arguments) {
  std::string interpreter = RexxInterpreter();
  if (interpreter.empty()) {
    Show(setup.screenFd, "The REXX interpreter is not installed on this system.\r\n");
    return CommandFailed;
  }
  std::optional<std::string> hostDirectory = HostPathOf(setup.os2Directory);
  std::vector<std::string> args{interpreter, script};
  if (!arguments.empty()) args.push_back(arguments);  // REXX gets the whole text as one string

  const Sandbox& sandbox = InterpreterSandbox(interpreter);
  std::optional<std::string> spawnDirectory = hostDirectory;
  if (!sandbox.program.empty()) {
    args = SandboxedCommand(sandbox, args, DriveDirectories(), hostDirectory);
    spawnDirectory.reset();  // bwrap enters it inside the sandbox
  } else if (!HostRexxAllowed()) {
    ShowSandboxMissing(setup.screenFd, command, sandbox.problem);
    return CommandFailed;
  }
  Spawned run = SpawnAndWait(args, setup.environment, setup.screenFd, spawnDirectory);
  if (!run.started) {
    Show(setup.screenFd,
         "The REXX interpreter could not be started: " + std::string(strerror(run.startError)) + "\r\n");
    return CommandFailed;
  }
  return ResultOf(run.status);
}

}  // namespace

CommandLine ParseCommandLine(const std::string& inputs) {
  CommandLine line;
  std::size_t i = 0;
  while (i < inputs.size() && IsBlank(inputs[i])) ++i;
  if (i + 1 < inputs.size() && inputs[i] == '/') {
    char s = static_cast<char>(std::toupper(static_cast<unsigned char>(inputs[i + 1])));
    if (s == 'C' || s == 'K') {
      line.mode = s;
      i += 2;
      while (i < inputs.size() && IsBlank(inputs[i])) ++i;
    }
  }
  if (i < inputs.size() && inputs[i] == '"') {
    std::size_t end = inputs.find('"', i + 1);
    if (end == std::string::npos) end = inputs.size();
    line.command = inputs.substr(i + 1, end - i - 1);
    i = end < inputs.size() ? end + 1 : end;
  } else {
    std::size_t start = i;
    while (i < inputs.size() && !IsBlank(inputs[i])) ++i;
    line.command = inputs.substr(start, i - start);
  }
  while (i < inputs.size() && IsBlank(inputs[i])) ++i;
  line.arguments = inputs.substr(i);
  return line;
}

std::string RexxInterpreter() {
  for (const char* candidate : {"/usr/bin/regina", "/usr/bin/rexx"})
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

USHORT RunCommandProcessor(const SessionSetup& setup) {
  CommandLine line = ParseCommandLine(setup.inputs);
  // Without /C or /K the processor would read commands from the session's keyboard, and an
  // invisible session has none: it ends at once.
  if (line.mode == 0 || line.command.empty()) return 0;

  std::string name = line.command;
  std::string ext = UpperExtension(name);
  std::optional<std::string> host = HostPathOf(name);
  if (ext.empty()) {
    host = HostPathOf(name + ".CMD");
    ext = ".CMD";
  }
  if (!host || !FileExists(*host)) {
    ShowNotRecognized(setup.screenFd, line.command);
    return CommandFailed;
  }
  if (ext != ".CMD" || !StartsWithRexxComment(*host)) {
    Show(setup.screenFd, line.command +
                             " cannot be run here: this command processor runs REXX command files"
                             " only.\r\n");
    return CommandFailed;
  }
  return RunRexx(setup, line.command, *host, line.arguments);
}

}  // namespace os2::sessions
