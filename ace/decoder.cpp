#include "ace/decoder.h"

#include <algorithm>
#include <array>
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
constexpr int kWidthCodeEntries = 1 << kWidthCodeLimit;  // 128
constexpr std::uint32_t kRefillWord = 1022;           // refilled when the word index gets here
constexpr std::uint32_t kRefillBytes = (kPackedBufferWords - 2) * 4;  // 4088
constexpr int kChunkReserve = kLongestMatch;  // a match may run this far past the target

// Fast tables pair each symbol with the width it consumes: symbol in the low 9 bits, the width
// (at most 11) in the 4 above.
constexpr int kSymbolBits = 9;
constexpr std::uint16_t kSymbolMask = (1 << kSymbolBits) - 1;
constexpr std::uint32_t kWidthMask = 15;
// Main-code entries add the match facts (see MainEntry).
constexpr int kExtraBitsShift = 16;
constexpr std::uint32_t kExtraBitsMask = 31;
constexpr int kBaseLengthShift = 24;

struct CodeSet {
  std::uint8_t mainWidths[kMainSymbols];
  std::uint8_t lengthWidths[kMainSymbols];  // only the first 256 are used
  std::uint8_t widthCodeWidths[kWidthCodeSymbols];
  // The width code's table; the format builds it in the first 128 entries of the table of the
  // code being read, so a code that leaves part of its table unfilled leaves these entries there.
  std::uint16_t widthCodeTable[kWidthCodeEntries];
  // The main and length tables, each entry holding its symbol and that symbol's width (and, in
  // the main table, the facts of a match symbol: MainEntry).
  std::uint32_t mainFast[kTableEntries];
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

// Words 1022 and 1023 become words 0 and 1, the rest of the buffer is read anew.
void MovePackedWordsDown() {
  std::uint32_t* w = Words();
  w[0] = w[kRefillWord];
  w[1] = w[kRefillWord + 1];
  ReadPackedData(w + 2, kRefillBytes);
}

void RefillPackedBuffer() {
  S.bitPosition -= kRefillWord * 32;
  MovePackedWordsDown();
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

// Hands out the codes as the format's table would hold them, shortest first from entry 0: the
// entry for each code gets entry(symbol), a run of 2^(maxWidth - width) entries. Returns the end
// of the filled entries, or 0 for an invalid code (a width above maxWidth, or more entries than
// the table holds).
template <typename Entry, typename MakeEntry>
std::uint32_t FillCodeTable(int maxWidth, int last, std::uint8_t* widths, Entry* table, MakeEntry entry) {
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
    if (width > maxWidth) return 0;
    std::uint32_t run = 1u << (maxWidth - width);
    if (pos + run > entries) return 0;
    std::fill(table + pos, table + pos + run, entry(sort.symbols[i]));
    pos += run;
  }
  return pos;
}

// Reads one code's width section into `widths` and builds its table with makeEntry(symbol, width)
// in every entry, as FillCodeTable describes.
template <typename Entry, typename MakeEntry>
bool ReadCodeWidths(Entry* fast, std::uint8_t* widths, int last, MakeEntry makeEntry) {
  std::memset(widths, 0, kMainSymbols);
  int n = static_cast<int>(TakeBits(9));
  if (n > last) n = last;
  int low = static_cast<int>(TakeBits(4));
  int up = static_cast<int>(TakeBits(4));
  std::uint8_t* codeWidths = S.codes.widthCodeWidths;
  for (int i = 0; i <= up; ++i) codeWidths[i] = static_cast<std::uint8_t>(TakeBits(3));
  std::uint16_t* widthTable = S.codes.widthCodeTable;
  std::fill(widthTable, widthTable + kWidthCodeEntries, 0);
  auto symbolOnly = [](std::uint16_t symbol) { return symbol; };
  if (FillCodeTable(kWidthCodeLimit, up, codeWidths, widthTable, symbolOnly) == 0) return InvalidCode();

  // Each round reads one width-code symbol and, after the escape, its 4-bit run from the same
  // window, and refills once at its end: the refill moves words 1022 and 1023 to the front
  // unchanged, so it makes no difference whether it comes between the two reads or after them.
  std::uint32_t position = S.bitPosition;
  int j = 0;
  while (j <= n) {
    const std::uint32_t window = WindowAt(position);
    const int v = widthTable[window >> (32 - kWidthCodeLimit)];
    const int codeWidth = codeWidths[v];
    position += static_cast<std::uint32_t>(codeWidth);
    if (v < up) {
      widths[j++] = static_cast<std::uint8_t>(v);
    } else {
      // The widths were cleared above, so a run of zeros only moves on.
      const int run = static_cast<int>((window << codeWidth) >> 28) + 4;
      position += 4;
      j = std::min(j + run, n + 1);
    }
    if ((position >> 5) >= kRefillWord) {
      position -= kRefillWord * 32;
      MovePackedWordsDown();
    }
  }
  S.bitPosition = position;
  // Every width here is below up (a width-code symbol below the escape, or a zero), so the sum
  // of two stays below 2 * up and the remainder is one conditional subtraction; the running value
  // stays in a register, and `low` is added as each width is stored. With up = 0 every width is a
  // zero from the escape, and stays one.
  if (up > 0) {
    int running = 0;
    for (int i = 0; i <= n; ++i) {
      running += widths[i];
      if (running >= up) running -= up;
      widths[i] = static_cast<std::uint8_t>(running != 0 ? running + low : 0);
    }
  }

  auto withWidth = [widths, makeEntry](std::uint16_t symbol) { return makeEntry(symbol, widths[symbol]); };
  const std::uint32_t filled = FillCodeTable(kCodeWidthLimit, n, widths, fast, withWidth);
  if (filled == 0) return InvalidCode();
  // What a code leaves unfilled keeps what the format's table held there: the width code's
  // entries in the first 128, zeros after them.
  for (std::uint32_t k = filled; k < kWidthCodeEntries; ++k) fast[k] = withWidth(widthTable[k]);
  for (std::uint32_t k = std::max<std::uint32_t>(filled, kWidthCodeEntries); k < kTableEntries; ++k)
    fast[k] = withWidth(0);
  return true;
}

std::uint16_t LengthEntry(std::uint16_t symbol, std::uint8_t width) {
  return static_cast<std::uint16_t>(symbol | width << kSymbolBits);
}

// A main-code entry carries, beside its symbol and width, what a match symbol implies: the count
// of extra distance bits and the base length (2 for repeated distances 0 and 1, 3 for 2 and 3; 2
// for new distances, plus one above 255 and one more above 8191, which code c has from c = 9 and
// c = 14 on, its distances lying in 2^(c - 1) .. 2^c - 1).
std::uint32_t MainEntry(std::uint16_t symbol, std::uint8_t width) {
  std::uint32_t extra = 0;
  std::uint32_t base = 0;
  if (symbol >= kFirstDistanceSymbol) {
    const std::uint32_t code = symbol - kFirstDistanceSymbol;
    extra = code > 1 ? code - 1 : 0;
    base = 2 + (code >= 9) + (code >= 14);
  } else if (symbol >= kFirstRepeatSymbol) {
    base = symbol - kFirstRepeatSymbol < 2 ? 2 : 3;
  }
  return symbol | static_cast<std::uint32_t>(width) << kSymbolBits | extra << kExtraBitsShift |
         base << kBaseLengthShift;
}

bool ReadBlockTables() {
  CodeSet& c = S.codes;
  if (!ReadCodeWidths(c.mainFast, c.mainWidths, kMainSymbols - 1, MainEntry)) return false;
  if (!ReadCodeWidths(c.lengthFast, c.lengthWidths, kLengthSymbols - 1, LengthEntry)) return false;
  S.blockSymbols = static_cast<std::int16_t>(TakeBits(kBlockSymbolBits));
  return true;
}

// The stream's next bits, most significant first, read straight from the packed buffer at
// `position`: the two words the window would combine, as one 64-bit load turned round (the
// buffer holds little-endian words, first word first). At least 33 of the bits are the stream's.
// The words come from within the buffer as long as the position lies before word 1023.
struct BitCursor {
  std::uint32_t position;  // word index * 32 + bit offset of the next bit
  std::uint64_t bits;      // the bits from `position` on, topped up by Look

  void Look(const std::uint32_t* words) {
    std::uint64_t pair;
    std::memcpy(&pair, words + (position >> 5), 8);
    bits = ((pair << 32) | (pair >> 32)) << (position & 31);
  }
  void Drop(unsigned n) {
    bits <<= n;
    position += n;
  }
  std::uint32_t DecodeMain(const std::uint32_t* fast) {
    std::uint32_t entry = fast[bits >> (64 - kCodeWidthLimit)];
    Drop((entry >> kSymbolBits) & kWidthMask);
    return entry;
  }
  int Decode(const std::uint16_t* fast) {
    std::uint16_t entry = fast[bits >> (64 - kCodeWidthLimit)];
    Drop(entry >> kSymbolBits);
    return entry & kSymbolMask;
  }
};

// Match copies well inside the ring go in pieces of sixteen or eight bytes, the first
// thirty-two or sixteen whatever the length (most matches are short, and a fixed copy spares a
// poorly predicted loop). Up to thirty-one bytes past the match get written on the way; they
// are the oldest history, which a later match may still read, so they are saved first and put
// back after.
constexpr std::uint32_t kCopyMargin = 16 * ((kLongestMatch + 15) / 16) + 32;

std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

struct Piece16 {
  std::uint8_t bytes[16];
};
Piece16 Load16(const std::uint8_t* p) {
  Piece16 v;
  std::memcpy(&v, p, 16);
  return v;
}
void Store16(std::uint8_t* p, const Piece16& v) { std::memcpy(p, &v, 16); }

// Both `w` and `src` lie at least kCopyMargin before the ring's end. Each piece is read whole
// before it is written, and after the pieces before it have been written: a source at least a
// piece behind finds its bytes in place, a source ahead (the distance wrapped round the ring)
// finds them untouched.
[[gnu::always_inline]] inline void CopyMatchInside(std::uint8_t* dict, std::uint32_t w, std::uint32_t src, int length) {
  std::uint8_t* out = dict + w;
  const std::uint8_t* in = dict + src;
  const Piece16 beyond0 = Load16(out + length);
  const Piece16 beyond1 = Load16(out + length + 16);
  const std::uint32_t behind = src < w ? w - src : 0xFFFFFFFFu;
  if (behind >= 16) [[likely]] {
    Store16(out, Load16(in));
    Store16(out + 16, Load16(in + 16));
    for (int k = 32; k < length; k += 16) Store16(out + k, Load16(in + k));
  } else if (behind >= 8) {
    Store8(out, Load8(in));
    Store8(out + 8, Load8(in + 8));
    for (int k = 16; k < length; k += 8) Store8(out + k, Load8(in + k));
  } else {
    // The last `behind` bytes repeat. Eight of them are laid down byte by byte; that pattern
    // then goes out whole at every multiple of the distance.
    std::uint64_t pattern;
    int step;
    if (behind == 1) {
      pattern = in[0] * 0x0101010101010101ull;
      step = 8;
    } else {
      for (int k = 0; k < 8; ++k) out[k] = in[k];
      pattern = Load8(out);
      step = static_cast<int>(8 / behind * behind);
    }
    for (int k = 0; k < length; k += step) Store8(out + k, pattern);
  }
  Store16(out + length, beyond0);
  Store16(out + length + 16, beyond1);
}

// The four most recent distances by age, newest first, held in registers by the symbol loop; the
// shared state keeps them as the format does, in a ring with the index of the newest.
struct RecentDistances {
  std::uint32_t age0, age1, age2, age3;
  int newest;
  static RecentDistances From(const std::uint32_t (&ring)[4], int newest) {
    return {ring[newest & 3], ring[(newest - 1) & 3], ring[(newest - 2) & 3], ring[(newest - 3) & 3], newest};
  }
  void To(std::uint32_t (&ring)[4], int& newestIndex) const {
    ring[newest & 3] = age0;
    ring[(newest - 1) & 3] = age1;
    ring[(newest - 2) & 3] = age2;
    ring[(newest - 3) & 3] = age3;
    newestIndex = newest;
  }
  // A new distance takes the next place in the ring, the oldest one's.
  void Push(std::uint32_t d) {
    age3 = age2;
    age2 = age1;
    age1 = age0;
    age0 = d;
    newest = (newest + 1) & 3;
  }
};

// The distance of new-distance code c before its extra bits: c itself for codes 0 and 1, 2^(c - 1)
// above them.
constexpr auto kDistanceBase = [] {
  std::array<std::uint32_t, kMainSymbols - kFirstDistanceSymbol> base{};
  for (std::size_t c = 0; c < base.size(); ++c) base[c] = c < 2 ? static_cast<std::uint32_t>(c) : 1u << (c - 1);
  return base;
}();

// The hot loop keeps the stream, the dictionary position, the counters and the history in
// locals and hands them back to the shared state whenever something outside it may look.
[[gnu::always_inline]] inline void DecodeSymbolsLoop() {
  const CodeSet& c = S.codes;
  std::uint8_t* const dict = Dictionary.bytes;
  const std::uint32_t mask = Dictionary.mask;
  const std::uint32_t copyLimit = Dictionary.size - kCopyMargin;
  const int target = S.target;
  std::uint32_t w = Dictionary.position;
  int produced = S.produced;
  std::int16_t blockSymbols = S.blockSymbols;
  RecentDistances recent = RecentDistances::From(S.history, S.newest);
  const std::uint32_t* const words = Words();
  BitCursor r{S.bitPosition, 0};

  auto store = [&] {
    S.bitPosition = r.position;
    Dictionary.position = w;
    S.produced = produced;
    S.blockSymbols = blockSymbols;
    recent.To(S.history, S.newest);
  };
  auto literal = [&](int s) {
    dict[w] = static_cast<std::uint8_t>(s);
    w = (w + 1) & mask;
    ++produced;
  };

  while (produced < target) {
    if (blockSymbols == 0) {
      store();
      bool ok = ReadBlockTables();
      produced = S.produced;
      blockSymbols = S.blockSymbols;
      if (!ok) return;  // the shared state is already where the failed tables left it
      r.position = S.bitPosition;
    }
    // One look covers two main symbols, or a main symbol and a repeated distance's length. The
    // second is taken when both the chunk and the block have room for it after the first.
    const int room = std::min<int>(target - produced, blockSymbols);
    r.Look(words);
    std::uint32_t entry = r.DecodeMain(c.mainFast);
    int s = static_cast<int>(entry & kSymbolMask);
    --blockSymbols;
    if (s < kFirstRepeatSymbol) {
      literal(s);
      if (room >= 2) {
        entry = r.DecodeMain(c.mainFast);
        s = static_cast<int>(entry & kSymbolMask);
        --blockSymbols;
        if (s < kFirstRepeatSymbol) literal(s);
      }
    }
    if (s >= kFirstRepeatSymbol) {
      std::uint32_t d;
      if (s < kFirstDistanceSymbol) {
        // The distance of age k moves to the front; the newer ones each become one older.
        const int k = s - kFirstRepeatSymbol;
        d = k == 0 ? recent.age0 : k == 1 ? recent.age1 : k == 2 ? recent.age2 : recent.age3;
        recent.age3 = k >= 3 ? recent.age2 : recent.age3;
        recent.age2 = k >= 2 ? recent.age1 : recent.age2;
        recent.age1 = k >= 1 ? recent.age0 : recent.age1;
        recent.age0 = d;
      } else {
        r.Look(words);  // up to 21 extra bits and an 11-bit length
        // Codes 0 and 1 take no extra bits, and the shifts then yield 0 (the top bit of
        // bits >> 1 is clear).
        const unsigned extra = (entry >> kExtraBitsShift) & kExtraBitsMask;
        const std::uint32_t taken = static_cast<std::uint32_t>((r.bits >> 1) >> (63 - extra));
        d = kDistanceBase[s - kFirstDistanceSymbol] + taken;
        r.Drop(extra);
        recent.Push(d);
      }
      const int base = static_cast<int>(entry >> kBaseLengthShift);
      const int length = base + r.Decode(c.lengthFast);
      std::uint32_t src = (w - (d + 1)) & mask;
      if (w < copyLimit && src < copyLimit) {
        CopyMatchInside(dict, w, src, length);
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
    // Every look above happens before word 1023 and a round moves the stream by at most 54
    // bits, so from below word 1022 it ends in word 1023 at the latest: the refill is the one
    // the window would have made on the way, with the same words.
    if (r.position >= kRefillWord * 32) {
      MovePackedWordsDown();
      r.position -= kRefillWord * 32;
    }
  }
  store();
}

// The loop is built twice: as is, and for processors with BMI2, whose shifts by a register
// amount are single instructions that leave the flags alone; it shifts the bit window by a
// code's width for every symbol, and that build runs about 4 % faster. The processor is asked
// once which one it can run.
void DecodeSymbolsPortable() { DecodeSymbolsLoop(); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("bmi2")]] void DecodeSymbolsBmi2() { DecodeSymbolsLoop(); }

void (*FastestSymbolLoop())() {
  // The processor facts may not be read in yet when static initialisation asks.
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") ? DecodeSymbolsBmi2 : DecodeSymbolsPortable;
}
#else
void (*FastestSymbolLoop())() { return DecodeSymbolsPortable; }
#endif

void (*ChosenSymbolLoop)() = FastestSymbolLoop();

void DecodeSymbols() { ChosenSymbolLoop(); }

// The chunk leaves the ring and enters the file's check in the same pass.
void CopyFromDictionary(std::uint32_t start, std::uint8_t* destination, int count) {
  std::uint32_t first = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), Dictionary.size - start);
  FileCheckRegister = CheckCopy(FileCheckRegister, destination, Dictionary.bytes + start, first);
  FileCheckRegister = CheckCopy(FileCheckRegister, destination + first, Dictionary.bytes,
                                static_cast<std::uint32_t>(count) - first);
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
  FileCheckRegister = CheckUpdate(FileCheckRegister, destination, static_cast<std::size_t>(total));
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
  return produced;
}

void UseSymbolLoop(SymbolLoop loop) {
  ChosenSymbolLoop = loop == SymbolLoop::kPortable ? DecodeSymbolsPortable : FastestSymbolLoop();
}

void ResetDecoderState() {
  S = {};
  Dictionary = {};
}
