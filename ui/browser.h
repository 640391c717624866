// The destination page's browser (page 7, dialog 337): the drive list 368 of drives with room
// for the product, the container 366 of the browse directory's subdirectories, and the entry
// field 367 whose text becomes %USERPATH% when the page is left with Next.
#pragma once

#include <cstddef>

#include "os2/os2def.h"
#include "os2/pmwin.h"

inline constexpr std::size_t BrowsePathSize = 400;  // 399 characters + terminator

// The directory the container shows; "C:\" at program start, kept across page visits.
extern char BrowsePath[BrowsePathSize];

// Drives offered need this many free megabytes.
inline constexpr unsigned long MinimumDriveMegabytes = 15;

// Drive numbers (3 = C to 26 = Z) of the drive list's items, in item order.
inline constexpr int MaxListedDrives = 24;
extern int DriveTable[MaxListedDrives];
extern int DriveTableCount;

// The container record of one subdirectory is the container's own RECORDCORE followed by the
// two fields the detail columns show.
struct DirectoryRecordFields {
  HPOINTER Icon;
  PSZ Name;
};

// Gives the container its Icon and Name columns and its details view with mini icons.
void SetUpDirectoryContainer(HWND container);
// Removes every record and lists the subdirectories of BrowsePath (not ".", hidden or system).
void FillDirectoryContainer(HWND container);

// Reactions of the page, called by WizardDialogProc while CurrentPage is 7.
void DestinationPageCreated(HWND page);
void DestinationDriveChanged(HWND page);                       // CBN_EFCHANGE from 368
void DestinationRecordEntered(HWND page, RECORDCORE* record);  // CN_ENTER from 366
// Next: the entry field's text into %USERPATH%, one trailing backslash removed.
void ReadDestination(HWND page);
