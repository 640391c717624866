// Walking a whole archive with the installer's own reader and decoder, for the tools (acepack,
// the packager's verification) and the tests: every file block is reported with its header and,
// when asked, its decoded bytes and whether they match the file's check value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ace/format.h"

namespace ace {

struct WalkCallbacks {
  // A file block has been read. Return true to receive its bytes. (A solid archive's files are
  // decoded in any case when decoding was asked for, since each depends on the ones before.)
  std::function<bool(const ace::format::AceFileHeader& header, const std::string& name)> file;
  // Decoded bytes of the current file; return false to stop the walk (a write error).
  std::function<bool(const std::uint8_t* bytes, int count)> data;
  // The current file is done; `checkMatches` tells whether its bytes match its check value.
  std::function<void(bool checkMatches)> fileDone;
};

struct WalkSummary {
  bool opened = false;          // a main header was found
  bool complete = false;        // the walk ended exactly at the window's end
  std::uint64_t stoppedAt = 0;  // window offset of the header that ended an incomplete walk
  int files = 0;
  int checkFailures = 0;
  std::uint32_t error = 0;  // the extraction error code at the end
  bool stopped = false;     // a callback asked to stop
  // The main header's volume number: a later volume of a multi-volume archive (not 0) is not
  // walked, its first file continues one of an earlier volume.
  std::uint8_t volume = 0;
};

// Reads the archive in stream[start, start + size). With decode false only the headers are
// read. Messages of the reader and decoder go through ReportError as in the installer.
WalkSummary WalkArchive(std::FILE* stream, std::uint32_t start, std::uint32_t size, bool decode,
                        const WalkCallbacks& callbacks);

// The name stored in a file header: the name-length bytes of the tail, up to a zero byte.
std::string StoredName(const ace::format::AceFileHeader& header, const std::uint8_t* tail, std::uint32_t tailLength);

}  // namespace ace
