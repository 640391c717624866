/*
 * Runs the reader and decoder over one archive and reports its files through callbacks.
 * WalkArchive resets their shared state, sets the window and allocates the buffers before it opens
 * the archive; WalkFiles then reads block after block and has DecodeFile drain the files that need
 * it. Headers, errors and decoded bytes pass through that shared state, so a callback must not
 * start another walk.
 */
#include "ace/archive_walk.h"

#include <algorithm>
#include <cstring>

#include "ace/decoder.h"
#include "ace/reader.h"

namespace ace {

using namespace ace::format;

namespace {

// Decodes the current file; false when a callback asked to stop.
bool DecodeFile(bool wanted, const WalkCallbacks& callbacks, WalkSummary& summary) {
  while (ExtractError == ExtractOk) {
    int n = DecodeChunk(ExtractionBuffers.output, ChunkCapacity);
    if (n == 0) break;
    if (wanted && callbacks.data && !callbacks.data(ExtractionBuffers.output, n)) {
      summary.stopped = true;
      return false;
    }
  }
  // A decoding error ends the loop and leads here too, so that file is still reported to fileDone
  // before WalkFiles sees the error and ends the walk.
  bool matches = FileCheckRegister == HeaderRecord.file.fileCheck;
  if (!matches) ++summary.checkFailures;
  if (callbacks.fileDone) callbacks.fileDone(matches);
  return true;
}

void WalkFiles(bool decode, const WalkCallbacks& callbacks, WalkSummary& summary) {
  for (;;) {
    if (!ReadBlockHeader(true)) {
      const std::int64_t headerAt = LastHeaderOffset();
      summary.complete = ArchiveEndReached();
      summary.stoppedAt = headerAt < 0 ? 0 : static_cast<std::uint64_t>(headerAt);
      return;
    }
    if (HeaderRecord.block.type != FileBlock) continue;
    ++summary.files;
    const AceFileHeader& header = HeaderRecord.file;
    std::string name = StoredName(header, HeaderRecord.tail, HeaderRecord.tailLength);
    bool wanted = callbacks.file ? callbacks.file(header, name) : false;
    if (!decode) continue;
    // In a solid archive an unwanted file is decoded and checked as well; only its data callback
    // is left out.
    if (!wanted && !ArchiveFacts.solid) continue;
    BeginFileDecoding();
    if (ExtractError != ExtractOk) return;
    if (!DecodeFile(wanted, callbacks, summary) || ExtractError != ExtractOk) return;
  }
}

}  // namespace

std::string StoredName(const AceFileHeader& header, const std::uint8_t* tail, std::uint32_t tailLength) {
  // With a name length of 12 and a tail of 8 bytes, at most 8 are looked at; a zero at index 5
  // then cuts the name to 5 bytes.
  std::uint32_t n = std::min<std::uint32_t>(header.nameLength, tailLength);
  const void* zero = std::memchr(tail, 0, n);
  if (zero) n = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - tail);
  return std::string(reinterpret_cast<const char*>(tail), n);
}

WalkSummary WalkArchive(std::FILE* stream, std::uint32_t start, std::uint32_t size, bool decode,
                        const WalkCallbacks& callbacks) {
  WalkSummary summary;
  ResetReaderState();
  ResetDecoderState();
  ArchiveWindow = {stream, start, size};
  if (AllocateExtractionBuffers() && AllocateDictionary()) {
    summary.opened = OpenArchive();
    summary.volume = ArchiveFacts.volumeNumber;
    if (summary.opened && ArchiveFacts.volumeNumber == 0) WalkFiles(decode, callbacks, summary);
    WindowRewind();
  }
  summary.error = ExtractError;
  ReleaseDictionary();
  ReleaseExtractionBuffers();
  return summary;
}

}  // namespace ace
