/*
 * Builds a complete ACE archive in memory: a main header, then for each entry a file header and
 * its data. WriteArchive emits the main header and passes the entries in order to one
 * ArchiveBuilder, which gathers file contents, compresses them and falls back to storing where
 * that gains nothing. The stream overload runs the same path into a vector and writes it out at
 * the end. CollectEntries makes entries from a directory tree without reading the files, whose
 * contents are read only during writing.
 */
#include "ace/encoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "ace/check.h"
#include "ace/format.h"
#include "ace/lz_encoder.h"

namespace ace {

using namespace ace::format;

namespace {

constexpr std::uint8_t VersionNeeded = 10;
constexpr std::uint8_t VersionCreator = 12;
constexpr std::uint8_t HostOs2 = 1;
constexpr std::uint64_t LargestFile = std::numeric_limits<std::int32_t>::max();

// The size field counts what follows the first 4 bytes, so a file header with a 5-byte name
// records 35 - 4 + 5 = 36. It must be set before the record is copied, as the later copy touches
// only the check. The check covers the counted bytes, tail included, and keeps the low 16 bits of
// the register.
template <typename Record>
void AppendHeader(std::vector<std::uint8_t>& out, Record header, const std::string& tail) {
  std::vector<std::uint8_t> bytes(sizeof(Record));
  header.headerSize = static_cast<std::uint16_t>(sizeof(Record) - HeaderPrefix + tail.size());
  std::memcpy(bytes.data(), &header, sizeof(Record));
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  AceCheckRegister check = CheckUpdate(CheckStart, bytes.data() + HeaderPrefix, bytes.size() - HeaderPrefix);
  header.headerCheck = static_cast<std::uint16_t>(check);
  std::memcpy(bytes.data(), &header.headerCheck, sizeof header.headerCheck);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The archive's creation time when the caller names none: SOURCE_DATE_EPOCH (seconds since 1970,
// the reproducible-builds convention) when set to a number, so that the same files give the same
// archive byte for byte; the clock otherwise.
std::time_t CreationTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // Trailing characters, as in 12x, or a negative number fall through to the clock. Zero is
    // accepted, and DosDateTime raises it to 1980.
    if (*end == '\0' && seconds >= 0) return static_cast<std::time_t>(seconds);
  }
  return std::time(nullptr);
}

void AppendMainHeader(std::vector<std::uint8_t>& out, const ArchiveOptions& options) {
  AceMainHeader h{};
  h.type = MainBlock;
  h.flags = options.solid ? SolidArchive : 0;
  std::memcpy(h.signature, AceSignature, sizeof AceSignature);
  h.versionNeeded = VersionNeeded;
  h.versionCreator = VersionCreator;
  h.hostSystem = HostOs2;
  h.volumeNumber = 0;
  // Zero can stand for "no time given" because DosDateTime never returns it: month and day are at
  // least 1.
  h.created = options.created ? options.created : DosDateTime(CreationTime());
  AppendHeader(out, h, std::string());
}

// Appends to what `into` already holds, so in a solid archive a file lands behind the earlier
// ones. Bytes read before an error stay there.
bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& into, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::uint8_t piece[65536];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) into.insert(into.end(), piece, piece + n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) *error = "cannot read " + path;
  return !failed;
}

// The limit keeps the counted header bytes within 31 + 2008 = 2039, which is HeaderBufferSize.
bool CheckName(const ArchiveEntry& entry, std::string* error) {
  if (entry.name.empty() || entry.name.size() > MaxEntryName) {
    *error =
        "entry name is empty or longer than " + std::to_string(MaxEntryName) + " bytes: " + entry.name.substr(0, 80);
    return false;
  }
  return true;
}

// Keeps references to the options and the output, so both must outlive it. In a solid archive a
// failed Add can leave its bytes in contents_, so no further entry may follow it.
class ArchiveBuilder {
 public:
  ArchiveBuilder(const ArchiveOptions& options, std::vector<std::uint8_t>& out)
      : options_(options), out_(out), encoder_(options.level) {}

  bool Add(const ArchiveEntry& entry, std::string* error) {
    if (!CheckName(entry, error)) return false;
    AceFileHeader h{};
    h.type = FileBlock;
    h.flags = HasDataArea | (options_.solid ? SolidArchive : 0);
    h.dateTime = entry.dosTime;
    h.attributes = entry.attributes;
    h.nameLength = static_cast<std::uint16_t>(entry.name.size());
    h.fileCheck = CheckStart;
    h.method = StoredMethod;
    // A directory is a header alone, with both sizes 0. Returning before contents_ is touched lets
    // a solid history run on across it.
    if (entry.attributes & DirectoryAttribute) {
      AppendHeader(out_, h, entry.name);
      return true;
    }

    if (!options_.solid) {
      contents_.clear();
      encoder_.Forget();
    }
    // For a non-solid file this is 0. In a solid archive with files of 100 and 50 bytes, the
    // second gets begin 100 and is compressed as the range 100 to 150, with the first file as
    // history.
    const std::size_t begin = contents_.size();
    if (entry.hostPath.empty()) contents_.insert(contents_.end(), entry.bytes.begin(), entry.bytes.end());
    else if (!ReadHostFile(entry.hostPath, contents_, error)) return false;
    const std::size_t size = contents_.size() - begin;
    // The second test matters for solid archives, where contents_ keeps growing: a position plus
    // one, the form the hash tables hold, must fit in 32 bits.
    if (size > LargestFile || contents_.size() > std::numeric_limits<std::uint32_t>::max() - 1) {
      *error = "too large for the archive: " + entry.name;
      return false;
    }
    // Taken only after the contents are in, since growing the vector can move its storage.
    const std::uint8_t* bytes = contents_.data() + begin;
    h.unpackedSize = static_cast<std::uint32_t>(size);
    h.fileCheck = CheckUpdate(CheckStart, bytes, size);

    std::vector<std::uint8_t> packed;
    if (!options_.store && size > 0) {
      int exponent = MaxDictionaryExponent;
      packed = encoder_.Compress(contents_.data(), options_.solid ? 0 : begin, begin, begin + size, &exponent);
      // A tie counts as no gain, so the method stays stored.
      if (packed.size() < size) {
        h.method = Lz77Huffman;
        h.level = static_cast<std::uint8_t>(options_.level);
        h.parameter = static_cast<std::uint16_t>(exponent - 10);
      }
    }
    // Covers the store option, an empty file and data that did not shrink.
    if (h.method == StoredMethod) packed.assign(bytes, bytes + size);
    h.packedSize = static_cast<std::uint32_t>(packed.size());
    AppendHeader(out_, h, entry.name);
    out_.insert(out_.end(), packed.begin(), packed.end());
    return true;
  }

 private:
  const ArchiveOptions& options_;
  std::vector<std::uint8_t>& out_;
  ace::encoding::LzEncoder encoder_;
  // The bytes the decoder's dictionary will have seen: every file so far in a solid archive,
  // the current file otherwise.
  std::vector<std::uint8_t> contents_;
};

void CollectBelow(const std::filesystem::path& dir, const std::string& prefix, std::vector<ArchiveEntry>& entries,
                  std::string* error, bool& ok) {
  std::vector<std::filesystem::directory_entry> children;
  std::error_code ec;
  for (const auto& child : std::filesystem::directory_iterator(dir, ec)) children.push_back(child);
  if (ec) {
    *error = "cannot list " + dir.string() + ": " + ec.message();
    ok = false;
    return;
  }
  // Directory iteration has no defined order; sorting makes the entry order repeatable for the
  // same tree.
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    std::string leaf = child.path().filename().string();
    // The backslash separates components in archive names, so such a leaf would read as a path.
    if (leaf.find('\\') != std::string::npos) {
      *error = "a backslash in a file name cannot be archived: " + child.path().string();
      ok = false;
      return;
    }
    struct stat st {};
    // stat follows symbolic links: a link is taken as its target, and a dangling one is skipped.
    if (::stat(child.path().c_str(), &st) != 0) continue;
    ArchiveEntry entry;
    entry.name = prefix + leaf;
    entry.dosTime = DosDateTime(st.st_mtime);
    entry.attributes = S_ISDIR(st.st_mode) ? DirectoryAttribute : ArchiveAttribute;
    // Only the owner's write bit counts: a file of mode 0444 gets 0x20 | 0x01 = 0x21.
    if (!(st.st_mode & S_IWUSR)) entry.attributes |= ReadOnly;
    if (S_ISDIR(st.st_mode)) {
      entries.push_back(entry);
      CollectBelow(child.path(), entry.name + "\\", entries, error, ok);
      if (!ok) return;
    } else if (S_ISREG(st.st_mode)) {
      entry.hostPath = child.path().string();
      entries.push_back(std::move(entry));
    }
  }
}

}  // namespace

// On failure `out` keeps the main header and the entries finished so far; the caller has to
// discard them.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  std::vector<std::uint8_t>& out, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  AppendMainHeader(out, options);
  ArchiveBuilder builder(options, out);
  for (const ArchiveEntry& entry : entries)
    if (!builder.Add(entry, error)) return false;
  return true;
}

// Since the archive is complete before the first write, a failing entry leaves the stream
// untouched. A failed write can leave part of the archive in it.
bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, std::FILE* out,
                  std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!WriteArchive(entries, options, bytes, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    if (error) *error = std::string("cannot write the archive: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool CollectEntries(const std::string& hostDir, std::vector<ArchiveEntry>& entries, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::error_code ec;
  if (!std::filesystem::is_directory(hostDir, ec)) {
    *error = "not a directory: " + hostDir;
    return false;
  }
  bool ok = true;
  CollectBelow(hostDir, "", entries, error, ok);
  return ok;
}

// From the top bit down: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6 of minute
// and 5 of seconds halved, so odd seconds round down. For example, 1999-12-31 23:59:58 gives
// 0x279FBF7D.
std::uint32_t DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 |
         static_cast<std::uint32_t>(tm.tm_mday) << 16 | static_cast<std::uint32_t>(tm.tm_hour) << 11 |
         static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

// Unlike ArchiveBuilder::Add, this returns the compressed form even when it is larger than the
// input.
std::vector<std::uint8_t> CompressData(const std::uint8_t* data, std::size_t size, int level) {
  ace::encoding::LzEncoder encoder(level);
  int exponent = 0;
  return encoder.Compress(data, 0, 0, size, &exponent);
}

}  // namespace ace
