/*
 * Keeps the guard's state and the linker-wrapped exit(), which disarms before it jumps, so a later
 * unguarded exit() ends the process.
 */
#include "fuzz/package/exit_guard.h"

namespace exit_guard {

std::jmp_buf ReturnPoint;
bool Armed = false;
int Code = 0;

}  // namespace exit_guard

extern "C" [[noreturn]] void __real_exit(int code);

extern "C" [[noreturn]] void __wrap_exit(int code) {
  if (exit_guard::Armed) {
    exit_guard::Armed = false;
    exit_guard::Code = code;
    std::longjmp(exit_guard::ReturnPoint, 1);
  }
  __real_exit(code);
}
