#include "ace/reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ace/report.h"

using namespace ace::format;

ArchiveFactsState ArchiveFacts;
// The main and file fields are kept apart, so decoding a file header leaves the main header's
// fields in place; the tail is shared and overwritten by either.
HeaderRecordState HeaderRecord;
std::uint32_t ExtractError = ExtractOk;
ExtractionBufferSet ExtractionBuffers;
std::uint32_t DataAreaRemainder = 0;

namespace {

std::int64_t HeaderLookedForAt = -1;

// Only the window's first 64 KiB are searched for the main header, 1024 bytes at a time; each
// later window keeps the previous 512 bytes so that a signature across the seam is still seen.
constexpr std::uint32_t SearchLimit = 65536;
// Must stay half of GeneralBufferSize: the memmove in FindMainHeader moves GeneralBufferSize -
// SearchCarry bytes but counts SearchCarry of them as kept.
constexpr unsigned SearchCarry = 512;

// The name shown when the archive cannot be opened: the archive is the installer itself.
constexpr const char* ArchiveDisplayName = "installer";

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Position relative to the window start, or -1 when the stream cannot say.
std::int64_t WindowPosition() {
  long pos = std::ftell(ArchiveWindow.stream);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos) - ArchiveWindow.start;
}

// Reads `count` counted header bytes past the buffered part, continuing the register over
// them. False when the window ends first.
bool ReadHeaderOverflow(std::uint32_t count, AceCheckRegister& check) {
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, GeneralBufferSize);
    if (WindowRead(ExtractionBuffers.general, n) < n) return false;
    check = CheckUpdate(check, ExtractionBuffers.general, n);
    count -= n;
  }
  return true;
}

// A header must hold the fields its kind declares; anything shorter cannot be decoded from the
// header buffer and is rejected like a header with a wrong check.
bool HoldsItsFixedFields(const std::uint8_t* header, std::uint32_t buffered, std::uint16_t size) {
  if (size < 3) return false;
  std::uint8_t type = header[0];
  std::uint16_t flags = Le16(header + 1);
  if ((flags & HasDataArea) && size < 7) return false;
  if (type == MainBlock) return size >= MainFixedSize;
  if (type == FileBlock) {
    if (size < FileFixedSize) return false;
    std::uint16_t nameLength = Le16(header + offsetof(AceFileHeader, nameLength) - HeaderPrefix);
    // The name must end within the buffered bytes, not merely within the declared size, because
    // nothing past the buffer is kept.
    return FileFixedSize + nameLength <= buffered;
  }
  return true;
}

// Joins the two separately read pieces into one struct by plain copying, so Fixed must have the
// file's exact layout and byte order. At least sizeof(Fixed) - HeaderPrefix bytes must be
// buffered, or the tail length wraps around.
template <typename Fixed>
void DecodeFixedFields(Fixed& fixed, const std::uint8_t* prefix, const std::uint8_t* header, std::uint32_t buffered) {
  std::memcpy(&fixed, prefix, HeaderPrefix);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&fixed) + HeaderPrefix, header, sizeof(Fixed) - HeaderPrefix);
  std::uint32_t fixedCounted = sizeof(Fixed) - HeaderPrefix;
  HeaderRecord.tailLength = buffered - fixedCounted;
  std::memcpy(HeaderRecord.tail, header + fixedCounted, HeaderRecord.tailLength);
}

void DecodeHeader(const std::uint8_t* prefix, const std::uint8_t* header, std::uint32_t buffered) {
  AceBlockHeader& block = HeaderRecord.block;
  block.headerCheck = Le16(prefix);
  block.headerSize = Le16(prefix + 2);
  block.type = header[0];
  block.flags = Le16(header + 1);
  block.dataSize = (block.flags & HasDataArea) ? Le32(header + 3) : 0;
  if (block.type == MainBlock) DecodeFixedFields(HeaderRecord.main, prefix, header, buffered);
  else if (block.type == FileBlock) DecodeFixedFields(HeaderRecord.file, prefix, header, buffered);
}

}  // namespace

bool AllocateExtractionBuffers() {
  ExtractionBuffers.header = static_cast<std::uint8_t*>(std::calloc(HeaderBufferSize, 1));
  ExtractionBuffers.general = static_cast<std::uint8_t*>(std::calloc(GeneralBufferSize, 1));
  ExtractionBuffers.packed = static_cast<std::uint32_t*>(std::calloc(PackedBufferWords, sizeof(std::uint32_t)));
  ExtractionBuffers.output = static_cast<std::uint8_t*>(std::calloc(OutputBufferSize, 1));
  if (ExtractionBuffers.header && ExtractionBuffers.general && ExtractionBuffers.packed && ExtractionBuffers.output)
    return true;
  ReleaseExtractionBuffers();
  ExtractError = ExtractMemory;
  return false;
}

void ReleaseExtractionBuffers() {
  std::free(ExtractionBuffers.header);
  std::free(ExtractionBuffers.general);
  std::free(ExtractionBuffers.packed);
  std::free(ExtractionBuffers.output);
  ExtractionBuffers = {};
}

// Belongs before an allocation or after a release, because pointers still held here would be lost.
void ResetReaderState() {
  ExtractionBuffers = {};
  DataAreaRemainder = 0;
  HeaderLookedForAt = -1;
  ExtractError = ExtractOk;
}

void WindowRewind() { std::fseek(ArchiveWindow.stream, ArchiveWindow.start, SEEK_SET); }

void WindowSeek(std::int64_t offset, WindowOrigin origin) {
  if (origin == FromWindowStart)
    std::fseek(ArchiveWindow.stream, static_cast<long>(ArchiveWindow.start + offset), SEEK_SET);
  else std::fseek(ArchiveWindow.stream, static_cast<long>(offset), SEEK_CUR);
}

std::uint32_t WindowRead(void* destination, std::uint32_t count) {
  std::int64_t position = WindowPosition();
  if (position < 0 || static_cast<std::uint64_t>(position) >= ArchiveWindow.size) return 0;
  // With size 1000 and position 990, a request for 1024 bytes is cut to 10.
  std::uint64_t left = ArchiveWindow.size - static_cast<std::uint64_t>(position);
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  return static_cast<std::uint32_t>(std::fread(destination, 1, n, ArchiveWindow.stream));
}

bool ReadBlockHeader(bool report) {
  // Where the data area was read to its end (every small file's), the stream already stands at
  // the next header. A seek there anyway would cost the stream its buffer, and every header a
  // seek and a fresh read of the file; the only other thing such a seek does, clearing the end
  // of file, is left to it.
  if (DataAreaRemainder != 0 || std::feof(ArchiveWindow.stream)) WindowSeek(DataAreaRemainder, FromCurrent);
  DataAreaRemainder = 0;
  HeaderLookedForAt = WindowPosition();

  std::uint8_t prefix[HeaderPrefix];
  if (WindowRead(prefix, HeaderPrefix) < HeaderPrefix) return false;
  std::uint16_t storedCheck = Le16(prefix);
  std::uint16_t size = Le16(prefix + 2);

  std::uint8_t* header = ExtractionBuffers.header;
  std::uint32_t buffered = std::min<std::uint32_t>(size, HeaderBufferSize);
  if (WindowRead(header, buffered) < buffered) return false;
  AceCheckRegister check = CheckUpdate(CheckStart, header, buffered);
  if (!ReadHeaderOverflow(size - buffered, check)) return false;
  if (!HoldsItsFixedFields(header, buffered, size)) return false;

  std::uint16_t flags = Le16(header + 1);
  DataAreaRemainder = (flags & HasDataArea) ? Le32(header + 3) : 0;
  bool ok = storedCheck == (check & 0xFFFF);
  if (ok || !report) DecodeHeader(prefix, header, buffered);
  return ok;
}

// Offsets are counted from zero, so the stream must stand at the window start on entry.
bool FindMainHeader() {
  std::uint8_t* buffer = ExtractionBuffers.general;
  std::memset(buffer, 0, GeneralBufferSize);
  std::uint32_t kept = 0;
  std::uint32_t total = 0;
  while (total < SearchLimit) {
    std::int64_t position = WindowPosition();
    if (position < 0 || position >= static_cast<std::int64_t>(ArchiveWindow.size)) break;
    std::uint32_t before = total;
    std::uint32_t got = WindowRead(buffer + kept, GeneralBufferSize - kept);
    if (got == 0) break;  // the file is shorter than the window claims
    total += got;
    for (unsigned i = 0; i + sizeof AceSignature <= GeneralBufferSize; ++i) {
      if (std::memcmp(buffer + i, AceSignature, sizeof AceSignature) != 0) continue;
      // The buffer begins at window offset before - kept, and the header one signature length
      // ahead of its signature. In the second pass, with before 1024 and kept 512, a hit at i =
      // 600 lies at offset 1112.
      std::int64_t candidate = std::int64_t{before} + i - kept - sizeof AceSignature;
      if (candidate < 0) continue;  // a header cannot begin before the window
      WindowSeek(candidate, FromWindowStart);
      // A rejected candidate may have left a remainder, which ReadBlockHeader would skip before
      // reading.
      DataAreaRemainder = 0;
      // ReadBlockHeader overwrites the general buffer only for headers longer than the header
      // buffer; keep the search's bytes safe from that.
      std::uint8_t saved[GeneralBufferSize];
      std::memcpy(saved, buffer, GeneralBufferSize);
      bool found = ReadBlockHeader(false);
      std::memcpy(buffer, saved, GeneralBufferSize);
      if (found) {
        ArchiveFacts.solid = HeaderRecord.block.flags & SolidArchive;
        ArchiveFacts.multiVolume = HeaderRecord.block.flags & MultiVolume;
        ArchiveFacts.volumeNumber = HeaderRecord.main.volumeNumber;
        ArchiveFacts.created = HeaderRecord.main.created;
        return true;
      }
    }
    // Candidate checks move the stream, so it is put back behind the last byte searched.
    WindowSeek(total, FromWindowStart);
    std::memmove(buffer, buffer + SearchCarry, GeneralBufferSize - SearchCarry);
    kept = SearchCarry;
  }
  return false;
}

void ReportInvalidArchive() { ace::ReportArchiveError("\nInvalid archive file: %s\n", ArchiveDisplayName); }

// On success the stream stands just behind the main header, ready for the next ReadBlockHeader.
bool OpenArchive() {
  WindowRewind();
  if (FindMainHeader()) return true;
  ReportInvalidArchive();
  WindowRewind();
  return false;
}

std::int64_t LastHeaderOffset() { return HeaderLookedForAt; }

bool ArchiveEndReached() {
  // The sign is tested first because -1 cast to unsigned would count as past the end.
  return HeaderLookedForAt >= 0 && static_cast<std::uint64_t>(HeaderLookedForAt) >= ArchiveWindow.size;
}

std::uint32_t ReadPackedData(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t asked = count;
  std::uint32_t delivered = 0;
  while (ExtractError == ExtractOk && count > 0 && DataAreaRemainder > 0) {
    std::uint32_t n = std::min(DataAreaRemainder, count);
    // The whole request is charged even if the window ends early, so the loop ends after one pass;
    // a short count is then the only sign, as ExtractError changes here just on a stream error.
    // With 300 bytes left and 4096 asked, 300 are delivered.
    DataAreaRemainder -= n;
    delivered += WindowRead(out, n);
    if (std::ferror(ArchiveWindow.stream)) {
      ace::ReportArchiveError("\nRead error\n");
      ExtractError = ExtractReadError;
    }
    out += n;
    count -= n;
  }
  return std::min(delivered, asked);
}
