// Lets a fuzz target survive a call of exit() inside the code it runs: the program is linked
// with -Wl,--wrap=exit, and while a guard is armed exit() jumps back to where the guard was
// armed instead of ending the process. Unarmed, exit() ends the process as usual (libFuzzer's
// own exits go through it). Only for code that owns no objects with destructors at its exit.
#pragma once

#include <csetjmp>

namespace exit_guard {

extern std::jmp_buf ReturnPoint;
extern bool Armed;
extern int Code;

}  // namespace exit_guard

// Runs `call` (a statement); evaluates to true when it returned normally, false when it called
// exit() (the code is then in exit_guard::Code).
#define RUN_SURVIVING_EXIT(call)                \
  ([&]() -> bool {                              \
    exit_guard::Armed = true;                   \
    if (setjmp(exit_guard::ReturnPoint) != 0) { \
      exit_guard::Armed = false;                \
      return false;                             \
    }                                           \
    call;                                       \
    exit_guard::Armed = false;                  \
    return true;                                \
  }())
