// Reading one ACE archive that lies inside the installer's own executable.
//
// Every read is confined to `ArchiveWindow` (set by the package locator): the reader finds the
// main header by its signature in the window's first 65536 bytes, walks the block headers and
// checks each against its stored check value, and hands a file's packed data to the decoder
// through `ReadPackedData`, which never reads past that file's data area. All state is global:
// one extraction at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ace/check.h"
#include "ace/format.h"
#include "core/archive_window.h"

// Taken from the main header when it is found.
struct ArchiveFactsState {
  bool solid = false;
  bool multiVolume = false;
  std::uint8_t volumeNumber = 0;
  std::uint32_t created = 0;  // DOS date and time
};
extern ArchiveFactsState ArchiveFacts;

// The last header read: common fields, the fixed fields of a main or file header, and the tail
// (authenticity text or name and what follows) as far as the header buffer held it.
struct HeaderRecordState {
  ace::format::AceBlockHeader block;
  ace::format::AceMainHeader main;
  ace::format::AceFileHeader file;
  std::uint8_t tail[ace::format::HeaderBufferSize];
  std::uint32_t tailLength;
};
extern HeaderRecordState HeaderRecord;

// Extraction error codes.
enum ExtractErrorCode : std::uint32_t {
  ExtractOk = 0,
  ExtractMemory = 1,
  ExtractReadError = 6,
  ExtractWriteError = 7,
  ExtractUnsupported = 10,
  ExtractCancelled = 255,
};
extern std::uint32_t ExtractError;

// The four work buffers of one extraction call.
inline constexpr unsigned GeneralBufferSize = 1024;
inline constexpr unsigned PackedBufferWords = 1024;
inline constexpr unsigned OutputBufferSize = 2048;
struct ExtractionBufferSet {
  std::uint8_t* header = nullptr;   // HeaderBufferSize bytes
  std::uint8_t* general = nullptr;  // GeneralBufferSize bytes
  std::uint32_t* packed = nullptr;  // PackedBufferWords words
  std::uint8_t* output = nullptr;   // OutputBufferSize bytes
};
extern ExtractionBufferSet ExtractionBuffers;

// Bytes of the current block's data area not yet consumed; skipped by the next ReadBlockHeader.
extern std::uint32_t DataAreaRemainder;

// Allocates the four buffers (zero-filled). On failure releases what was taken, sets
// ExtractError to ExtractMemory and returns false.
bool AllocateExtractionBuffers();
void ReleaseExtractionBuffers();

// Returns the reader's state (remainder, buffer references, error code) to its initial values;
// leaves ArchiveWindow, ArchiveFacts and the header record alone. Frees nothing.
void ResetReaderState();

enum WindowOrigin { FromWindowStart, FromCurrent };
void WindowRewind();
void WindowSeek(std::int64_t offset, WindowOrigin origin);
// Reads min(count, bytes left in the window); nothing when the position is outside the window.
std::uint32_t WindowRead(void* destination, std::uint32_t count);

// Rewinds, searches the main header; on failure reports "Invalid archive file" and rewinds.
bool OpenArchive();
// Shows "\nInvalid archive file: installer\n": the archive cannot be opened, or its walk
// ended before the archive did.
void ReportInvalidArchive();
bool FindMainHeader();
// True when a complete header was read and its check matches. `report` false (signature
// search) also decodes the fields of a header whose check failed.
bool ReadBlockHeader(bool report);
// Window offset at which the last ReadBlockHeader looked for a header (after skipping the data
// area before it), or -1 when the stream could not say.
std::int64_t LastHeaderOffset();
// True when the last ReadBlockHeader found the window's end where a header would begin: the
// normal end of a walk. A walk that stops at a header cut short (the installer file ends inside
// its archive) or failing its check ends before its archive does.
bool ArchiveEndReached();
// Reads up to `count` bytes of the current data area; returns the count delivered.
std::uint32_t ReadPackedData(void* destination, std::uint32_t count);
