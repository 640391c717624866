// Thread start of the C run-time, as the OS/2 compilers offer it.
//
// _beginthread starts `start(arg)` on a new thread and returns its thread id, or -1 when no
// thread could be started. The stack argument is ignored (OS/2 run-times ignore it too).
//
// Stack size: the installer asks for 32768 bytes, enough on OS/2. On Linux the same code runs
// under AddressSanitizer, whose redzones and fake frames multiply stack use, and the C library
// alone needs a good part of 32 KiB for a formatted print; a thread with such a stack overflows
// in the first ReportNotice. So a request below MinimumThreadStack is raised to it.
#pragma once

#include <cstddef>

inline constexpr unsigned MinimumThreadStack = 1024u * 1024u;

int _beginthread(void (*start)(void*), void* stack, unsigned stack_size, void* arg);

// Ends the calling thread started by _beginthread (returning from `start` does the same).
void _endthread(void);
