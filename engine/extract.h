// Extracted file output: writes the files of the package located last into the system, with
// the newer-file question, time stamps, install log lines and the wizard's progress message.
//
// A file's "<FileInst>" line is written (and handed to the system) before the file is created,
// so an installer cut off at any moment has named every file it made. A file that exists is
// first copied beside the log (SaveReplacedFile), so that a rollback can put it back; when the
// copy or the line cannot be written the file is left as it was and the installation ends as
// a failed one.
//
// All state is global and unlocked: the install thread (packages) and the wizard's thread
// (single support files) never extract at the same time.
#pragma once

#include <cstddef>

// Set while ExtractSupportFile runs: no "<FileInst>" line is written and the wizard ignores the
// progress messages.
extern int SupportExtraction;

// Set when the user answers All to the newer-file question; never cleared in a run.
extern int OverwriteNewerAll;

// Room of a destination name, terminator included. A name that reaches DestinationNameSize
// characters after the USERDIR replacement is refused with a message (see ExtractPackage).
inline constexpr std::size_t DestinationNameSize = 512;

// Extracts the archive that the package locator found last. name: null for every file, or the
// one file to write (compared without regard to case with the destination name after the
// USERDIR replacement; blocks of other names are passed over without decoding). mode 2
// extracts; any other mode only opens the archive and rewinds it. Returns 0: failures show
// through InstallStatus, ErrorKind and what is on disk.
//
// A destination name of 512 characters or more cannot be held: it is refused with
// "The destination name \"%s...\" is too long: names of 512 characters or more cannot be
// installed." (the name's first 100 characters), which marks the installation aborted like
// every error, and the file is not written. With a name filter such a block simply is not the
// file asked for.
//
// A package whose walk ends before its archive does (a block header cut short or failing its
// check, fewer file blocks than the marker announced) or whose main header is not that of
// volume 0 is damaged: "\nInvalid archive file: installer\n" is shown, which marks the
// installation aborted, unless an earlier message of the walk has done so already.
int ExtractPackage(const char* name, int mode);

// Extracts the file `name` of package 0 into the boot drive's root directory, which then is
// the current drive and directory; an older copy there is deleted first. Returns 0. Its
// messages are shown, but InstallStatus and ErrorKind are left as they were: no installation
// is running while support files are taken out.
int ExtractSupportFile(const char* name);

// Returns every extraction variable (reader, decoder, destination handle, error code) to its
// initial value before a package. OverwriteNewerAll, SupportExtraction, FilesDone, the check
// register and ArchiveFacts stay.
void ResetExtraction();
