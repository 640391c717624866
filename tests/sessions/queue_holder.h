// A second process of the emulated system (the queue_holder program) that creates a queue name
// and holds it until its input is closed, for tests of system-wide queue names.
// Needs GWQ_QUEUE_HOLDER, the program's path, as a compile definition.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

extern char** environ;

class QueueHolder {
 public:
  QueueHolder(const std::string& systemRoot, const std::string& name) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = GWQ_QUEUE_HOLDER, root = systemRoot, queue = name;
    char* argv[] = {program.data(), root.data(), queue.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      ADD_FAILURE() << "cannot start " << program;
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~QueueHolder() { Stop(); }
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;

  // The holder's return code of DosCreateQueue, once it has tried.
  std::string Reply() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Its input ends: it closes the queue and exits.
  void Stop() {
    if (pid_ <= 0) return;
    ::close(input_);
    ::close(output_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Stop();
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};
