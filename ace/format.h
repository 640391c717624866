// On-disk layout of ACE 1.0 archives: block kinds, flags, methods and the fixed parts of the
// main and file headers. Shared by the reader and the encoder; numbers are little-endian, which
// is also the byte order of every machine this code targets (checked below), so the fixed parts
// are copied in and out of these records as they stand.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "archive records are copied as they stand; a big-endian port must swap them");

namespace ace::format {

inline constexpr char AceSignature[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};

enum BlockType : std::uint8_t { MainBlock = 0, FileBlock = 1 };

enum BlockFlag : std::uint16_t {
  HasDataArea = 0x0001,
  HasComment = 0x0002,
  MultiVolume = 0x0800,
  HasAuthenticity = 0x1000,
  ContinuesInNextVolume = 0x2000,
  Encrypted = 0x4000,
  SolidArchive = 0x8000,
};

enum Method : std::uint8_t { StoredMethod = 0, Lz77Huffman = 1 };

enum Attribute : std::uint32_t {
  ReadOnly = 0x01,
  Hidden = 0x02,
  SystemAttribute = 0x04,
  DirectoryAttribute = 0x10,
  ArchiveAttribute = 0x20,
};

// Bytes of the common header in front of the counted header bytes: check and size.
inline constexpr unsigned HeaderPrefix = 4;
// The header buffer holds this many of the counted bytes; longer headers are read past it.
inline constexpr unsigned HeaderBufferSize = 2039;

#pragma pack(push, 1)
struct AceBlockHeader {
  std::uint16_t headerCheck;
  std::uint16_t headerSize;  // bytes that follow this field
  std::uint8_t type;
  std::uint16_t flags;
  std::uint32_t dataSize;  // present only with HasDataArea
};

struct AceMainHeader {
  std::uint16_t headerCheck;
  std::uint16_t headerSize;
  std::uint8_t type;
  std::uint16_t flags;
  char signature[7];
  std::uint8_t versionNeeded;
  std::uint8_t versionCreator;
  std::uint8_t hostSystem;
  std::uint8_t volumeNumber;
  std::uint32_t created;  // DOS date and time
  std::uint16_t reserved1;
  std::uint16_t reserved2;
  std::uint32_t reserved3;
  std::uint8_t authenticityLength;
};

struct AceFileHeader {
  std::uint16_t headerCheck;
  std::uint16_t headerSize;
  std::uint8_t type;
  std::uint16_t flags;
  std::uint32_t packedSize;
  std::uint32_t unpackedSize;
  std::uint32_t dateTime;  // DOS date and time
  std::uint32_t attributes;
  std::uint32_t fileCheck;
  std::uint8_t method;
  std::uint8_t level;
  std::uint16_t parameter;  // low 4 bits: dictionary exponent - 10
  std::uint16_t reserved;
  std::uint16_t nameLength;
};
#pragma pack(pop)

static_assert(sizeof(AceBlockHeader) == 11);
static_assert(sizeof(AceMainHeader) == 31);
static_assert(sizeof(AceFileHeader) == 35);
static_assert(offsetof(AceMainHeader, signature) == 7);
static_assert(offsetof(AceMainHeader, created) == 18);
static_assert(offsetof(AceFileHeader, fileCheck) == 23);
static_assert(offsetof(AceFileHeader, nameLength) == 33);

// Counted header bytes (after the size field) that each kind needs for its fixed fields.
inline constexpr unsigned MainFixedSize = sizeof(AceMainHeader) - HeaderPrefix;  // 27
inline constexpr unsigned FileFixedSize = sizeof(AceFileHeader) - HeaderPrefix;  // 31

// Bit-stream constants of method 1.
inline constexpr int MainSymbols = 283;  // 256 literals, 4 repeated distances, 23 distance codes
inline constexpr int LengthSymbols = 256;
inline constexpr int CodeWidthLimit = 11;  // main and length codes
inline constexpr int WidthCodeLimit = 7;   // the code that carries the widths
inline constexpr int WidthCodeSymbols = 16;
inline constexpr int FirstRepeatSymbol = 256;
inline constexpr int FirstDistanceSymbol = 260;
inline constexpr int LongestMatch = 259;
inline constexpr int BlockSymbolBits = 15;
inline constexpr int MaxDictionaryExponent = 20;

}  // namespace ace::format
