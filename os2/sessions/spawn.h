// Starting a host program for a session and waiting for its end. Internal to os2/sessions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os2::sessions {

struct Spawned {
  bool started = false;
  int startError = 0;  // errno of a start that failed
  int status = 0;      // the wait status of a started program
};

// Runs argv[0] (a host path) with argv and exactly the environment env (NAME=value entries),
// standard input from /dev/null, standard output and error to outFd, in directory when one is
// given; no host shell sees the arguments. Returns once the program has ended.
Spawned SpawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                     const std::optional<std::string>& directory = std::nullopt);

}  // namespace os2::sessions
