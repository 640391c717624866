// Basic types and parameter macros shared by every OS/2 service family of the platform layer.
//
// Widths follow the OS/2 32-bit API: ULONG and LONG are 32 bits whatever the host's long is,
// handles are 32-bit numbers, message parameters are pointer-sized so they can carry either a
// pointer or two packed 16-bit values.
#pragma once

#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uint32_t BOOL;
typedef uint32_t BOOL32;
typedef void VOID;

typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef SHORT* PSHORT;
typedef UCHAR* PUCHAR;
typedef BYTE* PBYTE;
typedef CHAR* PCHAR;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;
typedef PVOID* PPVOID;
typedef BOOL* PBOOL;

typedef ULONG APIRET;
typedef ULONG LHANDLE;
typedef ULONG HFILE, *PHFILE;
typedef ULONG HDIR, *PHDIR;
typedef ULONG HMODULE, *PHMODULE;
typedef ULONG HQUEUE, *PHQUEUE;
typedef ULONG HEV;
typedef ULONG PID, *PPID;
typedef ULONG TID, *PTID;
typedef ULONG HAB;
typedef ULONG HMQ;
typedef ULONG HWND, *PHWND;
typedef ULONG HPOINTER;
typedef ULONG HOBJECT;
typedef ULONG ERRORID;

typedef intptr_t (*PFN)(void);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE ((LHANDLE)0)

// Window message parameters and results.
typedef void* MPARAM;
typedef MPARAM* PMPARAM;
typedef void* MRESULT;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMCHAR(c) ((MPARAM)(uintptr_t)(USHORT)(c))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(lo, hi) ((MPARAM)(uintptr_t)((ULONG)(USHORT)(lo) | ((ULONG)(USHORT)(hi) << 16)))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define CHAR1FROMMP(mp) ((UCHAR)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))

#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(lo, hi) ((MRESULT)(uintptr_t)((ULONG)(USHORT)(lo) | ((ULONG)(USHORT)(hi) << 16)))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMR(mr) ((PVOID)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))

// Points and rectangles in pixels, origin at the lower left.
struct POINTL {
  LONG x;
  LONG y;
};
struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};
typedef POINTL* PPOINTL;
typedef RECTL* PRECTL;
