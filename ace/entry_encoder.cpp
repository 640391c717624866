/*
 * Writes archive blocks straight to a sink, passing file contents through in pieces instead of
 * holding whole files. A caller takes the size from EntrySize and hands it to EncodeEntry, which
 * appends a provisional header, streams the data through the encoder or directly, and then patches
 * the header. RememberEntry fills an encoder with the end of an earlier file, so that a solid
 * archive can be encoded from a point inside it. Reading goes through EntryReader, and a file
 * whose length no longer matches the expected size is reported as changed.
 */
#include "ace/entry_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "ace/check.h"
#include "ace/format.h"

namespace ace::encoding {

using namespace ace::format;

namespace {

constexpr std::uint8_t VersionNeeded = 10;
constexpr std::uint8_t VersionCreator = 12;
constexpr std::uint8_t HostOs2 = 1;
constexpr int ParameterBaseExponent = 10;  // the method parameter holds the exponent minus 10
// Host files are read in pieces of this size (the encoder takes them in such pieces as well).
constexpr std::size_t ReadPiece = 256 * 1024;

// The length depends only on the record type and the tail, so rebuilding a header for the same
// name gives a block that fits exactly over the first one. The check covers everything behind the
// first 4 bytes; changing a field there means building the header again.
template <typename Record>
std::vector<std::uint8_t> HeaderBytes(Record header, const std::string& tail) {
  std::vector<std::uint8_t> bytes(sizeof(Record) + tail.size());
  header.headerSize = static_cast<std::uint16_t>(sizeof(Record) - HeaderPrefix + tail.size());
  std::memcpy(bytes.data(), &header, sizeof(Record));
  std::memcpy(bytes.data() + sizeof(Record), tail.data(), tail.size());
  AceCheckRegister check = CheckUpdate(CheckStart, bytes.data() + HeaderPrefix, bytes.size() - HeaderPrefix);
  header.headerCheck = static_cast<std::uint16_t>(check);
  std::memcpy(bytes.data(), &header.headerCheck, sizeof header.headerCheck);
  return bytes;
}

bool CheckName(const ArchiveEntry& entry, std::string* error) {
  if (entry.name.empty() || entry.name.size() > MaxEntryName) {
    *error =
        "entry name is empty or longer than " + std::to_string(MaxEntryName) + " bytes: " + entry.name.substr(0, 80);
    return false;
  }
  return true;
}

// An entry's bytes, read from `from` on in pieces.
class EntryReader {
 public:
  // Keeps a reference, so the entry must outlive the reader. Open has to succeed before the first
  // Next.
  EntryReader(const ArchiveEntry& entry, std::uint64_t from) : entry_(entry), at_(from) {}
  ~EntryReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  bool Open(std::string* error) {
    if (entry_.hostPath.empty()) return true;
    fd_ = ::open(entry_.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot open " + entry_.hostPath + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  // The next piece: false at the end (count 0) or after a read error (*error set).
  bool Next(const std::uint8_t** bytes, std::size_t* count, std::string* error) {
    *count = 0;
    // An entry of 600000 bytes in memory comes out as pieces of 262144, 262144 and 75712 bytes,
    // pointing into the entry itself without a copy.
    if (entry_.hostPath.empty()) {
      if (at_ >= entry_.bytes.size()) return false;
      *bytes = entry_.bytes.data() + at_;
      *count = static_cast<std::size_t>(std::min<std::uint64_t>(ReadPiece, entry_.bytes.size() - at_));
      at_ += *count;
      return true;
    }
    // The buffer is reused, so a piece from a host file is valid only until the next call.
    piece_.resize(ReadPiece);
    ssize_t n;
    // A signal can interrupt the read before any data arrives; that is retried, not reported. A
    // short read is fine too, because at_ moves on by what actually came.
    do n = ::pread(fd_, piece_.data(), piece_.size(), static_cast<off_t>(at_));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      *error = "cannot read " + entry_.hostPath + ": " + std::strerror(errno);
      return false;
    }
    *bytes = piece_.data();
    *count = static_cast<std::size_t>(n);
    at_ += *count;
    return n > 0;
  }

 private:
  const ArchiveEntry& entry_;
  std::uint64_t at_;
  int fd_ = -1;
  std::vector<std::uint8_t> piece_;
};

// Returns false so that callers can report and leave in one statement.
bool Changed(const ArchiveEntry& entry, std::string* error) {
  *error = "changed while being archived: " + entry.name;
  return false;
}

// Reads the whole entry, handing every piece to `use`; its check register lands in *check.
template <typename Use>
bool ReadEntry(const ArchiveEntry& entry, std::uint64_t size, AceCheckRegister* check, std::string* error, Use use) {
  EntryReader reader(entry, 0);
  if (!reader.Open(error)) return false;
  AceCheckRegister crc = CheckStart;
  std::uint64_t total = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  // Next returns false both at the end and on an error, and only the text in *error tells them
  // apart. A message left from before would look like a read failure.
  error->clear();
  while (reader.Next(&bytes, &count, error)) {
    total += count;
    // Tested before the piece is used, so a file that has grown never sends more than `size` bytes
    // to the sink or the encoder.
    if (total > size) return Changed(entry, error);
    crc = CheckUpdate(crc, bytes, count);
    if (!use(bytes, count)) return false;
  }
  if (!error->empty()) return false;
  // The loop has already caught growth, so a mismatch here means the file became shorter.
  if (total != size) return Changed(entry, error);
  *check = crc;
  return true;
}

}  // namespace

namespace {

// The archive's creation time when the caller names none: SOURCE_DATE_EPOCH (seconds since 1970,
// the reproducible-builds convention) when set to a number, so that the same files give the same
// archive byte for byte; the clock otherwise.
std::time_t CreationTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && seconds >= 0) return static_cast<std::time_t>(seconds);
  }
  return std::time(nullptr);
}

}  // namespace

// Has to be the first thing appended to the sink, since the entry blocks follow it.
bool WriteMainHeader(const ArchiveOptions& options, ArchiveSink& sink, std::string* error) {
  AceMainHeader h{};
  h.type = MainBlock;
  h.flags = options.solid ? SolidArchive : 0;
  std::memcpy(h.signature, AceSignature, sizeof AceSignature);
  h.versionNeeded = VersionNeeded;
  h.versionCreator = VersionCreator;
  h.hostSystem = HostOs2;
  h.volumeNumber = 0;
  h.created = options.created ? options.created : DosDateTime(CreationTime());
  const std::vector<std::uint8_t> bytes = HeaderBytes(h, std::string());
  return sink.Append(bytes.data(), bytes.size(), error);
}

bool EntrySize(const ArchiveEntry& entry, std::uint64_t* size, std::string* error) {
  *size = 0;
  if (entry.attributes & DirectoryAttribute) return true;
  if (entry.hostPath.empty()) {
    *size = entry.bytes.size();
    return true;
  }
  // Only the size is looked up here; a file that cannot be read shows up later, when ReadEntry
  // opens it.
  struct stat st {};
  if (::stat(entry.hostPath.c_str(), &st) != 0) {
    *error = "cannot open " + entry.hostPath + ": " + std::strerror(errno);
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// `error` must not be null, as ReadEntry clears it. On failure the sink can be left with a
// provisional header and part of the data, since nothing here rolls them back.
bool EncodeEntry(const ArchiveEntry& entry, std::uint64_t size, const ArchiveOptions& options, LzEncoder* encoder,
                 ArchiveSink& sink, std::string* error) {
  if (!CheckName(entry, error)) return false;
  AceFileHeader h{};
  h.type = FileBlock;
  h.flags = HasDataArea | (options.solid ? SolidArchive : 0);
  h.dateTime = entry.dosTime;
  h.attributes = entry.attributes;
  h.nameLength = static_cast<std::uint16_t>(entry.name.size());
  h.fileCheck = CheckStart;
  h.method = StoredMethod;
  std::vector<std::uint8_t> header = HeaderBytes(h, entry.name);
  // For a directory the provisional header is already final: both sizes are 0 and the check is at
  // its start value.
  if (entry.attributes & DirectoryAttribute) return sink.Append(header.data(), header.size(), error);

  // The header goes first with what is known now and is filled in once the data area is written.
  const std::uint64_t headerAt = sink.Size();
  if (!sink.Append(header.data(), header.size(), error)) return false;
  const std::uint64_t dataAt = sink.Size();
  auto store = [&](const std::uint8_t* bytes, std::size_t count) { return sink.Append(bytes, count, error); };
  AceCheckRegister check = CheckStart;
  // An empty entry is still read, so that a file which has gained bytes since EntrySize is
  // noticed.
  if (encoder == nullptr || options.store || size == 0) {
    if (!ReadEntry(entry, size, &check, error, store)) return false;
  } else {
    std::vector<std::uint8_t> packed;
    // Resets the state of a single file, such as the recent distances, but keeps the dictionary,
    // which is how a solid archive reaches back into earlier files.
    encoder->BeginFile();
    auto encode = [&](const std::uint8_t* bytes, std::size_t count) {
      encoder->Feed(bytes, count);
      // Often there is nothing to take: a block is written only once 32767 symbols have gathered.
      // TakeOutput appends, so `packed` is emptied after each write to keep bytes from going out
      // twice.
      encoder->TakeOutput(packed);
      const bool written = sink.Append(packed.data(), packed.size(), error);
      packed.clear();
      return written;
    };
    if (!ReadEntry(entry, size, &check, error, encode)) return false;
    // Feed holds back the last 1024 bytes given; this parses them and writes the final block, so
    // the output must be taken once more.
    encoder->EndFile();
    encoder->TakeOutput(packed);
    if (!sink.Append(packed.data(), packed.size(), error)) return false;
    if (sink.Size() - dataAt < size) {
      h.method = Lz77Huffman;
      h.level = static_cast<std::uint8_t>(options.level);
      // If the farthest match reaches back 5000 bytes, the smallest exponent is 13 (8192 bytes)
      // and the parameter becomes 3. The full dictionary of exponent 20 gives 10.
      const int exponent = options.smallestDictionary ? encoder->SmallestExponent() : MaxDictionaryExponent;
      h.parameter = static_cast<std::uint16_t>(exponent - ParameterBaseExponent);
    } else {
      // Compressed it would not be smaller: stored after all, read once more.
      AceCheckRegister again = CheckStart;
      // Truncating to dataAt keeps the header in place. The encoder is not fed again, as it
      // already holds this file from the first reading.
      if (!sink.Truncate(dataAt, error) || !ReadEntry(entry, size, &again, error, store)) return false;
      // Equal length does not prove equal contents. In a solid archive later matches refer to the
      // bytes of the first reading, so the stored bytes must be the same.
      if (again != check) return Changed(entry, error);
    }
  }
  // The size fields are 32 bits wide, so the caller must have ruled out larger files.
  h.unpackedSize = static_cast<std::uint32_t>(size);
  h.fileCheck = check;
  h.packedSize = static_cast<std::uint32_t>(sink.Size() - dataAt);
  header = HeaderBytes(h, entry.name);
  return sink.Patch(headerAt, header.data(), header.size(), error);
}

// `from` must not exceed `size`. With a size of 3000000 and a reach of 1048576 bytes, for example,
// `from` would be 1951424. Earlier files have to be given in archive order, before the next
// BeginFile.
bool RememberEntry(const ArchiveEntry& entry, std::uint64_t from, std::uint64_t size, LzEncoder& encoder,
                   std::string* error) {
  EntryReader reader(entry, from);
  if (!reader.Open(error)) return false;
  // Remember takes the rest of a file in one call, so the pieces are put together first (at
  // most the dictionary's reach).
  std::vector<std::uint8_t> rest;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  error->clear();
  while (reader.Next(&bytes, &count, error)) rest.insert(rest.end(), bytes, bytes + count);
  if (!error->empty()) return false;
  // Reading runs to the end of the file, so this catches growth as well as shrinkage.
  if (rest.size() != size - from) return Changed(entry, error);
  // Remember treats the end of each call as the end of a file and passes over the last three
  // positions for good, so splitting the bytes over two calls would lose the positions before the
  // seam as match candidates.
  encoder.Remember(rest.data(), rest.size());
  return true;
}

}  // namespace ace::encoding
