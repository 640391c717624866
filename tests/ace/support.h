// Fixtures for the archive engine's tests: a recorder for the messages the reader and decoder
// show, a bit writer that lays out method-1 streams symbol by symbol, raw header builders, and a
// runner that extracts an in-memory archive through the real reader and decoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ace/format.h"

namespace ace_test {

// Every text ReportError was asked to show, formatted, in order.
std::vector<std::string>& Messages();

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text);

// Most significant bit first into 32-bit little-endian words, as the decoder reads them.
class Bits {
 public:
  void Put(std::uint32_t value, int count);
  Bytes Finish() const;  // padded to whole words
 private:
  Bytes words_;
  std::uint64_t pending_ = 0;
  int count_ = 0;
};

// Blocks whose codes are flat: every main symbol has width 9, every length symbol width 8, so a
// stream can be written by hand. Symbols are collected, then Write() emits, for every 32767 of
// them, a block: tables, count, symbols.
class FlatBlock {
 public:
  void Literal(std::uint8_t byte);
  void Literals(const std::string& text);
  void NewDistance(std::uint32_t coded, int lengthSymbol);  // coded = actual distance - 1
  void Repeat(int k, int lengthSymbol);
  void Write(Bits& bits) const;
  int Symbols() const { return static_cast<int>(symbols_.size()); }

 private:
  struct Symbol {
    int main;
    int length;
    std::uint32_t extra;
    int extraCount;
  };
  std::vector<Symbol> symbols_;
};

// The code each symbol 0..last gets from these widths (as the decoder's table gives it).
struct FixtureCode {
  std::uint32_t bits;
  int width;
};
std::vector<FixtureCode> CodesFor(const std::vector<std::uint8_t>& widths, int last, int maxWidth);

// A width section with low 0 and up 15 (width code: every symbol width 4), no zero-run escape.
void PutWidthSection(Bits& bits, const std::vector<std::uint8_t>& widths, int last);

// Raw headers (check computed over the counted bytes).
Bytes MainHeader(std::uint16_t flags = 0, const Bytes& tail = {});
struct FileFields {
  std::string name = "file";
  std::uint16_t flags = ace::format::HasDataArea;
  std::uint32_t packedSize = 0;
  std::uint32_t unpackedSize = 0;
  std::uint32_t dateTime = 0x5A8F6000;
  std::uint32_t attributes = ace::format::ArchiveAttribute;
  std::uint32_t fileCheck = 0xFFFFFFFF;
  std::uint8_t method = ace::format::StoredMethod;
  std::uint16_t parameter = 10;
  Bytes extraTail;  // bytes after the name (a comment, for instance)
};
Bytes FileHeader(const FileFields& f);
// A stored file block whose header fields match `contents`.
Bytes StoredFile(const std::string& name, const Bytes& contents, std::uint16_t extraFlags = 0);
// A method-1 file block around a hand-written stream.
Bytes PackedFile(const std::string& name, const Bytes& contents, const Bytes& stream, std::uint16_t extraFlags = 0);
Bytes BlockHeader(std::uint8_t type, std::uint16_t flags, const Bytes& rest);

Bytes Concat(std::initializer_list<Bytes> parts);

// Bytes that do not compress (a linear congruential sequence from seed).
Bytes Noise(std::size_t n, std::uint32_t seed);
// Text from a small vocabulary that compresses well; its phrases recur within and across files.
Bytes Text(std::size_t n, std::uint32_t seed = 1);

// Result of extracting an archive with the engine.
struct ExtractedFile {
  std::string name;
  Bytes bytes;
  bool checkMatches = false;
  std::uint32_t check = 0;
};
struct Extraction {
  bool opened = false;
  bool complete = false;
  std::uint32_t error = 0;
  std::vector<ExtractedFile> files;
  std::vector<std::string> messages;
};
// Writes `file` to a temporary stream and extracts the window [start, start + size); size 0
// means to the end of the file.
Extraction Extract(const Bytes& file, std::uint32_t start = 0, std::uint32_t size = 0);

// A temporary stream holding bytes, closed on destruction.
struct MemoryFile {
  explicit MemoryFile(const Bytes& bytes);
  ~MemoryFile();
  std::FILE* stream;
};

}  // namespace ace_test
