// Writing ACE 1.0 archives: what the packager and the test fixtures use.
//
// An archive is written from a list of entries (files and directories) in one go: the main
// header (signature, version needed 10, creator 12, host OS/2, volume 0, creation time), then per
// entry a file header and its data area, compressed with method 1 or stored (method 0) where
// compression does not pay. Solid archives let every file refer back into the files before it;
// the decoder must then see every file in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace ace {

inline constexpr int FastestLevel = 1;
inline constexpr int DefaultLevel = 3;
inline constexpr int BestLevel = 5;

struct ArchiveEntry {
  std::string name;                 // relative path, components separated by backslashes
  std::vector<std::uint8_t> bytes;  // the contents, unless hostPath names a file to read
  std::string hostPath;
  std::uint32_t attributes = 0x20;  // 0x10 marks a directory (no contents)
  std::uint32_t dosTime = 0;        // DOS date (high 16 bits) and time (low 16 bits)
};

struct ArchiveOptions {
  bool solid = false;
  bool store = false;         // method 0 for every file
  int level = DefaultLevel;   // 1 fastest .. 5 smallest
  std::uint32_t created = 0;  // DOS date and time of the main header; 0 takes
                              // SOURCE_DATE_EPOCH, or the clock without it
};

// Longest name a file header can carry so that a reader still sees all of it.
inline constexpr std::size_t MaxEntryName = 2008;

// Appends the archive of `entries` to `out`. On failure returns false and says why in *error
// (an unreadable host file, a name too long, a file of 2 GiB or more).
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  std::vector<std::uint8_t>& out, std::string* error);
// The same, written to a stream at its current position.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, std::FILE* out,
                  std::string* error);

// Every file and directory below hostDir, parents before their contents, names relative and
// backslash-separated, attributes and times taken from the files (contents are read when the
// archive is written).
bool CollectEntries(const std::string& hostDir, std::vector<ArchiveEntry>& entries, std::string* error);

// Local time as DOS date and time, clamped to the years 1980 to 2107.
std::uint32_t DosDateTime(std::time_t t);

// The method-1 data area of `size` bytes on their own (a non-solid file), for fixtures.
std::vector<std::uint8_t> CompressData(const std::uint8_t* data, std::size_t size, int level);

}  // namespace ace
