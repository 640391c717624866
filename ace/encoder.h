// Writing ACE 1.0 archives: what the packager and the test fixtures use.
//
// An archive is written from a list of entries (files and directories) in one go: the main
// header (signature, version needed 10, creator 12, host OS/2, volume 0, creation time), then per
// entry a file header and its data area, compressed with method 1 or stored (method 0) where
// compression does not pay. Solid archives let every file refer back into the files before it;
// the decoder must then see every file in order.
//
// Files are read and encoded in pieces and the archive is written as it is encoded, so memory
// does not grow with the files (a file header is filled in behind its data area, which is why
// the file variants need a file that can be written at any offset). Several encoders can work on
// one archive, or on several at once; the archive is the same byte for byte whatever their number.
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
  std::uint32_t created = 0;  // DOS date and time of the main header; 0 takes the clock
  // Method-1 headers name a 2^20-byte dictionary, as every shipped package does; with this set
  // each names the smallest one covering the distances its file uses.
  bool smallestDictionary = false;
  // Encoders working at once (0: DefaultJobs()). With 1 the archive is encoded in one go on the
  // calling thread.
  int jobs = 1;
  // With several encoders: input bytes per part of the archive (0: 8 MB solid, 2 MB per file).
  // Parts are cut at entry boundaries; the archive does not depend on where.
  std::uint64_t partBytes = 0;
};

// Longest name a file header can carry so that a reader still sees all of it.
inline constexpr std::size_t MaxEntryName = 2008;

// Appends the archive of `entries` to `out`. On failure returns false and says why in *error
// (an unreadable host file, a name too long, a file of 2 GiB or more).
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  std::vector<std::uint8_t>& out, std::string* error);
// The same, written to a stream at its current position, which it leaves behind the archive.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, std::FILE* out,
                  std::string* error);
// The same, written to a file descriptor at its current offset, which it leaves behind the
// archive; whatever followed there is cut off.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, int fd,
                  std::string* error);

// One archive of several written at once.
struct ArchiveJob {
  const std::vector<ArchiveEntry>* entries = nullptr;
  ArchiveOptions options;  // its jobs are WriteArchives' own
  int fd = -1;             // written from its current offset, left behind the archive
  std::string error;       // why it failed
};
// Writes every job's archive, the parts of all of them shared among `jobs` encoders (0:
// DefaultJobs()). False when any failed; each failed job says why.
bool WriteArchives(std::vector<ArchiveJob>& archives, int jobs);

// Encoders at work when none are asked for: one per core, but no more than three. Each holds
// about 10 MB and the parts waiting for their turn up to 16 MB between them, so three keep a
// build under 64 MB whatever the product's size (measured: 61 MB solid, 59 MB per file, on a
// 200 MB product); more go faster only as far as memory is no concern.
inline constexpr int MemoryBoundedJobs = 3;
int DefaultJobs();

// Every file and directory below hostDir, parents before their contents, names relative and
// backslash-separated, attributes and times taken from the files (contents are read when the
// archive is written).
bool CollectEntries(const std::string& hostDir, std::vector<ArchiveEntry>& entries, std::string* error);

// Local time as DOS date and time, clamped to the years 1980 to 2107.
std::uint32_t DosDateTime(std::time_t t);

// The method-1 data area of `size` bytes on their own (a non-solid file), for fixtures.
std::vector<std::uint8_t> CompressData(const std::uint8_t* data, std::size_t size, int level);

}  // namespace ace
