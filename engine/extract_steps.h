// The steps of the extraction, for ExtractPackage and for tests that drive one step at a time.
// Internal to ace/output and its tests.
#pragma once

#include <cstdint>

// Walks the file blocks of the opened archive (see ExtractPackage).
void ExtractFiles(const char* name);

// Settles an existing entry (asks, keeps its old content, removes it), creates parent
// directories, logs the file and creates it; returns the open low-level file, or -1 (directory
// entries always give -1).
int CreateDestinationFile(const char* path, std::uint32_t attributes);

// Creates every missing directory level in front of path's last backslash, outermost first.
void CreateParentDirectories(const char* path);

// Deletes a file or empty directory, releasing a module the system holds open if need be.
// Returns 0, or 1 after showing why it failed.
int RemoveExisting(const char* path);

// Decodes the current file into fd, then compares the file check.
void WriteFileData(int fd);
// Decodes the current file without writing it (the dictionary of a solid archive must see it).
void SkipFileData();

// Gives path the archived date and time as creation, last-access and last-write time.
void StampFileTimes(const char* path);

// The last destination name formed (the header's name after the USERDIR replacement).
const char* CurrentDestinationName();
