// The encoder's archives decoded by the installer's reader and decoder, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ace/check.h"
#include "ace/encoder.h"
#include "ace/reader.h"
#include "tests/ace/support.h"

namespace ace_test {
namespace {

using namespace ace::format;

// Writes small archives in memory and reads them back with the reader and decoder, comparing
// names, checks and contents. Most tests hand their entries to Archive and then to ExpectRoundTrip
// or Extract. Tests that look at header fields drive the reader directly through its shared
// globals: reset the state, set ArchiveWindow, allocate the buffers, open the archive, read
// headers into HeaderRecord, release the buffers. The creation time tests change the process
// environment for one scope and read the field straight from the archive's bytes.
Bytes Archive(const std::vector<ace::ArchiveEntry>& entries, const ace::ArchiveOptions& options) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(ace::WriteArchive(entries, options, out, &error)) << error;
  return out;
}

// The fixed time keeps archives of equal entries comparable and gives the header test a known
// dateTime to expect.
ace::ArchiveEntry Entry(const std::string& name, const Bytes& bytes) {
  ace::ArchiveEntry e;
  e.name = name;
  e.bytes = bytes;
  e.dosTime = 0x5A8F6000;
  return e;
}

void ExpectRoundTrip(const std::vector<ace::ArchiveEntry>& entries, const ace::ArchiveOptions& options) {
  Extraction x = Extract(Archive(entries, options));
  ASSERT_TRUE(x.opened);
  // The loop indexes x.files by entry number, so a differing count has to end the helper here.
  // ASSERT returns from this function only; the calling test goes on.
  ASSERT_EQ(x.files.size(), entries.size());
  EXPECT_TRUE(x.complete);
  EXPECT_TRUE(x.messages.empty());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(x.files[i].name, entries[i].name);
    EXPECT_TRUE(x.files[i].checkMatches) << entries[i].name;
    // A directory is checked by name and check value only, as it has no contents to compare.
    if (!(entries[i].attributes & DirectoryAttribute)) {
      EXPECT_TRUE(x.files[i].bytes == entries[i].bytes) << entries[i].name << " level " << options.level;
    }
  }
}

TEST(Encoder, HeadersCarryTheFieldsTheReaderExpects) {
  ace::ArchiveEntry dir;
  dir.name = "USERDIR\\disk";
  dir.attributes = DirectoryAttribute;
  dir.dosTime = 0x5A8F6000;
  ace::ArchiveOptions options;
  options.solid = true;
  options.created = 0x5A8F6123;
  Bytes archive = Archive({dir, Entry("USERDIR\\disk\\setup.cmd", Text(5000))}, options);
  // Ends the test before the fixed offsets below are read from an archive too short to hold them.
  ASSERT_GE(archive.size(), 31u);
  EXPECT_EQ(archive[4], MainBlock);
  EXPECT_EQ(std::string(archive.begin() + 7, archive.begin() + 14), "**ACE**");
  EXPECT_EQ(archive[14], 10);  // version needed
  EXPECT_EQ(archive[15], 12);  // creator
  EXPECT_EQ(archive[16], 1);   // host
  EXPECT_EQ(archive[17], 0);   // volume

  // The reader takes its input through memory.stream, so memory has to outlive every header read
  // below.
  MemoryFile memory(archive);
  ResetReaderState();
  ArchiveWindow = {memory.stream, 0, static_cast<std::uint32_t>(archive.size())};
  ASSERT_TRUE(AllocateExtractionBuffers());
  ASSERT_TRUE(OpenArchive());
  EXPECT_TRUE(ArchiveFacts.solid);
  EXPECT_EQ(ArchiveFacts.created, 0x5A8F6123u);
  // Headers come in entry order and share HeaderRecord, so the directory's fields must be checked
  // before the second call replaces them with the file's.
  ASSERT_TRUE(ReadBlockHeader(true));
  // The unary plus makes a temporary value, so the EXPECT macros don't bind a reference to the
  // header field itself. It also promotes a narrow field to int.
  EXPECT_EQ(+HeaderRecord.file.attributes, DirectoryAttribute);
  // With no data to run over, the check stays at its starting value. The file below stores the
  // register as CheckUpdate leaves it after 5000 bytes, with no further step.
  EXPECT_EQ(+HeaderRecord.file.fileCheck, CheckStart);
  EXPECT_EQ(+HeaderRecord.file.packedSize, 0u);
  ASSERT_TRUE(ReadBlockHeader(true));
  const AceFileHeader& f = HeaderRecord.file;
  EXPECT_EQ(f.flags & (HasDataArea | SolidArchive), HasDataArea | SolidArchive);
  EXPECT_EQ(+f.method, Lz77Huffman);
  EXPECT_EQ(+f.level, ace::DefaultLevel);
  EXPECT_EQ(+f.unpackedSize, 5000u);
  EXPECT_EQ(+f.dateTime, 0x5A8F6000u);
  EXPECT_EQ(+f.fileCheck, CheckUpdate(CheckStart, Text(5000).data(), 5000));
  // The parameter is the dictionary's exponent less 10, so 20 is written as 10.
  EXPECT_EQ(+f.parameter, 10) << "a 2^20-byte dictionary, as every shipped package names";
  EXPECT_EQ(+f.packedSize % 4, 0u);
  ReleaseExtractionBuffers();
}

TEST(Encoder, StoresWhatDoesNotShrink) {
  // The default options ask for compression, so finding the raw noise in the archive shows that
  // the encoder chose to store it.
  Bytes archive = Archive({Entry("noise", Noise(3000, 9)), Entry("empty", {})}, {});
  Extraction x = Extract(archive);
  ASSERT_EQ(x.files.size(), 2u);
  EXPECT_EQ(x.files[0].bytes, Noise(3000, 9));
  EXPECT_TRUE(x.files[1].checkMatches);
  // Stored data sits in the archive as it is.
  EXPECT_NE(std::search(archive.begin(), archive.end(), x.files[0].bytes.begin(), x.files[0].bytes.end()),
            archive.end());
}

TEST(Encoder, EveryLevelRoundTripsSolidOrNot) {
  Bytes runs;
  // Run lengths go from 1 to 37 and start over: i = 36 gives 37 bytes, i = 37 gives one. The byte
  // value wraps too, so i = 256 writes zeros again.
  for (int i = 0; i < 300; ++i)
    runs.insert(runs.end(), static_cast<std::size_t>(i % 37 + 1), static_cast<std::uint8_t>(i));
  Bytes mixed = Concat({Text(20000), Noise(5000, 3), Text(10000), Bytes(70000, 0), Noise(100, 4)});
  // Two copies far apart: the second is found across more than 8191 and up to 2^20 bytes.
  Bytes far = Concat({Noise(30000, 5), Text(120000), Noise(30000, 5)});
  // In a solid archive "again" can be matched against "mixed", 105,100 + 180,000 = 285,100 bytes
  // back, which is within 2^20. The entries of one and three bytes cover very short input.
  std::vector<ace::ArchiveEntry> entries = {Entry("a", Bytes{7}), Entry("runs", runs),   Entry("mixed", mixed),
                                            Entry("far", far),    Entry("again", mixed), Entry("small", Text(3))};
  for (int level = ace::FastestLevel; level <= ace::BestLevel; ++level) {
    for (bool solid : {false, true}) {
      ace::ArchiveOptions options;
      options.level = level;
      options.solid = solid;
      ExpectRoundTrip(entries, options);
    }
  }
  ace::ArchiveOptions store;
  store.store = true;
  store.solid = true;
  ExpectRoundTrip(entries, store);
}

// The method parameter of every compressed file, in order.
std::vector<int> Parameters(const Bytes& archive) {
  MemoryFile memory(archive);
  ResetReaderState();
  ArchiveWindow = {memory.stream, 0, static_cast<std::uint32_t>(archive.size())};
  std::vector<int> parameters;
  EXPECT_TRUE(AllocateExtractionBuffers());
  EXPECT_TRUE(OpenArchive());
  // No data is decoded between headers; the loop ends when ReadBlockHeader returns false. Stored
  // files are left out, so the result can be shorter than the entry list.
  while (ReadBlockHeader(true))
    if (HeaderRecord.file.method == Lz77Huffman) parameters.push_back(HeaderRecord.file.parameter);
  ReleaseExtractionBuffers();
  return parameters;
}

TEST(Encoder, HeadersNameTheWholeDictionaryUnlessAskedForTheSmallest) {
  // Distances of at most 4 (within 2^10), up to 50,000 (2^16) and across 300,000 bytes (2^19).
  const Bytes near = Concat({Bytes(3000, 'a'), ToBytes("abcd"), Bytes(3000, 'b')});
  const Bytes seed = Text(20000);
  // The second seed starts 20,000 + 30,000 = 50,000 bytes after the first, above 2^15 = 32,768 and
  // within 2^16 = 65,536, hence parameter 16 - 10 = 6.
  const Bytes middle = Concat({seed, Noise(30000, 1), seed});
  // Here the distance is 320,000, above 2^18 = 262,144 and within 2^19 = 524,288, hence parameter
  // 9.
  const Bytes far = Concat({seed, Noise(300000, 2), seed});
  const std::vector<ace::ArchiveEntry> entries = {Entry("near", near), Entry("middle", middle), Entry("far", far)};
  for (bool solid : {false, true}) {
    ace::ArchiveOptions options;
    options.solid = solid;
    EXPECT_EQ(Parameters(Archive(entries, options)), (std::vector<int>{10, 10, 10}));
    ExpectRoundTrip(entries, options);
    options.smallestDictionary = true;
    EXPECT_EQ(Parameters(Archive(entries, options)), (std::vector<int>{0, 6, 9}));
    ExpectRoundTrip(entries, options);
  }
}

TEST(Encoder, SolidArchivesReachIntoEarlierFiles) {
  Bytes text = Text(60000);
  std::vector<ace::ArchiveEntry> entries = {Entry("one", text), Entry("two", text)};
  ace::ArchiveOptions solid;
  solid.solid = true;
  Bytes plainArchive = Archive(entries, {});
  Bytes solidArchive = Archive(entries, solid);
  // The second copy can be matched 60,000 bytes back only when solid. The margin of 1000 bytes
  // keeps a small difference from passing as that gain.
  EXPECT_LT(solidArchive.size() + 1000, plainArchive.size());
  ExpectRoundTrip(entries, solid);
}

TEST(Encoder, MachineFilesRoundTrip) {
  // A few megabytes of this machine's own programs and documents, solid and not.
  std::vector<ace::ArchiveEntry> entries;
  std::size_t total = 0;
  for (const char* dir : {"/usr/bin", "/usr/share/doc"}) {
    std::size_t fromHere = 0;
    std::error_code ec;
    // The error_code overloads report failures without throwing; a directory that can't be opened
    // gives the end iterator and adds nothing. The size limit is tested before each file, so the
    // last one may overshoot it by up to 400,000 bytes.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator() && fromHere < 1'000'000; it.increment(ec)) {
      // A failed file_size returns the largest value of its type, so such a file is skipped by the
      // size test as well.
      if (ec || !it->is_regular_file(ec) || it->file_size(ec) > 400'000) continue;
      std::ifstream in(it->path(), std::ios::binary);
      // The extra parentheses keep this from being parsed as a function declaration. A file that
      // can't be opened gives an empty entry.
      Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      fromHere += bytes.size();
      entries.push_back(Entry("f" + std::to_string(entries.size()), bytes));
    }
    total += fromHere;
  }
  // Keeps the test from passing on a machine where too little was found to exercise the encoder.
  ASSERT_GT(total, 1'000'000u);
  for (bool solid : {false, true}) {
    ace::ArchiveOptions options;
    options.solid = solid;
    ExpectRoundTrip(entries, options);
  }
}

TEST(Encoder, RefusesNamesTheReaderCouldNotHold) {
  Bytes out;
  std::string error;
  // One character over the limit is refused with a message; exactly MaxEntryName characters are
  // accepted below.
  EXPECT_FALSE(ace::WriteArchive({Entry(std::string(ace::MaxEntryName + 1, 'n'), {1})}, {}, out, &error));
  EXPECT_NE(error.find("longer than"), std::string::npos);
  out.clear();
  EXPECT_TRUE(ace::WriteArchive({Entry(std::string(ace::MaxEntryName, 'n'), {1})}, {}, out, &error));
}

TEST(Encoder, DosDateTimeOfLocalTime) {
  std::tm tm{};
  tm.tm_year = 2001 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 8;
  // Lets mktime work out whether daylight saving applies, so the local hour stays 5.
  tm.tm_isdst = -1;
  std::uint32_t dos = ace::DosDateTime(std::mktime(&tm));
  // Year since 1980, month from 1, day, hour, minute, then seconds in steps of two: 2001 gives 21,
  // tm_mon 2 gives 3, and 8 seconds give 4.
  EXPECT_EQ(dos, (21u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u);
  EXPECT_EQ(ace::DosDateTime(0), (1u << 21) | (1u << 16));  // before 1980: the first DOS day
}

// SOURCE_DATE_EPOCH set for one scope, and what stood there before put back.
class SourceDateEpoch {
 public:
  explicit SourceDateEpoch(const char* value) {
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. An empty optional means the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv(Name)) saved_ = old;
    ::setenv(Name, value, 1);
  }
  ~SourceDateEpoch() {
    if (saved_) ::setenv(Name, saved_->c_str(), 1);
    else ::unsetenv(Name);
  }

 private:
  static constexpr const char* Name = "SOURCE_DATE_EPOCH";
  std::optional<std::string> saved_;
};

std::uint32_t CreatedField(const Bytes& archive) {
  std::uint32_t created;
  // The main header starts at the archive's first byte. Copying avoids an unaligned read; the
  // archive must be at least as long as the header.
  std::memcpy(&created, archive.data() + offsetof(AceMainHeader, created), sizeof created);
  return created;
}

TEST(Encoder, CreationTimeFromSourceDateEpoch) {
  // The object needs a name: an unnamed temporary would restore the variable before the archive is
  // written.
  const SourceDateEpoch epoch("946684800");  // 2000-01-01 00:00:00 UTC
  const Bytes archive = Archive({Entry("a", Text(100))}, {});
  EXPECT_EQ(CreatedField(archive), ace::DosDateTime(946684800));
  EXPECT_EQ(archive, Archive({Entry("a", Text(100))}, {}));  // the same files, the same bytes

  ace::ArchiveOptions options;
  options.created = 0x5A8F6123;  // a time the caller names wins
  EXPECT_EQ(CreatedField(Archive({Entry("a", Text(100))}, options)), 0x5A8F6123u);
}

TEST(Encoder, CreationTimeFromTheClockWhenTheEpochIsNoNumber) {
  for (const char* value : {"", "soon", "12x", "-5"}) {
    const SourceDateEpoch epoch(value);
    // The two clock readings bracket the write. DOS times run from year down to seconds in their
    // bits, so comparing them as numbers compares them in time, and equal values are allowed
    // because of the two-second steps.
    const std::uint32_t before = ace::DosDateTime(std::time(nullptr));
    const std::uint32_t created = CreatedField(Archive({Entry("a", Text(10))}, {}));
    const std::uint32_t after = ace::DosDateTime(std::time(nullptr));
    EXPECT_GE(created, before) << value;
    EXPECT_LE(created, after) << value;
  }
}

}  // namespace
}  // namespace ace_test
