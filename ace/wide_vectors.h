// What the codec's 512-bit builds share (the width sort's partitions, the decoder's table fill):
// the wide functions are compiled for a target of their own and chosen at run time, so the
// project's default flags stay those of any x86-64 processor.
#pragma once

// GCC 12's AVX-512 headers give some intrinsics an unused source from a register they leave
// uninitialised on purpose, which, inlined into a function built for a target of its own, warns at
// -O2 and above; the 512-bit functions are compiled between these two marks, without those two
// warnings (nothing in them reads such a source).
#if defined(__GNUC__) && !defined(__clang__)
#define ACE_WIDE_BEGIN                                   \
  _Pragma("GCC diagnostic push")                         \
  _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
  _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define ACE_WIDE_END _Pragma("GCC diagnostic pop")
#else
#define ACE_WIDE_BEGIN
#define ACE_WIDE_END
#endif
