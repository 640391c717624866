// The values of the sixteen %NAME% installer variables and their table, in table order.
//
// Values live in fixed storage for the whole run; the subsystems that set a value write the
// named array directly (bounded copies: the array sizes below include the terminator). The
// expansion of texts (package/variables.h) reads them through InstallVariables.
#pragma once

#include <cstddef>

inline constexpr int InstallVariableCount = 16;
inline constexpr std::size_t PathValueSize = 400;  // 399 characters + terminator
inline constexpr std::size_t WebValueSize = 256;   // 255 characters + terminator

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
