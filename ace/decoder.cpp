#include "ace/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ace/code_table.h"
#include "ace/format.h"
#include "ace/reader.h"
#include "ui/messages.h"

using namespace ace_format;

AceCheckRegister FileCheckRegister = kCheckStart;
DictionaryState Dictionary;

namespace {

constexpr int kTableEntries = 1 << kCodeWidthLimit;  // 2048
constexpr std::uint32_t kRefillWord = 1022;           // refilled when the word index gets here
constexpr std::uint32_t kRefillBytes = (kPackedBufferWords - 2) * 4;  // 4088
constexpr int kChunkReserve = kLongestMatch;  // a match may run this far past the target

// Fast tables pair each symbol with the width it consumes: symbol in the low 9 bits.
constexpr int kSymbolBits = 9;
constexpr std::uint16_t kSymbolMask = (1 << kSymbolBits) - 1;

struct CodeSet {
  std::uint8_t mainWidths[kMainSymbols];
  std::uint8_t lengthWidths[kMainSymbols];  // only the first 256 are used
  std::uint8_t widthCodeWidths[kWidthCodeSymbols];
  std::uint16_t mainTable[kTableEntries];
  std::uint16_t lengthTable[kTableEntries];
  std::uint16_t mainFast[kTableEntries];
  std::uint16_t lengthFast[kTableEntries];
  ace_codes::SortArrays sort;
};

struct DecoderState {
  CodeSet codes;
  std::uint32_t bitPosition;  // word index * 32 + bit offset of the next bit
  std::uint32_t history[4];   // distances in coded form (actual distance - 1)
  int newest;
  std::int32_t remaining;
  std::int16_t blockSymbols;
  bool firstFile;
  int produced;
  int target;
};

DecoderState S;

std::uint32_t* Words() { return ExtractionBuffers.packed; }

std::uint32_t WindowAt(std::uint32_t bitPosition) {
  std::uint32_t p = bitPosition >> 5;
  std::uint64_t pair = static_cast<std::uint64_t>(Words()[p]) << 32 | Words()[p + 1];
  return static_cast<std::uint32_t>((pair << (bitPosition & 31)) >> 32);
}

// The next n bits of the stream (n <= 32), most significant first.
std::uint32_t TopBits(int n) { return WindowAt(S.bitPosition) >> (32 - n); }

void RefillPackedBuffer() {
  std::uint32_t* w = Words();
  S.bitPosition -= kRefillWord * 32;
  w[0] = w[kRefillWord];
  w[1] = w[kRefillWord + 1];
  ReadPackedData(w + 2, kRefillBytes);
}

void Consume(unsigned n) {
  S.bitPosition += n;
  if ((S.bitPosition >> 5) == kRefillWord) RefillPackedBuffer();
}

std::uint32_t TakeBits(int n) {
  std::uint32_t v = TopBits(n);
  Consume(n);
  return v;
}

// An invalid code ends the chunk as if it were complete.
bool InvalidCode() {
  S.produced = S.target;
  return false;
}

bool BuildCodeTable(int maxWidth, int last, std::uint8_t* widths, std::uint16_t* table) {
  ace_codes::SortArrays& sort = S.codes.sort;
  int count = ace_codes::SortSymbols(sort, widths, last);
  if (count < 2) {
    widths[sort.symbols[0]] = 1;
    if (count == 0) count = 1;
  }
  const std::uint32_t entries = 1u << maxWidth;
  std::uint32_t pos = 0;
  for (int i = count - 1; i >= 0 && pos < entries; --i) {
    int width = sort.widths[i];
    if (width > maxWidth) return InvalidCode();
    std::uint32_t run = 1u << (maxWidth - width);
    if (pos + run > entries) return InvalidCode();
    std::fill(table + pos, table + pos + run, sort.symbols[i]);
    pos += run;
  }
  return true;
}

bool ReadCodeWidths(int maxWidth, std::uint16_t* table, std::uint8_t* widths, int last) {
  std::memset(widths, 0, kMainSymbols);
  std::fill(table, table + (1 << maxWidth), 0);
  int n = static_cast<int>(TakeBits(9));
  if (n > last) n = last;
  int low = static_cast<int>(TakeBits(4));
  int up = static_cast<int>(TakeBits(4));
  std::uint8_t* codeWidths = S.codes.widthCodeWidths;
  for (int i = 0; i <= up; ++i) codeWidths[i] = static_cast<std::uint8_t>(TakeBits(3));
  if (!BuildCodeTable(kWidthCodeLimit, up, codeWidths, table)) return false;

  int j = 0;
  while (j <= n) {
    int v = table[TopBits(kWidthCodeLimit)];
    Consume(codeWidths[v]);
    if (v < up) {
      widths[j++] = static_cast<std::uint8_t>(v);
    } else {
      int run = static_cast<int>(TakeBits(4)) + 4;
      for (; run > 0 && j <= n; --run) widths[j++] = 0;
    }
  }
  if (up > 0)
    for (int i = 1; i <= n; ++i) widths[i] = static_cast<std::uint8_t>((widths[i] + widths[i - 1]) % up);
  for (int i = 0; i <= n; ++i)
    if (widths[i] != 0) widths[i] = static_cast<std::uint8_t>(widths[i] + low);
  return BuildCodeTable(maxWidth, n, widths, table);
}

void BuildFastTable(const std::uint16_t* table, const std::uint8_t* widths, std::uint16_t* fast) {
  for (int k = 0; k < kTableEntries; ++k)
    fast[k] = static_cast<std::uint16_t>(table[k] | widths[table[k]] << kSymbolBits);
}

bool ReadBlockTables() {
  CodeSet& c = S.codes;
  if (!ReadCodeWidths(kCodeWidthLimit, c.mainTable, c.mainWidths, kMainSymbols - 1)) return false;
  if (!ReadCodeWidths(kCodeWidthLimit, c.lengthTable, c.lengthWidths, kLengthSymbols - 1))
    return false;
  S.blockSymbols = static_cast<std::int16_t>(TakeBits(kBlockSymbolBits));
  BuildFastTable(c.mainTable, c.mainWidths, c.mainFast);
  BuildFastTable(c.lengthTable, c.lengthWidths, c.lengthFast);
  return true;
}

// Moves history entry k (0 newest) to the front; the newer ones each move one place older.
std::uint32_t ReuseDistance(int k) {
  std::uint32_t d = S.history[(S.newest - k) & 3];
  for (int i = k; i >= 1; --i) S.history[(S.newest - i) & 3] = S.history[(S.newest - i + 1) & 3];
  S.history[S.newest] = d;
  return d;
}

// The hot loop keeps the stream position, the dictionary position and the counters in locals and
// hands them back to the shared state whenever something outside it may look at them.
void DecodeSymbols() {
  const CodeSet& c = S.codes;
  std::uint8_t* const dict = Dictionary.bytes;
  const std::uint32_t mask = Dictionary.mask;
  const std::uint32_t safeEnd = Dictionary.size - kLongestMatch;
  const int target = S.target;
  std::uint32_t bitPosition = S.bitPosition;
  std::uint32_t w = Dictionary.position;
  int produced = S.produced;
  std::int16_t blockSymbols = S.blockSymbols;

  // The next 32 to 64 bits of the stream in a register, most significant first: the same bits
  // the word buffer holds at bitPosition, loaded a word at a time (never beyond word 1022 before
  // the buffer is refilled, just as the two-word window would read them).
  const std::uint32_t* words = Words();
  std::uint64_t bits = 0;
  int available = 0;
  std::uint32_t nextWord = 0;
  auto load = [&] {
    std::uint32_t p = bitPosition >> 5;
    bits = (static_cast<std::uint64_t>(words[p]) << 32 | words[p + 1]) << (bitPosition & 31);
    available = 64 - static_cast<int>(bitPosition & 31);
    nextWord = p + 2;
  };
  load();

  auto store = [&] {
    S.bitPosition = bitPosition;
    Dictionary.position = w;
    S.produced = produced;
    S.blockSymbols = blockSymbols;
  };
  auto consume = [&](unsigned n) {
    bits <<= n;
    available -= static_cast<int>(n);
    bitPosition += n;
    if ((bitPosition >> 5) == kRefillWord) {
      S.bitPosition = bitPosition;
      RefillPackedBuffer();
      bitPosition = S.bitPosition;
      nextWord -= kRefillWord;
    }
    if (available < 32) {
      bits |= static_cast<std::uint64_t>(words[nextWord++]) << (32 - available);
      available += 32;
    }
  };
  auto decode = [&](const std::uint16_t* fast) {
    std::uint16_t entry = fast[bits >> (64 - kCodeWidthLimit)];
    consume(entry >> kSymbolBits);
    return entry & kSymbolMask;
  };

  while (produced < target) {
    if (blockSymbols == 0) {
      store();
      bool ok = ReadBlockTables();
      bitPosition = S.bitPosition;
      produced = S.produced;
      blockSymbols = S.blockSymbols;
      if (!ok) return;
      load();
    }
    int s = decode(c.mainFast);
    blockSymbols = static_cast<std::int16_t>(blockSymbols - 1);
    if (s < kFirstRepeatSymbol) {
      dict[w] = static_cast<std::uint8_t>(s);
      w = (w + 1) & mask;
      ++produced;
      continue;
    }
    std::uint32_t d;
    int base;
    if (s < kFirstDistanceSymbol) {
      int k = s - kFirstRepeatSymbol;
      d = ReuseDistance(k);
      base = k < 2 ? 2 : 3;
    } else {
      int code = s - kFirstDistanceSymbol;
      d = static_cast<std::uint32_t>(code);
      if (code > 1) {
        int extra = code - 1;
        d = static_cast<std::uint32_t>(bits >> (64 - extra)) + (1u << extra);
        consume(static_cast<unsigned>(extra));
      }
      S.newest = (S.newest + 1) & 3;
      S.history[S.newest] = d;
      base = 2 + (d > 255) + (d > 8191);
    }
    const int length = base + decode(c.lengthFast);
    std::uint32_t src = (w - (d + 1)) & mask;
    if (src < safeEnd && w < safeEnd) {
      int k = 0;
      if (d >= 7) {
        // Eight bytes at a time: with the source at least eight behind, each piece reads only
        // bytes already in place. No byte past the match is touched.
        for (; k + 8 <= length; k += 8) std::memcpy(dict + w + k, dict + src + k, 8);
      }
      for (; k < length; ++k) dict[w + k] = dict[src + k];
      w += static_cast<std::uint32_t>(length);
    } else {
      for (int k = 0; k < length; ++k) {
        dict[w] = dict[src];
        w = (w + 1) & mask;
        src = (src + 1) & mask;
      }
    }
    produced += length;
  }
  store();
}

void CopyFromDictionary(std::uint32_t start, std::uint8_t* destination, int count) {
  std::uint32_t first = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), Dictionary.size - start);
  std::memcpy(destination, Dictionary.bytes + start, first);
  std::memcpy(destination + first, Dictionary.bytes, static_cast<std::uint32_t>(count) - first);
}

int LzChunk(std::uint8_t* destination, int capacity) {
  std::uint32_t start = Dictionary.position;
  S.produced = 0;
  S.target = capacity - kChunkReserve;
  if (S.target > S.remaining) S.target = S.remaining;
  if (S.remaining > 0 && S.target > 0) {
    DecodeSymbols();
    CopyFromDictionary(start, destination, S.produced);
  }
  S.remaining -= S.produced;
  return S.produced;
}

constexpr int kStoredPiece = 1024;

int StoredChunk(std::uint8_t* destination, int capacity) {
  int total = 0;
  int left = capacity;
  for (;;) {
    int n = std::min({S.remaining, left, kStoredPiece});
    if (n <= 0) break;
    std::uint32_t got = ReadPackedData(Words(), static_cast<std::uint32_t>(n));
    if (got == 0) break;
    std::memcpy(destination + total, Words(), got);
    total += static_cast<int>(got);
    left -= static_cast<int>(got);
  }
  S.remaining -= total;
  // Stored bytes enter the dictionary too: a later compressed file may refer back into them.
  for (int k = 0; k < total; ++k) {
    Dictionary.bytes[Dictionary.position] = destination[k];
    Dictionary.position = (Dictionary.position + 1) & Dictionary.mask;
  }
  return total;
}

}  // namespace

bool AllocateDictionary() {
  int e = kMaxDictionaryExponent;
  std::uint8_t* bytes = nullptr;
  for (; e >= kSmallestDictionaryExponent; --e) {
    // Zero-filled, so that a damaged stream pointing before the first byte copies zeros rather
    // than whatever the heap held.
    bytes = static_cast<std::uint8_t*>(std::calloc(std::size_t{1} << e, 1));
    if (bytes) break;
  }
  if (!bytes) {
    ExtractError = kExtractMemory;
    return false;
  }
  Dictionary.bytes = bytes;
  Dictionary.exponent = static_cast<std::int16_t>(e);
  Dictionary.size = 1u << e;
  Dictionary.mask = Dictionary.size - 1;
  S.firstFile = true;
  return true;
}

void ReleaseDictionary() {
  std::free(Dictionary.bytes);
  Dictionary = {};
}

void BeginFileDecoding() {
  const AceFileHeader& file = HeaderRecord.file;
  if (file.flags & kEncrypted) {
    ReportError("\nFound passworded file. Decryption not supported.\n");
    ExtractError = kExtractUnsupported;
    return;
  }
  FileCheckRegister = kCheckStart;
  S.remaining = static_cast<std::int32_t>(file.unpackedSize);
  if (file.method == kLz77Huffman) {
    if ((file.parameter & 15) + 10 > Dictionary.exponent) {
      ReportError("\nNot enough memory or dictionary of archive too large.\n");
      ExtractError = kExtractMemory;
      return;
    }
    ReadPackedData(Words(), kPackedBufferWords * 4);
    S.bitPosition = 0;
    S.blockSymbols = 0;
  }
  if (!ArchiveFacts.solid || S.firstFile) Dictionary.position = 0;
  std::fill(std::begin(S.history), std::end(S.history), 0u);
  S.newest = 0;
  S.firstFile = false;
}

int DecodeChunk(std::uint8_t* destination, int capacity) {
  if (!Dictionary.bytes || !Words()) return 0;
  int produced = 0;
  switch (HeaderRecord.file.method) {
    case kStored:
      produced = StoredChunk(destination, capacity);
      break;
    case kLz77Huffman:
      produced = LzChunk(destination, capacity);
      break;
    default:
      ReportError("\nFile compressed with unknown method. Decompression not possible.\n");
      ExtractError = kExtractUnsupported;
      break;
  }
  FileCheckRegister = CheckUpdate(FileCheckRegister, destination, static_cast<std::size_t>(produced));
  return produced;
}

void ResetDecoderState() {
  S = {};
  Dictionary = {};
}
