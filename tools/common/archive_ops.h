// Listing, testing and extracting one archive of a file (tools/common/archive_source.h) with the
// installer's own reader and decoder: what `acepack l/t/x` do, and `mksfx list -v` and
// `mksfx extract` for each package. Messages go to stderr in the tool's name; every function
// returns the tool's exit code for that archive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/common/archive_source.h"
#include "tools/common/progress.h"

namespace tools {

// The codec's messages go to stderr in the tool's name.
void SendCodecMessagesToStandardError();

// One line per entry (size, packed size, method, time, attributes, check, name) under a line of
// column titles, and a last line "N entries".
int ListArchive(const ArchiveFile& file, const ArchiveSpan& span);

// Decodes every file; with verbose one line per file ("ok" or "FAILED" and its name).
int TestArchive(const ArchiveFile& file, const ArchiveSpan& span, bool verbose);

struct ExtractTotals {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
};

// Extracts every entry below `destination` (created when missing), inside the folder `folder`
// of it when that is not empty ("Product" puts "USERDIR\a.txt" at destination/Product/USERDIR/
// a.txt). Nothing is written outside destination (tools/acepack/safe_path.h); a file whose
// bytes fail their check is kept and reported. Adds what was written to *totals.
int ExtractArchive(const ArchiveFile& file, const ArchiveSpan& span, const std::string& destination,
                   const std::string& folder, ProgressLine& progress, ExtractTotals* totals);

// The whole file: a plain archive into destination itself; an installer's packages each into
// the folder of its name (destination/Support/..., destination/Product/...; a package without a
// name into "package<N>"), or, with `package` >= 0, only that package, into destination itself.
// Two packages whose names differ only in case are refused: they would share one folder.
int ExtractFile(const ArchiveFile& file, int package, const std::string& destination, ProgressLine& progress,
                ExtractTotals* totals);

// The summary of an extraction: "extracted INSTALL.EXE: 2 packages, 42 files, 12.3 MB into DIR"
// (without the packages for a plain archive).
std::string DescribeExtraction(const ArchiveFile& file, int package, const ExtractTotals& totals,
                               const std::string& destination);

// The whole file: a plain archive's table; for an installer each package's line
// ("package 1 Product: 3 file blocks, 170 bytes at offset 2310") and its table.
int ListFile(const ArchiveFile& file);

// Every archive of the file.
int TestFile(const ArchiveFile& file, bool verbose);

}  // namespace tools
