// The package appended to the installer's executable: the header behind the program image and,
// for each package, a marker followed by its archive. Both are found by scanning the executable
// from its first byte for a fixed text; the program keeps those texts only in encoded form so
// that the scan never finds its own copy of them.
#pragma once

#include <cstdint>

#include "core/installer_state.h"  // FilesInPackage, FilesDone

inline constexpr int MaxPackages = 20;

// Limits of the appended format.
inline constexpr int HeaderTextLimit = 32384;  // header text, '~' included, after the magic
inline constexpr int MarkerCountLimit = 100;   // "files-size~" after a marker
// Room of the installation root (header field 3). A root is normally a drive root such as
// "C:\", but the install thread can create a multi-level root ("D:\A\B"), so it gets the room
// of the other paths.
inline constexpr int InstallRootLimit = 399;

// The magic texts in their stored form: every byte as two capital letters, 'A' + high nibble
// and 'A' + low nibble.
inline constexpr const char HeaderMagicStored[] = "FEEBFCFGEFEOCNEIEFEBEEEFFC";  // TARVEN-HEADER
inline constexpr const char MarkerMagicStored[] = "FEEBFCFGEFEOCNEBEDEF";        // TARVEN-ACE

struct PackageEntry {
  char* Name;  // header field 14 + index
};

// The parsed header. Every text is a separately allocated copy, kept for the whole run. Fields
// that a header does not carry are empty texts after a successful load; before it all texts
// are null (Caption null means "no caption yet").
struct SelfinstallerHeaderRecord {
  char* Title;                // 0: product title, install log section name
  char* HeaderVersion;        // 1: install log version line
  char* Caption;              // 2: title of pages, message boxes, question dialog
  char* InstallRoot;          // 3: installation root, copied into %INSTALLPATH%
  char* Folders;              // 4: 5 items per entry
  char* Programs;             // 5: 6 items per entry
  char* Shadows;              // 6: 4 items per entry
  char* Objects;              // 7: 5 items per entry
  char* ConfigSettings;       // 8: 3 items per entry
  char* ConfigListAdditions;  // 9: 2 items per entry
  char* ConfigLines;          // 10: 1 item per entry
  int SidePictureWidth;       // 11
  int SidePictureHeight;      // 12
  int PackageCount;           // 13: 0 to MaxPackages
  int PackageNameCount;       // how many names (fields 14 and on) the header carried
  PackageEntry Packages[MaxPackages];
};

extern SelfinstallerHeaderRecord SelfinstallerHeader;

// 1 = install package i (the wizard selects package 1).
extern int PackageSelected[MaxPackages];

// Reads the header text behind the magic. Returns 1 when it was read up to its '~', 0 when it
// is incomplete or outside the format (no '~' within HeaderTextLimit bytes, more than
// MaxPackages names, a package count outside 0..MaxPackages). A missing magic is reported and
// ends the process with exit code 2.
int LoadPackageHeader();

// Finds the marker of package `index`, sets FilesInPackage, FilesDone and ArchiveWindow, and
// leaves OwnExecutable at the archive's first byte; returns 1. A missing marker, or one whose
// count text has no '~' within MarkerCountLimit bytes, is reported and ends the process with
// exit code 2 (also on the install thread).
int LocatePackage(int index);

// Where package `index`'s archive lies, found as LocatePackage finds it but without reporting or
// ending the process, and without changing the shared fields: for the tools that read an
// installer. Returns 1 with *place filled, 0 when the marker is missing or its count text has no
// '~' within MarkerCountLimit bytes. Moves the file position of OwnExecutable.
struct PackagePlace {
  long markerOffset;      // of the marker's first byte
  int files;              // the announced file blocks
  uint32_t archiveStart;  // file offset of the archive's first byte
  uint32_t archiveSize;
};
int FindPackage(int index, PackagePlace* place);

// Decodes a stored magic text; the caller frees the result with free().
char* DecodeMagic(const char* stored);

// File offset of the first occurrence of text in OwnExecutable, or -1. Moves the file position.
// Texts of up to 256 bytes are found wherever they lie.
long FindInExecutable(const char* text);

// Position of the first occurrence of text starting before n - strlen(text) in the n-byte
// window (a match ending at the window's last byte is left to the next, overlapping window),
// or -1.
long FindInWindow(const char* text, const char* window, long n);
