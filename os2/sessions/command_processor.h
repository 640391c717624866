// The emulated command processor CMD.EXE of a session. Internal to os2/sessions.
#pragma once

#include <string>
#include <vector>

#include "os2/os2def.h"

namespace os2::sessions {

// A command line split as CMD.EXE splits "/C command arguments".
struct CommandLine {
  char mode = 0;          // 'C' or 'K' for a switch, 0 for none
  std::string command;    // the command's name, quotes removed
  std::string arguments;  // the rest after the blanks that end the name, as it stands
};

CommandLine ParseCommandLine(const std::string& inputs);

// What a session needs to run its command processor.
struct SessionSetup {
  std::string inputs;                    // PgmInputs
  std::string os2Directory;              // the current directory the session starts in
  std::vector<std::string> environment;  // NAME=value entries of the session's programs
  int screenFd = -1;                     // the session's screen: everything shown goes here
};

// Runs the command line to its end and returns the command processor's result code.
USHORT RunCommandProcessor(const SessionSetup& setup);

// The REXX interpreter of the host, or empty when none is installed.
std::string RexxInterpreter();

}  // namespace os2::sessions
