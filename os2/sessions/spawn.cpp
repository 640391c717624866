/*
 * Starts one program with posix_spawn and blocks until it ends, giving back either the start error
 * or the wait status. The argument and environment lists are copied because posix_spawn wants
 * pointers to writable characters, and the redirections are queued as file actions that the child
 * carries out before the program runs.
 */
#include "os2/sessions/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

namespace os2::sessions {
namespace {

// The pointers lead into texts, which must outlive them unchanged; the closing null marks the end
// of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Spawned SpawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                     const std::optional<std::string>& directory) {
  Spawned result;
  std::vector<std::string> args = argv, entries = env;
  std::vector<char*> argp = Pointers(args), envp = Pointers(entries);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
  pid_t pid = -1;
  int err = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    result.startError = err;
    return result;
  }
  result.started = true;
  // A signal can interrupt the wait, so EINTR repeats it; another failure gives status -1.
  while (waitpid(pid, &result.status, 0) < 0) {
    if (errno != EINTR) {
      result.status = -1;
      break;
    }
  }
  return result;
}

}  // namespace os2::sessions
