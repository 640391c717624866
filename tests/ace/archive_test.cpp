// Whole archives through the reader: finding the main header, walking and checking the block
// headers, and the messages and error codes of files that cannot be decoded.
#include <gtest/gtest.h>

#include <cstring>

#include "ace/check.h"
#include "ace/decoder.h"
#include "ace/reader.h"
#include "tests/ace/support.h"

namespace ace_test {
namespace {

using namespace ace::format;

// The smallest archive that shows the walk moving from one file to the next. Its size also serves
// as an offset in tests that append something after it.
Bytes TwoFiles() {
  return Concat({MainHeader(), StoredFile("one", ToBytes("first file")), StoredFile("two", ToBytes("second"))});
}

std::vector<std::string> Names(const Extraction& x) {
  std::vector<std::string> names;
  for (const auto& f : x.files) names.push_back(f.name);
  return names;
}

// The signature starts seven bytes into the main header, so at offset 65522 it fills bytes 65529
// to 65535 and just fits into the first 65536. One byte further, its last character falls outside
// and the archive is not found. At offset 1013 it covers bytes 1020 to 1026, on both sides of
// 1024.
TEST(FindMainHeader, FoundWithinTheFirst64KiBOnly) {
  struct Case {
    std::size_t offset;
    bool found;
  } cases[] = {{0, true}, {1013, true} /* signature across the first two windows */, {65522, true}, {65523, false}};
  for (const Case& c : cases) {
    Bytes file = Concat({Bytes(c.offset, 0), TwoFiles()});
    Extraction x = Extract(file);
    EXPECT_EQ(x.opened, c.found) << c.offset;
    if (c.found) {
      EXPECT_EQ(Names(x), (std::vector<std::string>{"one", "two"})) << c.offset;
      EXPECT_TRUE(x.messages.empty());
    } else {
      // The whole list is compared, so a failed search must give this one message and nothing
      // more.
      EXPECT_EQ(x.messages, std::vector<std::string>{"\nInvalid archive file: installer\n"});
    }
  }
}

TEST(FindMainHeader, PassesOverAFalseSignature) {
  Bytes junk(3000, 0);
  // Seven bytes leave out the terminating zero. Zeros surround this signature, so the bytes that
  // would be its header cannot pass for a main block.
  std::memcpy(junk.data() + 100, "**ACE**", 7);
  // The signature itself lies at 2042 to 2048, across the 2048 boundary, so a false match that
  // straddles two pieces must not stop the search either. The real header follows at 3000.
  std::memcpy(junk.data() + 2040, "xx**ACE**yy", 11);
  Extraction x = Extract(Concat({junk, TwoFiles()}));
  EXPECT_TRUE(x.opened);
  EXPECT_EQ(Names(x), (std::vector<std::string>{"one", "two"}));
}

TEST(FindMainHeader, WindowStartsInsideTheFile) {
  // The locator's window: bytes before it are never looked at, even a valid archive.
  Bytes file = Concat({TwoFiles(), Bytes(50, 0), MainHeader(), StoredFile("inner", ToBytes("x"))});
  // This is the offset of the second main header: the length of the first archive plus the 50
  // filler bytes.
  std::uint32_t start = static_cast<std::uint32_t>(TwoFiles().size() + 50);
  Extraction x = Extract(file, start);
  EXPECT_EQ(Names(x), std::vector<std::string>{"inner"});
}

TEST(FindMainHeader, SolidAndMultiVolumeFlagsBecomeFacts) {
  Bytes archive = Concat({MainHeader(SolidArchive | MultiVolume), StoredFile("a", ToBytes("1"))});
  MemoryFile memory(archive);
  // The reader works on globals, so the order matters: clear the old state, set the window,
  // allocate the buffers, then open. The facts are read directly here because OpenArchive fills
  // them in from the main header.
  ResetReaderState();
  ArchiveWindow = {memory.stream, 0, static_cast<std::uint32_t>(archive.size())};
  ASSERT_TRUE(AllocateExtractionBuffers());
  EXPECT_TRUE(OpenArchive());
  EXPECT_TRUE(ArchiveFacts.solid);
  EXPECT_TRUE(ArchiveFacts.multiVolume);
  EXPECT_EQ(ArchiveFacts.volumeNumber, 0);
  EXPECT_EQ(ArchiveFacts.created, 0x5A8F6000u);
  ReleaseExtractionBuffers();
}

// Builds a comment field: a 16-bit length, low byte first, then that many patterned bytes. For
// 3000 (0x0BB8) the tail starts with B8 0B and is 3002 bytes long. Lengths above 65535 would not
// fit the length field.
Bytes LongComment(std::size_t n) {
  Bytes tail = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
  for (std::size_t i = 0; i < n; ++i) tail.push_back(static_cast<std::uint8_t>(i * 7));
  return tail;
}

TEST(ReadBlockHeader, LongHeaderIsCheckedOverAllItsBytes) {
  Bytes main = MainHeader(HasComment, LongComment(3000));
  // The first four bytes hold the check and the size and are not covered by the check. The
  // assertion makes sure that the counted bytes really exceed 2039, without which the test would
  // not reach the long-header path.
  ASSERT_GT(main.size(), 4u + 2039u);
  Bytes archive = Concat({main, StoredFile("after", ToBytes("ok"))});
  Extraction x = Extract(archive);
  EXPECT_EQ(Names(x), std::vector<std::string>{"after"});

  Bytes broken = archive;
  // Counted byte 2500 lies past the first 2039 but inside the comment. The archive may only be
  // refused if the check runs on over the bytes that are read later.
  broken[4 + 2500] ^= 1;  // beyond the buffered part of the header
  EXPECT_FALSE(Extract(broken).opened);
}

TEST(ReadBlockHeader, LongFileHeaderKeepsItsNameAndSkipsTheRest) {
  FileFields f;
  f.name = "commented";
  f.flags = HasDataArea | HasComment;
  // The comment comes behind the name, so the name must survive while the remaining bytes are read
  // past. Contents and a following file are checked too, because a skip that is off by one byte
  // would spoil both.
  f.extraTail = LongComment(5000);
  Bytes contents = ToBytes("payload");
  f.packedSize = f.unpackedSize = static_cast<std::uint32_t>(contents.size());
  f.fileCheck = CheckUpdate(CheckStart, contents.data(), contents.size());
  Extraction x = Extract(Concat({MainHeader(), FileHeader(f), contents, StoredFile("next", ToBytes("n"))}));
  ASSERT_EQ(Names(x), (std::vector<std::string>{"commented", "next"}));
  EXPECT_EQ(x.files[0].bytes, contents);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Walk, OtherBlockTypesAndTheirDataAreasArePassedOver) {
  // The data area's size as four bytes, low byte first: 10. If it were ignored, the EE bytes would
  // be taken for the next header and "two" would be lost.
  Bytes size = {10, 0, 0, 0};
  Bytes archive = Concat({MainHeader(), StoredFile("one", ToBytes("1")), BlockHeader(2, HasDataArea, size),
                          Bytes(10, 0xEE), StoredFile("two", ToBytes("2"))});
  Extraction x = Extract(archive);
  EXPECT_EQ(Names(x), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(x.complete);
}

TEST(Walk, CorruptHeaderEndsTheWalkSilently) {
  Bytes first = StoredFile("one", ToBytes("first"));
  Bytes archive =
      Concat({MainHeader(), first, StoredFile("two", ToBytes("second")), StoredFile("three", ToBytes("third"))});
  std::size_t secondHeader = MainHeader().size() + first.size();
  // Offset 10 lies behind the four check and size bytes, so the flipped bit makes the header's
  // check fail. The third file is intact, yet must not appear: the walk does not search for a
  // later header.
  archive[secondHeader + 10] ^= 0x40;
  Extraction x = Extract(archive);
  EXPECT_EQ(Names(x), std::vector<std::string>{"one"});
  EXPECT_TRUE(x.files[0].checkMatches);
  EXPECT_TRUE(x.messages.empty());
  EXPECT_FALSE(x.complete);
}

TEST(Walk, LastDataAreaEndingAtTheWindowsEndEndsNormally) {
  Bytes archive = TwoFiles();
  // What follows the window would parse as another file; it must not be seen.
  Bytes file = Concat({archive, StoredFile("outside", ToBytes("no"))});
  // The window's length stops exactly behind the last byte of "two". That counts as a complete
  // walk, unlike a stop at a bad header.
  Extraction x = Extract(file, 0, static_cast<std::uint32_t>(archive.size()));
  EXPECT_EQ(Names(x), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(x.complete);
  EXPECT_TRUE(x.messages.empty());
}

TEST(Walk, HeadersTooShortForTheirFieldsAreRejected) {
  FileFields f;
  f.name = "name";
  Bytes header = FileHeader(f);
  // Claim a name longer than the header holds: the check is redone so only the length is wrong.
  Bytes counted(header.begin() + 4, header.end());
  // The name's length is at offset 33 of the header, and the copy lacks the first four bytes. The
  // header still holds a name of only four characters.
  counted[33 - 4] = 200;
  std::uint32_t check = CheckUpdate(CheckStart, counted.data(), counted.size());
  // Only the low 16 bits of the check are stored, low byte first. The size field in bytes 2 and 3
  // stays as it was, so the header is consistent except for the name's length.
  header[0] = static_cast<std::uint8_t>(check);
  header[1] = static_cast<std::uint8_t>(check >> 8);
  header.resize(4);
  header.insert(header.end(), counted.begin(), counted.end());
  Extraction x = Extract(Concat({MainHeader(), StoredFile("one", ToBytes("1")), header}));
  EXPECT_EQ(Names(x), std::vector<std::string>{"one"});
}

TEST(Walk, EmptyFileKeepsTheStartingCheck) {
  for (std::uint8_t method : {StoredMethod, Lz77Huffman}) {
    FileFields f;
    f.name = "empty";
    f.method = method;
    Extraction x = Extract(Concat({MainHeader(), FileHeader(f)}));
    ASSERT_EQ(x.files.size(), 1u);
    EXPECT_TRUE(x.files[0].bytes.empty());
    EXPECT_TRUE(x.files[0].checkMatches);
    // No bytes went through the check, so the register still holds its starting value, without a
    // final inversion, whichever method the header names.
    EXPECT_EQ(FileCheckRegister, 0xFFFFFFFFu);
  }
}

TEST(Walk, FilesThatCannotBeDecodedReportAndStop) {
  struct Case {
    const char* what;
    FileFields fields;
    const char* message;
    std::uint32_t error;
  };
  FileFields encrypted;
  encrypted.flags = HasDataArea | Encrypted;
  FileFields unknown;
  unknown.method = 2;
  unknown.unpackedSize = 5;
  FileFields hugeDictionary;
  hugeDictionary.method = Lz77Huffman;
  // The low four bits of the parameter plus 10 give the power of two: 11 + 10 = 21, one above the
  // largest dictionary accepted.
  hugeDictionary.parameter = 11;  // 2^21 bytes
  hugeDictionary.unpackedSize = 5;
  Case cases[] = {
      {"encrypted", encrypted, "\nFound passworded file. Decryption not supported.\n", 10},
      {"unknown method", unknown, "\nFile compressed with unknown method. Decompression not possible.\n", 10},
      {"dictionary above 2^20", hugeDictionary, "\nNot enough memory or dictionary of archive too large.\n", 1},
  };
  for (const Case& c : cases) {
    Extraction x = Extract(Concat({MainHeader(), FileHeader(c.fields), StoredFile("later", ToBytes("x"))}));
    EXPECT_EQ(x.messages, std::vector<std::string>{c.message}) << c.what;
    EXPECT_EQ(x.error, c.error) << c.what;
    // The failed file itself is listed, so a count of one means that "later" was not reached.
    EXPECT_EQ(x.files.size(), 1u) << c.what;  // the walk stops at the failed file
  }
}

TEST(Decoder, SolidArchiveCompressedFileRefersIntoAStoredOne) {
  std::string stored = "Gleamwright display driver for OS/2 Warp";
  FlatBlock b;
  // Distances are coded one less than the bytes they go back: 39 means 40, the whole length of the
  // stored text, hence its first byte. Distances this short add 2 to the coded length, so 9 copies
  // 11 bytes, "Gleamwright".
  b.NewDistance(static_cast<std::uint32_t>(stored.size() - 1), 9);  // the first 11 bytes
  b.Literals("!");
  Bits bits;
  b.Write(bits);
  std::string second = stored.substr(0, 11) + "!";
  Bytes archive = Concat({MainHeader(SolidArchive), StoredFile("stored", ToBytes(stored), SolidArchive),
                          PackedFile("packed", ToBytes(second), bits.Finish(), SolidArchive)});
  Extraction x = Extract(archive);
  ASSERT_EQ(x.files.size(), 2u);
  EXPECT_EQ(std::string(x.files[1].bytes.begin(), x.files[1].bytes.end()), second);
  EXPECT_TRUE(x.files[1].checkMatches);

  // Without the solid flag the dictionary starts over and the reference finds zeros.
  Bytes plain = Concat(
      {MainHeader(), StoredFile("stored", ToBytes(stored)), PackedFile("packed", ToBytes(second), bits.Finish())});
  Extraction y = Extract(plain);
  ASSERT_EQ(y.files.size(), 2u);
  EXPECT_FALSE(y.files[1].checkMatches);
}

TEST(Decoder, FailedFileLeavesTheNextAtDictionaryPositionZero) {
  // Driven step by step: the walk would stop after the failure; what matters here is the
  // decoder's state for whatever file it is given next in a solid archive.
  auto begin = [](std::uint8_t method, std::uint16_t parameter) {
    // Each call starts from an empty record and a cleared error, so the error of the failed file
    // cannot carry over into the next one.
    HeaderRecord.file = {};
    HeaderRecord.file.flags = HasDataArea | SolidArchive;
    HeaderRecord.file.method = method;
    HeaderRecord.file.parameter = parameter;
    ExtractError = 0;
    BeginFileDecoding();
  };
  MemoryFile memory(Bytes(16, 0));
  ResetReaderState();
  ResetDecoderState();
  ArchiveWindow = {memory.stream, 0, 16};
  ASSERT_TRUE(AllocateExtractionBuffers());
  ASSERT_TRUE(AllocateDictionary());
  ArchiveFacts.solid = true;
  Messages().clear();

  // Any position other than zero will do, so that a restart of the dictionary shows.
  Dictionary.position = 1234;
  // The oversized dictionary makes this file fail at its start. It must still count as the
  // archive's first file, or the next one would wrongly continue at 1234.
  begin(Lz77Huffman, 11);
  EXPECT_EQ(ExtractError, 1u);
  begin(StoredMethod, 0);
  EXPECT_EQ(Dictionary.position, 0u) << "the first-file flag survived the failure";

  Dictionary.position = 1234;
  begin(StoredMethod, 0);
  EXPECT_EQ(Dictionary.position, 1234u) << "later files of a solid archive continue";
  ReleaseDictionary();
  ReleaseExtractionBuffers();
  // The facts are global, and a solid flag left set would change how later tests decode.
  ArchiveFacts = {};
}

// A stream whose reads fail: the reader reports and gives up on the file.
TEST(ReadPackedData, InputErrorIsReported) {
  Bytes archive = Concat({MainHeader(), StoredFile("one", Bytes(5000, 'a'))});
  MemoryFile memory(archive);
  ResetReaderState();
  ArchiveWindow = {memory.stream, 0, static_cast<std::uint32_t>(archive.size())};
  ASSERT_TRUE(AllocateExtractionBuffers());
  ASSERT_TRUE(OpenArchive());
  // Both headers are read from the good stream first, so the failure falls in the data area, where
  // 5000 packed bytes are still expected.
  ASSERT_TRUE(ReadBlockHeader(true));
  Messages().clear();
  // Reading from a stream opened for writing only sets its error indicator.
  std::FILE* writeOnly = std::fopen("/dev/null", "w");
  ArchiveWindow.stream = writeOnly;
  std::uint8_t piece[100];
  ReadPackedData(piece, sizeof piece);
  EXPECT_EQ(Messages(), std::vector<std::string>{"\nRead error\n"});
  EXPECT_EQ(ExtractError, 6u);
  std::fclose(writeOnly);
  ReleaseExtractionBuffers();
  ResetReaderState();
}

}  // namespace
}  // namespace ace_test
