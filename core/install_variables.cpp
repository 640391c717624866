/*
 * Defines the storage and starting values of the installer variables and the table that maps each
 * %NAME% to its value. The table holds pointers, so a text written into one of the arrays shows up
 * there with no further step.
 */
#include "core/install_variables.h"

// The root keeps its backslash here, whereas UserPath has none at its end.
char InstallPath[PathValueSize] = "C:\\";
char BootDrive[2] = "C";
char WinPath[PathValueSize] = "C:\\OS2\\MDOS\\WINOS2";
char WinJPath[PathValueSize] = "C:\\OS2\\MDOS\\WINJOS2";
char WinTPath[PathValueSize] = "C:\\OS2\\MDOS\\WINTOS2";
char WinHPath[PathValueSize] = "C:\\OS2\\MDOS\\WINHOS2";
char UserPath[PathValueSize] = "C:\\GWQ";
char WebVer[WebValueSize] = "";
char WebDate[WebValueSize] = "";
char WebLocation1[WebValueSize] = "";
char WebLocation2[WebValueSize] = "";
char WebLocation3[WebValueSize] = "";
char WebLocation4[WebValueSize] = "";
const char InstallerRelease[] = "7.0.0";

// Entries must stay in this order and match InstallVariableCount; a missing one would leave null
// pointers at the end.
const InstallVariable InstallVariables[InstallVariableCount] = {
    {"%INSTALLPATH%", InstallPath},
    {"%BOOTDRIVE%", BootDrive},
    {"%ANYSTRING%", ""},
    {"%WINPATH%", WinPath},
    {"%WINJPATH%", WinJPath},
    {"%WINTPATH%", WinTPath},
    {"%WINHPATH%", WinHPath},
    {"%USERPATH%", UserPath},
    {"%VERSION%", InstallerRelease},
    {"%WEB_VER%", WebVer},
    {"%WEB_DATE%", WebDate},
    {"%WEB_LOCATION1%", WebLocation1},
    {"%WEB_LOCATION2%", WebLocation2},
    {"%WEB_LOCATION3%", WebLocation3},
    {"%WEB_LOCATION4%", WebLocation4},
    {"%PRI%", "SVGA"},
};
