// The sandbox that REXX command files run in, made with bubblewrap (bwrap). Inside it the
// command file sees the emulated system's drives, read-write under their host paths so that
// every OS/2 path it is given still names the same file, and the REXX interpreter with the
// shared libraries, extension libraries and message files it loads, read-only; nothing else of
// the host. It has no network, its own process, user, IPC and host-name namespaces, a root that
// cannot be written, a session of its own (no controlling terminal) and no capabilities, and it
// is killed when the process that started it ends. Internal to os2/sessions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os2::sessions {

struct Sandbox {
  std::string program;                // bwrap's host path; empty when the sandbox cannot run
  std::vector<std::string> readOnly;  // host files and folders of the interpreter
  std::string problem;                // why it cannot run, for the session's screen
};

// A sandbox for program: bwrap on the process's PATH, the program's files (with Regina's own
// where it loads Regina), and a trial run of trial (program and its arguments) inside it,
// which must end with code 0.
Sandbox MakeSandbox(const std::string& program, const std::vector<std::string>& trial);

// The sandbox for this REXX interpreter, made once per process.
const Sandbox& InterpreterSandbox(const std::string& interpreter);

// The argument vector that runs command (program first) inside a usable sandbox, with
// writable folders bound read-write and directory, when given, as the current directory.
std::vector<std::string> SandboxedCommand(const Sandbox& sandbox, const std::vector<std::string>& command,
                                          const std::vector<std::string>& writable,
                                          const std::optional<std::string>& directory);

}  // namespace os2::sessions
