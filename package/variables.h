// The sixteen %NAME% installer variables and the text replacement built on them.
//
// Values live in fixed storage for the whole run; the subsystems that set a value write the
// named array directly (bounded copies: the array sizes below include the terminator).
#pragma once

#include <cstddef>

#include "os2/os2def.h"

inline constexpr int InstallVariableCount = 16;
inline constexpr std::size_t PathValueSize = 400;  // 399 characters + terminator
inline constexpr std::size_t WebValueSize = 256;   // 255 characters + terminator
inline constexpr std::size_t ExpandedTextSize = 4096;

struct InstallVariable {
  const char* Name;   // "%INSTALLPATH%", including both percent signs
  const char* Value;  // points at the storage below (or at a constant)
};

// In table order 0 to 15.
extern const InstallVariable InstallVariables[InstallVariableCount];

extern char InstallPath[PathValueSize];  // %INSTALLPATH% (header field 3, boot drive letter)
extern char BootDrive[2];                // %BOOTDRIVE%
extern char WinPath[PathValueSize];      // %WINPATH%
extern char WinJPath[PathValueSize];     // %WINJPATH%
extern char WinTPath[PathValueSize];     // %WINTPATH%
extern char WinHPath[PathValueSize];     // %WINHPATH%
extern char UserPath[PathValueSize];     // %USERPATH%, no trailing backslash
extern char WebVer[WebValueSize];        // %WEB_VER%
extern char WebDate[WebValueSize];       // %WEB_DATE%
extern char WebLocation1[WebValueSize];  // %WEB_LOCATION1%
extern char WebLocation2[WebValueSize];  // %WEB_LOCATION2%
extern char WebLocation3[WebValueSize];  // %WEB_LOCATION3%
extern char WebLocation4[WebValueSize];  // %WEB_LOCATION4%
// %ANYSTRING% (empty), %VERSION% ("7.0.0") and %PRI% ("SVGA") are constants.
extern const char InstallerRelease[];  // "7.0.0", the value of %VERSION%

// Every variable name in text replaced by its value, entries applied in table order. Returns a
// malloc'ed text the caller frees with free(). Expanded texts hold at most 4095 characters;
// a longer result is cut at 4095 characters.
char* ExpandVariables(const char* text);

// Copy of text with every occurrence of name (left to right, no overlap, inserted values not
// searched again) replaced by value. An empty name replaces nothing. Returns a malloc'ed text of
// at most 4095 characters (cut there), the caller frees it with free().
char* ReplaceText(const char* text, const char* name, const char* value);

// Makes the boot drive's root directory (%BOOTDRIVE%:\, upper case) the current drive and
// directory. Returns the result of DosSetCurrentDir.
APIRET ChangeToBootRoot();
