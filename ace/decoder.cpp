#include "ace/decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "ace/code_table.h"
#include "ace/format.h"
#include "ace/reader.h"
#include "ace/report.h"
#include "ace/wide_vectors.h"

using namespace ace::format;

AceCheckRegister FileCheckRegister = CheckStart;
DictionaryState Dictionary;

namespace {

constexpr int TableEntries = 1 << CodeWidthLimit;                   // 2048
constexpr int WidthCodeEntries = 1 << WidthCodeLimit;               // 128
constexpr std::uint32_t RefillWord = 1022;                          // refilled when the word index gets here
constexpr std::uint32_t RefillBytes = (PackedBufferWords - 2) * 4;  // 4088
constexpr int ChunkReserve = LongestMatch;                          // a match may run this far past the target

// Main and length table entries put the bits a symbol takes (its width, at most 11; for a new
// distance the width and the extra bits after it, at most 32) in their low six bits, with the
// next two clear, so that the symbol loop shifts its bit register by the entry itself (a shift
// by a register amount takes the amount's low six bits) and takes them off its bit count with one
// subtraction. Bits 8 to 15 hold a literal's byte, a length symbol, a repeated distance's age or
// a new distance's code. A match's entry holds what the match implies above them (see MainEntry),
// its base length (2 to 4) in the top bits among them, so it is at or above MatchEntry and a
// literal's below. The two shift amounts that find a new distance's extra bits are fields of six
// bits with nothing above them that a shift by a register amount would see.
constexpr int ValueShift = 8;
constexpr std::uint32_t MatchEntry = 1u << 16;
constexpr std::uint32_t NewDistanceEntry = 1u << 16;
constexpr int CodeWidthShift = 17;   // the main code's own width, 6 bits (the top two clear)
constexpr int ExtraShiftShift = 23;  // 63 - the extra bits, 6 bits
constexpr int BaseLengthShift = 29;  // 3 bits, the top ones
static_assert(CodeWidthShift + 6 == ExtraShiftShift && ExtraShiftShift + 6 == BaseLengthShift);
static_assert((0xFFu << ValueShift | 63u) < MatchEntry && (2u << BaseLengthShift) >= MatchEntry);

// The symbol loop reads the packed words as one big-endian byte string, so that any byte of the
// stream starts an eight-byte load; the slack lets a load begin at the buffer's last bytes.
constexpr std::uint32_t StreamBytes = PackedBufferWords * 4;
constexpr std::uint32_t StreamSlack = 32;

// A width section's read stores each width, or a zero run's repeated width, as 24 bytes (see
// ReadCodeWidths), so the widths have room for them behind their last symbol.
constexpr int WidthStoreBytes = 24;

struct CodeSet {
  std::uint8_t mainWidths[MainSymbols + WidthStoreBytes];
  std::uint8_t lengthWidths[MainSymbols + WidthStoreBytes];  // only the first 256 are used
  std::uint8_t widthCodeWidths[WidthCodeSymbols];
  // The width code's table, each entry as the width section's read takes it (WidthStep). The
  // format builds it in the first 128 entries of the table of the code being read, so a code that
  // leaves part of its table unfilled leaves these entries' symbols there.
  std::uint32_t widthCodeSteps[WidthCodeEntries];
  // The main and length tables, each entry holding its symbol's width and value (and, in the
  // main table, the facts of a match symbol: MainEntry).
  // On 64-byte lines, where the fill's 64-byte stores of the long runs fall whole.
  alignas(64) std::uint32_t mainFast[TableEntries];
  alignas(64) std::uint16_t lengthFast[TableEntries];
  ace::codes::SortArrays sort;
};

// The four most recent distances by age, newest first, in coded form (actual distance - 1). The
// format keeps them in a ring with the index of the newest; by age is the same list, and spares
// the symbol loop the index.
//
// A match either repeats the distance of some age k, which moves to the front while the newer
// ones each become one older, or brings a new one, which goes to the front while all four become
// one older (the oldest dropping out): both are "the distances up to age k move one older and the
// front takes d", with k = 3 for a new distance. Done that way, without a branch on k (as
// unpredictable as the data), all four ages move at once in a vector register, under the mask of
// the ages 0..k. (The compiler still branches on the kind of match; masks in place of that
// branch measured slower.)
struct RecentDistances {
  std::uint32_t age[4];

  // `fresh` is the new distance when there is one; returns the match's distance.
  std::uint32_t Update(bool isNew, std::uint32_t repeatedAge, std::uint32_t fresh) {
    const std::uint32_t d = isNew ? fresh : age[repeatedAge & 3];
    const std::uint32_t k = isNew ? 3 : repeatedAge & 3;
#if defined(__SSE2__)
    const __m128i ages = _mm_loadu_si128(reinterpret_cast<const __m128i*>(age));
    const __m128i moved = _mm_load_si128(reinterpret_cast<const __m128i*>(MovedAges[k]));
    const __m128i older = _mm_and_si128(_mm_slli_si128(ages, 4), moved);
    const __m128i updated =
        _mm_or_si128(_mm_or_si128(older, _mm_andnot_si128(moved, ages)), _mm_cvtsi32_si128(static_cast<int>(d)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(age), updated);
#else
    for (std::uint32_t j = 3; j >= 1; --j)
      if (j <= k) age[j] = age[j - 1];
    age[0] = d;
#endif
    return d;
  }

#if defined(__SSE2__)
  // The same with the four ages also held in a vector register, which the update then need not
  // load; a repeated distance is still read from memory, which every update writes.
  struct Held {
    RecentDistances& memory;
    __m128i ages;

    explicit Held(RecentDistances& m) : memory(m), ages(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.age))) {}
    std::uint32_t Update(bool isNew, std::uint32_t repeatedAge, std::uint32_t fresh) {
      const std::uint32_t d = isNew ? fresh : memory.age[repeatedAge & 3];
      const std::uint32_t k = isNew ? 3 : repeatedAge & 3;
      const __m128i moved = _mm_load_si128(reinterpret_cast<const __m128i*>(MovedAges[k]));
      const __m128i older = _mm_and_si128(_mm_slli_si128(ages, 4), moved);
      ages = _mm_or_si128(_mm_or_si128(older, _mm_andnot_si128(moved, ages)), _mm_cvtsi32_si128(static_cast<int>(d)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(memory.age), ages);
      return d;
    }
  };
#else
  using Held = RecentDistances&;
#endif

#if defined(__SSE2__)
  // For each k, all ones in the ages 0..k.
  alignas(16) static constexpr std::uint32_t MovedAges[4][4] = {
      {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};
#endif
};

struct DecoderState {
  CodeSet codes;
  std::uint32_t bitPosition;  // word index * 32 + bit offset of the next bit
  RecentDistances recent;
  std::int32_t remaining;
  std::int16_t blockSymbols;
  bool firstFile;
  int produced;
  int target;
  // The packed buffer's words, each turned round, after every fill: bit p of the stream is bit
  // 7 - p % 8 of byte p / 8.
  alignas(16) std::uint8_t streamBytes[StreamBytes + StreamSlack];
  // Whether streamBytes holds the turned-round copy of every word of the packed buffer, so that
  // a fill needs to turn round only the words it may have changed. Not so after a reset, a new
  // extraction call (new buffers) or a stored file, whose bytes pass through the packed buffer.
  bool mirrorCurrent;
};

DecoderState S;

std::uint32_t* Words() { return ExtractionBuffers.packed; }

std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// The stream from bitPosition on, most significant first, from one eight-byte load of the
// turned-round copy, which every fill keeps current: all of the load's bits but the up to seven
// before the position in its first byte.
std::uint64_t StreamBitsAt(std::uint32_t bitPosition) {
  std::uint64_t v;
  std::memcpy(&v, S.streamBytes + (bitPosition >> 3), 8);
  return __builtin_bswap64(v) << (bitPosition & 7);
}

// The 32 bits of the stream from bitPosition on: those of the words it lies in and the next one
// (one load in place of two).
std::uint32_t WindowAt(std::uint32_t bitPosition) {
  return static_cast<std::uint32_t>(StreamBitsAt(bitPosition) >> 32);
}

// The next n bits of the stream (n <= 32), most significant first.
std::uint32_t TopBits(int n) { return WindowAt(S.bitPosition) >> (32 - n); }

// The symbol loop's bit register: the stream from the next bit on, most significant first, in
// the manner of a refilling bit buffer. `count`'s low byte tells how many of the register's bits
// have been taken from the stream bytes before `next` (at most 63); the register's other bits
// are the stream's too, as far as the last load reached, or zeros after a shift. Table entries
// are taken off `count` whole: their bits above the width land above its low byte, which no
// borrow reaches because a width never exceeds the bits counted.
struct BitRegister {
  std::uint64_t bits;
  std::uint32_t count;
  const std::uint8_t* next;

  // A refill tops the count up to this or more: whole bytes, as many as an eight-byte load brings
  // without going past 63 bits.
  static constexpr std::uint32_t LeastCounted = 56;
  // Refill ors it into the count: the bits below a whole byte stay, the whole bytes become seven.
  static_assert(LeastCounted == 7 * 8);

  static std::uint64_t Load(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // Counted from `position` on: the whole bytes the first load brings (49 to 56 bits), then as
  // many as a refill tops the register up to.
  static BitRegister At(const std::uint8_t* stream, std::uint32_t position) {
    const std::uint32_t skip = position & 7;
    BitRegister r{Load(stream + (position >> 3)) << skip, LeastCounted - skip, stream + (position >> 3) + 7};
    r.Refill();
    return r;
  }
  std::uint32_t Position(const std::uint8_t* stream) const {
    return static_cast<std::uint32_t>(next - stream) * 8 - (count & 0xFF);
  }
  // Afterwards every bit of the register is the stream's and 56 to 63 of them are counted.
  void Refill() {
    bits |= Load(next) >> (count & 63);
    next += 7 - ((count >> 3) & 7);
    count |= LeastCounted;
  }
  void Drop(std::uint32_t entry) {
    bits <<= entry & 63;
    count -= entry;
  }
  std::uint32_t Index() const { return static_cast<std::uint32_t>(bits >> (64 - CodeWidthLimit)); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ACE_WIDE_STORES 1
// The 512-bit builds below (the packed words' turn, the tables' fill) need these; the processor is
// asked once, as for the symbol loop.
#define ACE_WIDE_TARGET gnu::target("avx512f,avx512bw,avx512vl,bmi2")
bool WideStoresRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}
#else
bool WideStoresRun() { return false; }
#endif

// Whether the packed words are turned round and the tables filled with 64-byte stores; the
// portable choice keeps the 16-byte pieces, so that the tests compare the two.
bool WideStores = WideStoresRun();

#ifdef ACE_WIDE_STORES
// Sixteen words at a time, each turned round by one byte shuffle; the last piece goes under a
// mask of its words, so nothing beyond `bytes` is read or written. Nothing in here calls out, so
// the 512-bit state never meets legacy SSE code, and the compiler clears it on the way out.
ACE_WIDE_BEGIN
[[ACE_WIDE_TARGET]] void MirrorPackedWordsWide(std::uint32_t bytes) {
  const auto* words = reinterpret_cast<const std::uint8_t*>(Words());
  const __m512i turn = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  for (std::uint32_t k = 0; k < bytes; k += 64) {
    // (bzhi reads only the low byte of its count, so the count is kept to a piece's words.)
    const auto inPiece = static_cast<__mmask16>(_bzhi_u32(~0u, std::min<std::uint32_t>(16, (bytes - k) / 4)));
    const __m512i v = _mm512_maskz_loadu_epi32(inPiece, words + k);
    _mm512_mask_storeu_epi32(S.streamBytes + k, inPiece, _mm512_shuffle_epi8(v, turn));
  }
}
ACE_WIDE_END
#endif

// The first `bytes` bytes of the packed buffer (a multiple of 16) turned round into streamBytes.
#if defined(__SSE2__)
// Four words at a time: the bytes of each 16-bit half trade places, then the two halves.
void MirrorPackedWords(std::uint32_t bytes) {
  const auto* words = reinterpret_cast<const __m128i*>(Words());
  auto* stream = reinterpret_cast<__m128i*>(S.streamBytes);
  for (std::uint32_t k = 0; k < bytes / 16; ++k) {
    const __m128i v = _mm_loadu_si128(words + k);
    const __m128i bytesSwapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    constexpr int SwapHalves = _MM_SHUFFLE(2, 3, 0, 1);
    _mm_store_si128(stream + k, _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytesSwapped, SwapHalves), SwapHalves));
  }
}
#else
// Two words at a time: turning their eight bytes round turns each word and swaps the two, which
// the rotation undoes.
void MirrorPackedWords(std::uint32_t bytes) {
  const auto* words = reinterpret_cast<const std::uint8_t*>(Words());
  for (std::uint32_t k = 0; k < bytes; k += 8) {
    std::uint64_t pair;
    std::memcpy(&pair, words + k, 8);
    pair = std::rotr(__builtin_bswap64(pair), 32);
    std::memcpy(S.streamBytes + k, &pair, 8);
  }
}
#endif

// A read of `asked` bytes at `offset` into the packed buffer changes no byte past the data
// area's remainder, so after it the copy is brought up to date from the buffer's start to there
// (a small file's data area is a few hundred bytes of the 4096); the words behind keep what they
// held, and so does their copy. Without a current copy, all of it is turned round.
void ReadAndMirror(std::uint32_t offset, std::uint32_t asked) {
  const std::uint32_t changedEnd = offset + std::min(asked, DataAreaRemainder);
  ReadPackedData(reinterpret_cast<std::uint8_t*>(Words()) + offset, asked);
  const std::uint32_t bytes = S.mirrorCurrent ? (changedEnd + 15) / 16 * 16 : StreamBytes;
#ifdef ACE_WIDE_STORES
  if (WideStores) MirrorPackedWordsWide(bytes);
  else
#endif
    MirrorPackedWords(bytes);
  S.mirrorCurrent = true;
}

void FillPackedBuffer() { ReadAndMirror(0, PackedBufferWords * 4); }

// Words 1022 and 1023 become words 0 and 1, the rest of the buffer is read anew.
void MovePackedWordsDown() {
  std::uint32_t* w = Words();
  w[0] = w[RefillWord];
  w[1] = w[RefillWord + 1];
  ReadAndMirror(8, RefillBytes);
}

void RefillPackedBuffer() {
  S.bitPosition -= RefillWord * 32;
  MovePackedWordsDown();
}

void Consume(unsigned n) {
  S.bitPosition += n;
  if ((S.bitPosition >> 5) == RefillWord) RefillPackedBuffer();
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

// Fills `run` entries. The runs of a code are powers of two, most of a few entries, where a
// general fill spends more on working out its pieces than on storing them.
template <typename Entry>
void FillRun(Entry* at, std::uint32_t run, Entry value) {
  constexpr std::uint32_t PerPiece = 16 / sizeof(Entry);
  if (run < PerPiece) {
    for (std::uint32_t k = 0; k < run; ++k) at[k] = value;
    return;
  }
  Entry piece[PerPiece];
  for (Entry& e : piece) e = value;
  // A run is a power of two, so one of four pieces or more is a whole number of four: the short
  // codes' long runs (most of the table, whose every entry a new file's tables fill again) go
  // four pieces a step.
  std::uint32_t k = 0;
  if (run >= 4 * PerPiece) {
    for (; k < run; k += 4 * PerPiece) {
      std::memcpy(at + k, piece, sizeof piece);
      std::memcpy(at + k + PerPiece, piece, sizeof piece);
      std::memcpy(at + k + 2 * PerPiece, piece, sizeof piece);
      std::memcpy(at + k + 3 * PerPiece, piece, sizeof piece);
    }
  }
  for (; k < run; k += PerPiece) std::memcpy(at + k, piece, sizeof piece);
}

// The sorted codes' runs, shortest code first from entry 0 (every run a power of two, the runs
// in descending order, so each begins at a multiple of its own length): entry(symbol) in each of
// its 2^(maxWidth - width) entries. Returns the end of the filled entries, or 0 for an invalid
// code (a width above maxWidth, or more entries than the table holds).
template <typename Entry, typename MakeEntry>
std::uint32_t FillSortedRuns(const ace::codes::SortArrays& sort, int count, int maxWidth, Entry* table,
                             MakeEntry entry) {
  const std::uint32_t entries = 1u << maxWidth;
  std::uint32_t pos = 0;
  for (int i = count - 1; i >= 0 && pos < entries; --i) {
    int width = sort.widths[i];
    if (width > maxWidth) return 0;
    std::uint32_t run = 1u << (maxWidth - width);
    if (pos + run > entries) return 0;
    FillRun(table + pos, run, static_cast<Entry>(entry(sort.symbols[i])));
    pos += run;
  }
  return pos;
}

#ifdef ACE_WIDE_STORES
// The same with 64-byte stores, the entry of the i-th sorted symbol given by entryAt(i): a run
// shorter than one (most of the symbols: the long codes') is a single store under a mask of its
// entries, with no loop and no branch on its length; a longer one (the short codes', most of the
// table) whole 64-byte pieces, which its start, a multiple of its length, keeps on the table's
// lines. Nothing in here calls out, so the 512-bit
// state never meets legacy SSE code, and the compiler clears it on the way out.
ACE_WIDE_BEGIN
template <typename Entry, typename MakeEntry>
[[ACE_WIDE_TARGET]] std::uint32_t FillSortedRunsWide(
    const ace::codes::SortArrays& sort, int count, int maxWidth, Entry* table, MakeEntry entryAt) {
  constexpr std::uint32_t PerStore = 64 / sizeof(Entry);
  const std::uint32_t entries = 1u << maxWidth;
  std::uint32_t pos = 0;
  for (int i = count - 1; i >= 0 && pos < entries; --i) {
    const int width = sort.widths[i];
    if (width > maxWidth) return 0;
    const std::uint32_t run = 1u << (maxWidth - width);
    if (pos + run > entries) return 0;
    const auto value = static_cast<Entry>(entryAt(i));
    Entry* const at = table + pos;
    if constexpr (sizeof(Entry) == 4) {
      const __m512i v = _mm512_set1_epi32(static_cast<int>(value));
      if (run <= PerStore) {
        _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(_bzhi_u32(~0u, run)), v);
      } else {
        for (std::uint32_t k = 0; k < run; k += PerStore) _mm512_storeu_si512(at + k, v);
      }
    } else {
      static_assert(sizeof(Entry) == 2);
      const __m512i v = _mm512_set1_epi16(static_cast<short>(value));
      if (run <= PerStore) {
        _mm512_mask_storeu_epi16(at, static_cast<__mmask32>(_bzhi_u32(~0u, run)), v);
      } else {
        for (std::uint32_t k = 0; k < run; k += PerStore) _mm512_storeu_si512(at + k, v);
      }
    }
    pos += run;
  }
  return pos;
}
ACE_WIDE_END

#endif

// Hands out the codes as the format's table would hold them, shortest first from entry 0: the
// entry for each code gets entry(symbol), a run of 2^(maxWidth - width) entries. Returns the end
// of the filled entries, or 0 for an invalid code (a width above maxWidth, or more entries than
// the table holds).
//
// Where the wide stores are used and sortedEntries is given, it works out the sorted symbols'
// entries first, many at a time (sortedEntries(sort, count, out) sets out[0..count - 1]), from the
// sorted widths, which are the symbols' own unless a code has fewer than two symbols.
template <typename Entry>
using SortedEntries = void (*)(const ace::codes::SortArrays& sort, int count, Entry* out);

template <typename Entry, typename MakeEntry>
std::uint32_t FillCodeTable(int maxWidth, int last, std::uint8_t* widths, Entry* table, MakeEntry entry,
                            SortedEntries<Entry> sortedEntries = nullptr) {
  ace::codes::SortArrays& sort = S.codes.sort;
  int count = ace::codes::SortSymbols(sort, widths, last);
  if (count < 2) {
    widths[sort.symbols[0]] = 1;
    if (count == 0) count = 1;
  }
#ifdef ACE_WIDE_STORES
  if (WideStores) {
    if (sortedEntries != nullptr && count >= 2) {
      alignas(64) Entry entries[ace::codes::MaxSymbols];
      sortedEntries(sort, count, entries);
      return FillSortedRunsWide(sort, count, maxWidth, table, [&entries](int i) { return entries[i]; });
    }
    return FillSortedRunsWide(sort, count, maxWidth, table, [&](int i) { return entry(sort.symbols[i]); });
  }
#else
  static_cast<void>(sortedEntries);
#endif
  return FillSortedRuns(sort, count, maxWidth, table, entry);
}

// A width section's symbol as one step of its read: the bits it takes in the low six (the code's
// width, and for the escape the run's count after it as well), the code's own width in bits 8 up,
// the width it stores in bits 16 up (0 for the escape, whose zeros leave the running sum as it
// is), the symbol itself in bits 24 to 27, and in the top bit whether it is the escape (so that
// an arithmetic shift makes it a mask). Every symbol below `up` is a width, `up` itself the
// escape of a run of zeros.
constexpr int ZeroRunBits = 4;
constexpr int ShortestZeroRun = 4;  // a run's count is its length less this
constexpr int StepCodeWidthShift = 8;
constexpr int StepValueShift = 16;
constexpr int StepSymbolShift = 24;
constexpr int StepEscapeShift = 31;
static_assert(WidthCodeSymbols <= 1 << (StepEscapeShift - StepSymbolShift));
constexpr int MostWidthStepBits = WidthCodeLimit + ZeroRunBits;  // 11
constexpr int WidthStepsPerLoad = static_cast<int>(BitRegister::LeastCounted) / MostWidthStepBits;  // 5

std::uint32_t WidthStep(std::uint16_t symbol, std::uint8_t codeWidth, int up) {
  const bool escape = symbol >= up;
  const std::uint32_t taken = codeWidth + (escape ? ZeroRunBits : 0);
  return taken | std::uint32_t{codeWidth} << StepCodeWidthShift |
         (escape ? 0u : std::uint32_t{symbol}) << StepValueShift | std::uint32_t{escape} << StepEscapeShift |
         std::uint32_t{symbol} << StepSymbolShift;
}

// Reads one code's width section into `widths` and builds its table with makeEntry(symbol, width)
// in every entry, as FillCodeTable describes.
template <typename Entry, typename MakeEntry>
bool ReadCodeWidths(Entry* fast, std::uint8_t* widths, int last, MakeEntry makeEntry,
                    SortedEntries<Entry> sortedEntries) {
  int n = static_cast<int>(TakeBits(9));
  if (n > last) n = last;
  int low = static_cast<int>(TakeBits(4));
  int up = static_cast<int>(TakeBits(4));
  std::uint8_t* codeWidths = S.codes.widthCodeWidths;
  for (int i = 0; i <= up; ++i) codeWidths[i] = static_cast<std::uint8_t>(TakeBits(3));
  // The width code's table holds each symbol as a step of the read, so that a width-code symbol
  // costs one look-up on the chain from one symbol to the next.
  std::uint32_t* widthSteps = S.codes.widthCodeSteps;
  const auto stepOf = [codeWidths, up](std::uint16_t symbol) { return WidthStep(symbol, codeWidths[symbol], up); };
  const std::uint32_t widthFilled = FillCodeTable(WidthCodeLimit, up, codeWidths, widthSteps, stepOf);
  if (widthFilled == 0) return InvalidCode();
  // The entries a code leaves unfilled hold symbol 0, as the format's cleared table does, with
  // the width it has after the fill (which gives a code's only symbol width 1).
  std::fill(widthSteps + widthFilled, widthSteps + WidthCodeEntries, stepOf(0));

  // The symbols are read through the symbol loop's bit register, which counts 56 bits or more
  // after every refill: enough for WidthStepsPerLoad symbols of at most MostWidthStepBits each,
  // so the chain from one symbol to the next is a shift, a look-up and a shift, with a refill
  // only every few symbols, and its load's address known from the group before (only its shift
  // and or lie on the chain). A zero run's count is taken in the same step as its escape, without
  // a branch (zeros come as unpredictably as the data). The packed buffer is refilled after a
  // group of symbols once the position has reached word 1022: the refill moves words 1022 and
  // 1023 to the front unchanged, and a group starting before word 1022 reads nothing past word
  // 1023, so it makes no difference whether the refill comes on the way or after the group (the
  // register is then loaded anew, since the bytes it holds behind word 1023 are stale).
  //
  // The widths come out transformed as they are read: each is the running sum of the values read
  // so far, modulo up, plus low where that sum is not 0 (every value is below up, so the sum of two
  // stays below 2 * up and the remainder is one conditional subtraction; zeros come unpredictably,
  // so what a sum stores, repeated in eight bytes, is looked up in a table of the 2 * up sums,
  // made for the section). A zero run adds nothing to the sum, so its widths all repeat the one
  // before it. Each step stores its width as WidthStoreBytes bytes, enough for the longest run
  // (ShortestZeroRun + 15): every store's excess lies where a later step stores its own, and
  // behind the last one the widths are cleared again (so the position may run past the last
  // symbol, which ends the reading all the same). The sum runs beside the chain from one symbol
  // to the next, not on it, and the widths are gone over only once. With up = 0 every symbol is
  // the escape and every width stays 0.
  const std::uint8_t* const stream = S.streamBytes;
  BitRegister r = BitRegister::At(stream, S.bitPosition);
  const int end = n + 1;
  int j = 0;
  std::uint32_t running = 0;
  const auto upValue = static_cast<std::uint32_t>(up);
  std::uint64_t storedForSum[2 * WidthCodeSymbols];
  for (std::uint32_t sum = 0; sum < std::max(2 * upValue, 1u); ++sum) {
    const std::uint32_t remainder = sum >= upValue ? sum - upValue : sum;
    storedForSum[sum] = remainder == 0 ? 0 : (remainder + static_cast<std::uint32_t>(low)) * 0x0101010101010101ull;
  }
  while (j < end) {
    for (int k = 0; k < WidthStepsPerLoad && j < end; ++k) {
      const std::uint32_t step = widthSteps[r.bits >> (64 - WidthCodeLimit)];
      const auto codeWidth = static_cast<std::uint32_t>((step >> StepCodeWidthShift) & 0xFF);
      const auto escapeMask = static_cast<std::uint32_t>(static_cast<std::int32_t>(step) >> StepEscapeShift);
      const auto runField = static_cast<std::uint32_t>((r.bits << codeWidth) >> (64 - ZeroRunBits));
      // A step's bits 6 and 7 are clear, as the register's Drop needs.
      r.Drop(step);
      const std::uint32_t sum = running + ((step >> StepValueShift) & 0xFF);
      const std::uint64_t repeated = storedForSum[sum];
      running = sum >= upValue ? sum - upValue : sum;
      static_assert(WidthStoreBytes == 3 * 8 && WidthStoreBytes >= ShortestZeroRun + 15);
      Store8(widths + j, repeated);
      Store8(widths + j + 8, repeated);
      Store8(widths + j + 16, repeated);
      j += 1 + static_cast<int>((runField + ShortestZeroRun - 1) & escapeMask);
    }
    r.Refill();
    if (const std::uint32_t position = r.Position(stream); (position >> 5) >= RefillWord) {
      MovePackedWordsDown();
      r = BitRegister::At(stream, position - RefillWord * 32);
    }
  }
  S.bitPosition = r.Position(stream);
  // The widths behind the last symbol are read as 0 where the width code's unfilled entries name
  // one of them (a symbol up to 15 above a shorter code's last); nothing reads further.
  std::memset(widths + end, 0, WidthStoreBytes);

  auto withWidth = [widths, makeEntry](std::uint16_t symbol) { return makeEntry(symbol, widths[symbol]); };
  const std::uint32_t filled = FillCodeTable(CodeWidthLimit, n, widths, fast, withWidth, sortedEntries);
  if (filled == 0) return InvalidCode();
  // What a code leaves unfilled keeps what the format's table held there: the width code's
  // entries in the first 128, zeros after them.
  for (std::uint32_t k = filled; k < WidthCodeEntries; ++k)
    fast[k] = withWidth(static_cast<std::uint16_t>((widthSteps[k] >> StepSymbolShift) & (WidthCodeSymbols - 1)));
  for (std::uint32_t k = std::max<std::uint32_t>(filled, WidthCodeEntries); k < TableEntries; ++k)
    fast[k] = withWidth(0);
  return true;
}

std::uint16_t LengthEntry(std::uint16_t symbol, std::uint8_t width) {
  return static_cast<std::uint16_t>(width | symbol << ValueShift);
}

// A match symbol's base length is 2 for repeated distances 0 and 1, 3 for 2 and 3; 2 for new
// distances, plus one above 255 and one more above 8191, which code c has from c = 9 and c = 14
// on, its distances lying in 2^(c - 1) .. 2^c - 1 (c itself for codes 0 and 1, which take no
// extra bits).
constexpr std::uint32_t MainEntryFor(std::uint32_t symbol, std::uint32_t width) {
  if (symbol < FirstRepeatSymbol) return width | symbol << ValueShift;
  if (symbol < FirstDistanceSymbol) {
    const std::uint32_t age = symbol - FirstRepeatSymbol;
    // No extra bits, and 63 minus them, so that taking them gives 0.
    return width | age << ValueShift | (age < 2 ? 2u : 3u) << BaseLengthShift | 63u << ExtraShiftShift;
  }
  const std::uint32_t code = symbol - FirstDistanceSymbol;
  const std::uint32_t extra = code > 1 ? code - 1 : 0;
  const std::uint32_t base = 2 + (code >= 9) + (code >= 14);
  // The entry takes the extra bits too: the bit register moves past both at once, and the extra
  // bits are read from where it stood before.
  const std::uint32_t taken = width + extra;
  return taken | code << ValueShift | NewDistanceEntry | base << BaseLengthShift | width << CodeWidthShift |
         (63 - extra) << ExtraShiftShift;
}

// A width a section stores is at most 14 + 15 (the running sum below up, which is at most 15,
// plus low), so in an entry it never reaches the next field, even added to a distance's 21
// extra bits: an entry is its symbol's entry for width 0 plus the width once, and once more in
// a new distance's field of the code's own width (checked below for every symbol and width).
// Looked up and added, without a branch on the kind of symbol, which the sorted order mixes.
constexpr std::uint32_t WidestStoredWidth = 14 + 15;
constexpr auto MainEntryOfWidthZero = [] {
  std::array<std::uint32_t, MainSymbols> entry{};
  for (std::uint32_t s = 0; s < MainSymbols; ++s) entry[s] = MainEntryFor(s, 0);
  return entry;
}();

constexpr std::uint32_t MainEntryPerWidth(std::uint32_t symbol) {
  return 1u + (std::uint32_t{symbol >= FirstDistanceSymbol} << CodeWidthShift);
}
static_assert([] {
  for (std::uint32_t s = 0; s < MainSymbols; ++s)
    for (std::uint32_t w = 0; w <= WidestStoredWidth; ++w)
      if (MainEntryOfWidthZero[s] + w * MainEntryPerWidth(s) != MainEntryFor(s, w)) return false;
  return true;
}());

std::uint32_t MainEntry(std::uint16_t symbol, std::uint8_t width) {
  return MainEntryOfWidthZero[symbol] + width * MainEntryPerWidth(symbol);
}

#ifdef ACE_WIDE_STORES
// The match symbols' entries for width 0 (from symbol 256 on, which is 0 in its low five bits),
// padded to two registers' worth.
alignas(64) constexpr auto MatchEntriesOfWidthZero = [] {
  std::array<std::uint32_t, 32> entry{};
  for (std::size_t s = FirstRepeatSymbol; s < MainSymbols; ++s) entry[s - FirstRepeatSymbol] = MainEntryOfWidthZero[s];
  return entry;
}();
static_assert(FirstRepeatSymbol % 32 == 0 && MainSymbols - FirstRepeatSymbol <= 32);
static_assert(MainEntryOfWidthZero[1] == 1u << ValueShift && MainEntryOfWidthZero[255] == 255u << ValueShift);

ACE_WIDE_BEGIN
// MainEntry and LengthEntry of the sorted symbols, sixteen and thirty-two at a time, for the wide
// fill; every load and store is masked to the count, so nothing past the sorted symbols is read
// and nothing past their entries written.
[[ACE_WIDE_TARGET]] void SortedMainEntries(const ace::codes::SortArrays& sort, int count, std::uint32_t* out) {
  constexpr int PerStep = 16;
  const __m512i matchesLow = _mm512_load_si512(MatchEntriesOfWidthZero.data());
  const __m512i matchesHigh = _mm512_load_si512(MatchEntriesOfWidthZero.data() + 16);
  for (int i = 0; i < count; i += PerStep) {
    const auto in = static_cast<__mmask16>(_bzhi_u32(~0u, static_cast<unsigned>(std::min(count - i, PerStep))));
    const __m512i symbols = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(in, sort.symbols + i));
    const __m512i widths = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(in, sort.widths + i));
    // A literal's entry for width 0 is its byte in the value's field; a match symbol's is one of
    // the 27 in two registers, picked by its symbol's low five bits.
    const __m512i literal = _mm512_slli_epi32(symbols, ValueShift);
    const __m512i match = _mm512_permutex2var_epi32(matchesLow, symbols, matchesHigh);
    const __m512i ofWidthZero =
        _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(symbols, _mm512_set1_epi32(FirstRepeatSymbol)), literal, match);
    // MainEntryPerWidth: the width once, and once more in a new distance's field of its code's width.
    const __mmask16 newDistance = _mm512_cmpge_epu32_mask(symbols, _mm512_set1_epi32(FirstDistanceSymbol));
    const __m512i perWidth =
        _mm512_mask_add_epi32(widths, newDistance, widths, _mm512_slli_epi32(widths, CodeWidthShift));
    _mm512_mask_storeu_epi32(out + i, in, _mm512_add_epi32(ofWidthZero, perWidth));
  }
}

[[ACE_WIDE_TARGET]] void SortedLengthEntries(const ace::codes::SortArrays& sort, int count, std::uint16_t* out) {
  constexpr int PerStep = 32;
  for (int i = 0; i < count; i += PerStep) {
    const __mmask32 in = _bzhi_u32(~0u, static_cast<unsigned>(std::min(count - i, PerStep)));
    const __m512i symbols = _mm512_maskz_loadu_epi16(in, sort.symbols + i);
    const __m512i widths = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(in, sort.widths + i));
    _mm512_mask_storeu_epi16(out + i, in, _mm512_or_si512(widths, _mm512_slli_epi16(symbols, ValueShift)));
  }
}
ACE_WIDE_END
constexpr SortedEntries<std::uint32_t> MainEntriesAtOnce = SortedMainEntries;
constexpr SortedEntries<std::uint16_t> LengthEntriesAtOnce = SortedLengthEntries;
#else
constexpr SortedEntries<std::uint32_t> MainEntriesAtOnce = nullptr;
constexpr SortedEntries<std::uint16_t> LengthEntriesAtOnce = nullptr;
#endif

bool ReadBlockTables() {
  CodeSet& c = S.codes;
  if (!ReadCodeWidths(c.mainFast, c.mainWidths, MainSymbols - 1, MainEntry, MainEntriesAtOnce)) return false;
  if (!ReadCodeWidths(c.lengthFast, c.lengthWidths, LengthSymbols - 1, LengthEntry, LengthEntriesAtOnce))
    return false;
  S.blockSymbols = static_cast<std::int16_t>(TakeBits(BlockSymbolBits));
  return true;
}

// Match copies well inside the ring go in pieces of sixteen or eight bytes, the first
// thirty-two or sixteen whatever the length (most matches are short, and a fixed copy spares a
// poorly predicted loop). Up to thirty-one bytes past the match get written on the way; they
// are the oldest history, which a later match may still read, so they are saved first and put
// back after.
constexpr std::uint32_t CopyMargin = 16 * ((LongestMatch + 15) / 16) + 32;

struct Piece16 {
  std::uint8_t bytes[16];
};
Piece16 Load16(const std::uint8_t* p) {
  Piece16 v;
  std::memcpy(&v, p, 16);
  return v;
}
void Store16(std::uint8_t* p, const Piece16& v) { std::memcpy(p, &v, 16); }

// For a source d + 1 bytes behind (d below 7), the most whole repeats of the pattern that fit
// in eight bytes, as a step in bytes: a look-up in place of a division, which takes tens of cycles.
constexpr auto PatternStep = [] {
  std::array<std::uint8_t, 7> step{};
  for (std::size_t d = 0; d < step.size(); ++d) step[d] = static_cast<std::uint8_t>(8 / (d + 1) * (d + 1));
  return step;
}();

// Output and source both lie at least CopyMargin before the ring's end. Each piece is read
// whole before it is written, and after the pieces before it have been written: a source at
// least a piece behind finds its bytes in place, a source ahead (the distance wrapped round the
// ring) finds them untouched. `d` is the distance within the ring, less one: the source lies
// d + 1 bytes behind the output, or ahead of it when the distance wrapped (the output itself at
// the longest), which takes d above the ring's margin, so the shorter distances are always
// behind. A coded distance may exceed the ring (codes go up to 2^22 - 1): what counts is where
// it lands, RingDistance.
[[gnu::always_inline]] inline void CopyMatchInside(std::uint8_t* out, const std::uint8_t* in, int length,
                                                   std::uint32_t d) {
  const Piece16 beyond0 = Load16(out + length);
  const Piece16 beyond1 = Load16(out + length + 16);
  if (d >= 15) [[likely]] {
    Store16(out, Load16(in));
    Store16(out + 16, Load16(in + 16));
    for (int k = 32; k < length; k += 16) Store16(out + k, Load16(in + k));
  } else if (d >= 7) {
    Store8(out, Load8(in));
    Store8(out + 8, Load8(in + 8));
    for (int k = 16; k < length; k += 8) Store8(out + k, Load8(in + k));
  } else {
    // The last d + 1 bytes repeat. Eight of them are laid down byte by byte; that pattern then
    // goes out whole at every multiple of the distance.
    std::uint64_t pattern;
    int step;
    if (d == 0) {
      pattern = in[0] * 0x0101010101010101ull;
      step = 8;
    } else {
      for (int k = 0; k < 8; ++k) out[k] = in[k];
      pattern = Load8(out);
      step = PatternStep[d];
    }
    for (int k = 0; k < length; k += step) Store8(out + k, pattern);
  }
  Store16(out + length, beyond0);
  Store16(out + length + 16, beyond1);
}

// The distance of new-distance code c before its extra bits: c itself for codes 0 and 1, 2^(c - 1)
// above them.
constexpr auto DistanceBase = [] {
  std::array<std::uint32_t, MainSymbols - FirstDistanceSymbol> base{};
  for (std::size_t c = 0; c < base.size(); ++c) base[c] = c < 2 ? static_cast<std::uint32_t>(c) : 1u << (c - 1);
  return base;
}();

// A fast round may start while the stream position, with the least count a refill leaves
// (56), lies before word 1022: then every look-up of the round finds the stream's bits before
// the end of word 1023, where the format's refill is due.
constexpr std::uint32_t FastStreamStop = (RefillWord * 32 + BitRegister::LeastCounted) / 8;  // 4095
// The most a fast round moves on: two symbols, and seven bytes of the stream (a round takes at
// most 54 bits, a refill then counts whole bytes up to 63 bits again).
constexpr int RoundSymbols = 2;
constexpr std::uint32_t RoundStreamBytes = 7;

// The coded distance and the length of the match whose main entry has been taken.
template <typename History>
[[gnu::always_inline]] inline int DecodeMatch(BitRegister& r, std::uint64_t before, History& recent,
                                              std::uint32_t entry, std::uint32_t& d) {
  // A repeated distance's entry takes no extra bits and its age stands for the code, so the
  // new distance is worked out for every match (and unused for a repeated one). The extra bits
  // are the last of those the entry took: the top ones of the register as it stood before, once
  // past the main code (two shifts by fields of the entry, with no mask).
  const std::uint32_t value = (entry >> ValueShift) & 0xFF;
  const std::uint64_t pastCode = before << ((entry >> CodeWidthShift) & 63);
  const auto extraBits = static_cast<std::uint32_t>((pastCode >> 1) >> ((entry >> ExtraShiftShift) & 63));
  const std::uint32_t fresh = DistanceBase[value] + extraBits;
  d = recent.Update((entry & NewDistanceEntry) != 0, value, fresh);
  const std::uint32_t lengthEntry = S.codes.lengthFast[r.Index()];
  r.Drop(lengthEntry);
  return static_cast<int>((entry >> BaseLengthShift) + (lengthEntry >> ValueShift));
}

// A match copied a byte at a time, round the ring's end if need be; returns the new position.
std::uint32_t CopyRoundTheRing(std::uint32_t w, std::uint32_t src, int length) {
  std::uint8_t* const dict = Dictionary.bytes;
  const std::uint32_t mask = Dictionary.mask;
  for (int k = 0; k < length; ++k) {
    dict[w] = dict[src];
    w = (w + 1) & mask;
    src = (src + 1) & mask;
  }
  return w;
}

// The source's distance behind position w within the ring, less one, as CopyMatchInside takes it
// (the ring's size less one for the output itself, a source ahead further still).
std::uint32_t RingDistance(std::uint32_t w, std::uint32_t src) { return (w - src - 1) & Dictionary.mask; }

// The match of coded distance d at ring position w, in pieces when both ends lie well inside
// the ring; returns the position after it.
[[gnu::always_inline]] inline std::uint32_t CopyMatch(std::uint32_t w, std::uint32_t d, int length) {
  const std::uint32_t copyLimit = Dictionary.size - CopyMargin;
  const std::uint32_t src = (w - (d + 1)) & Dictionary.mask;
  if (w >= copyLimit || src >= copyLimit) return CopyRoundTheRing(w, src, length);
  CopyMatchInside(Dictionary.bytes + w, Dictionary.bytes + src, length, RingDistance(w, src));
  return w + static_cast<std::uint32_t>(length);
}

// Whether symbols are left beyond the stop and the output lies before its stop: one test of the two
// signs together, one branch in place of two at the end of every round (measured about 1 % faster).
// The output's room lies within a ring's size and a match of its stop either way, so it fits an int.
[[gnu::always_inline]] inline bool RoomForAnotherRound(int symbolsBeyondStop, std::ptrdiff_t outputRoom) {
  return (symbolsBeyondStop | static_cast<int>(outputRoom - 1)) >= 0;
}

// What the fast rounds work on, handed in and back.
struct FastRun {
  BitRegister r;
  std::uint8_t* out;
  int symbolsLeft;
};

// Symbols go in fast rounds while the block and the chunk have room for two more symbols, the
// ring for two more symbols without wrapping, and the stream for a round before the refill:
// each round takes one or two literals, or a match, or a literal and a match, at most
// 11 + 11 + 21 + 11 = 54 bits of a register that a refill leaves with 56 counted, and ends by
// looking up the next round's main entry (after two literals before refilling, which the refill
// does not disturb, so that the two overlap). The stream's limit is turned into a count of
// symbols that certainly keeps within it, worked out again when it is reached. Below outStop a
// round has room for two symbols in the chunk, and a match after a literal still starts before
// the copy limit. The ring does not wrap here, so the output goes through a pointer.
//
// The rounds are a function of their own, and not inlined, so that the bit register, its count,
// the stream pointer and the output get the registers.
[[gnu::always_inline]] inline void FastRounds(FastRun& run, std::uint8_t* const outStop) {
  const CodeSet& c = S.codes;
  std::uint8_t* const dict = Dictionary.bytes;
  const std::uint32_t mask = Dictionary.mask;
  const std::uint32_t copyLimit = Dictionary.size - CopyMargin;
  const std::uint8_t* const streamStop = S.streamBytes + FastStreamStop;
  BitRegister r = run.r;
  std::uint8_t* out = run.out;
  int symbolsLeft = run.symbolsLeft;
  // The history stays in memory, in the shared state, which the tables' base register reaches
  // as well: the registers are better spent on the stream, its count and the output.
  RecentDistances::Held recent(S.recent);
  // While at least `stop` symbols are left, the block has two more and the stream has room for
  // another round: every round takes at least one symbol. (Plain values, not a lambda's
  // captures, which would keep the register and the count in memory.)
  const auto symbolsStop = [streamStop](const std::uint8_t* next, int left) {
    const int streamRounds =
        static_cast<int>(streamStop - next + RoundStreamBytes - 1) / static_cast<int>(RoundStreamBytes);
    return std::max(RoundSymbols, left - streamRounds + 1);
  };
  int stop = symbolsStop(r.next, symbolsLeft);
  std::uint32_t entry = c.mainFast[r.Index()];
  for (;;) {
    std::uint64_t before = r.bits;
    r.Drop(entry);
    if (entry < MatchEntry) {
      *out++ = static_cast<std::uint8_t>(entry >> ValueShift);
      entry = c.mainFast[r.Index()];
      before = r.bits;
      r.Drop(entry);
      if (entry < MatchEntry) {
        *out++ = static_cast<std::uint8_t>(entry >> ValueShift);
        entry = c.mainFast[r.Index()];
        r.Refill();
        symbolsLeft -= 2;
        if (RoomForAnotherRound(symbolsLeft - stop, outStop - out)) continue;
        if (out >= outStop || r.next >= streamStop || (stop = symbolsStop(r.next, symbolsLeft)) > symbolsLeft) break;
        continue;
      }
      --symbolsLeft;
      // A match after a literal may find as few as 13 bits counted; a refill brings them to 56.
      r.Refill();
    }
    // At least 24 bits are counted here (56 less the main code and its extra bits, 32 at most),
    // and the length code takes at most 11 of them, so the next main entry is looked up before
    // the refill, which thus stays off the chain of look-ups.
    std::uint32_t d;
    const int length = DecodeMatch(r, before, recent, entry, d);
    entry = c.mainFast[r.Index()];
    r.Refill();
    // Mostly the source lies behind the output without going round the ring. The other cases
    // are CopyMatch's, written out here with the output already known to lie before the copy
    // limit: calling CopyMatch instead measured 2 % slower.
    const std::uintptr_t behind = reinterpret_cast<std::uintptr_t>(out) - (d + 1);
    if (behind >= reinterpret_cast<std::uintptr_t>(dict)) [[likely]] {
      CopyMatchInside(out, reinterpret_cast<const std::uint8_t*>(behind), length, d);
      out += length;
    } else if (const std::uint32_t src = (static_cast<std::uint32_t>(out - dict) - (d + 1)) & mask; src < copyLimit) {
      CopyMatchInside(out, dict + src, length, RingDistance(static_cast<std::uint32_t>(out - dict), src));
      out += length;
    } else {
      out = dict + CopyRoundTheRing(static_cast<std::uint32_t>(out - dict), src, length);
    }
    --symbolsLeft;
    if (RoomForAnotherRound(symbolsLeft - stop, outStop - out)) continue;
    if (out >= outStop || r.next >= streamStop || (stop = symbolsStop(r.next, symbolsLeft)) > symbolsLeft) break;
  }
  run.r = r;
  run.out = out;
  run.symbolsLeft = symbolsLeft;
}

// The rounds are built twice: as is, and for processors with BMI2, whose shifts by a register
// amount are single instructions that leave the flags alone; they shift the bit register by a
// code's width for every symbol. The processor is asked once which build it can run.
[[gnu::noinline]] void FastRoundsPortable(FastRun& run, std::uint8_t* outStop) { FastRounds(run, outStop); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::noinline, gnu::target("bmi2")]] void FastRoundsBmi2(FastRun& run, std::uint8_t* outStop) {
  FastRounds(run, outStop);
}

void (*FastestRounds())(FastRun&, std::uint8_t*) {
  // The processor facts may not be read in yet when static initialisation asks.
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") ? FastRoundsBmi2 : FastRoundsPortable;
}
#else
void (*FastestRounds())(FastRun&, std::uint8_t*) { return FastRoundsPortable; }
#endif

void (*ChosenRounds)(FastRun&, std::uint8_t*) = FastestRounds();

// The symbol loop keeps the stream position, the dictionary position, the counters and the
// history in locals and hands them back to the shared state whenever something outside it may
// look. Near the limits of the fast rounds, one symbol goes at a time.
void DecodeSymbols() {
  const CodeSet& c = S.codes;
  std::uint8_t* const dict = Dictionary.bytes;
  const std::uint32_t mask = Dictionary.mask;
  const std::uint32_t copyLimit = Dictionary.size - CopyMargin;
  const int target = S.target;
  std::uint32_t w = Dictionary.position;
  int produced = S.produced;
  std::int16_t blockSymbols = S.blockSymbols;
  RecentDistances recent = S.recent;
  const std::uint8_t* const stream = S.streamBytes;
  std::uint32_t position = S.bitPosition;

  auto store = [&] {
    S.bitPosition = position;
    Dictionary.position = w;
    S.produced = produced;
    S.blockSymbols = blockSymbols;
    S.recent = recent;
  };

  while (produced < target) {
    if (blockSymbols == 0) {
      store();
      bool ok = ReadBlockTables();
      produced = S.produced;
      blockSymbols = S.blockSymbols;
      if (!ok) return;  // the shared state is already where the failed tables left it
      position = S.bitPosition;
    }
    BitRegister r = BitRegister::At(stream, position);
    const std::uint32_t wStop =
        std::min(w + static_cast<std::uint32_t>(std::max(target - produced, 1)) - 1, copyLimit - 1);
    if (blockSymbols >= RoundSymbols && w < wStop && r.next < stream + FastStreamStop) {
      FastRun run{r, dict + w, blockSymbols};
      S.recent = recent;
      ChosenRounds(run, dict + wStop);
      r = run.r;
      produced += static_cast<int>(run.out - (dict + w));
      w = static_cast<std::uint32_t>(run.out - dict);
      blockSymbols = static_cast<std::int16_t>(run.symbolsLeft);
      recent = S.recent;
    } else {
      // One symbol with every check: near a limit of the fast rounds, and after a block that
      // announced no symbols, whose count goes below zero, as the format's does.
      const std::uint32_t entry = c.mainFast[r.Index()];
      const std::uint64_t before = r.bits;
      r.Drop(entry);
      --blockSymbols;
      if (entry < MatchEntry) {
        dict[w] = static_cast<std::uint8_t>(entry >> ValueShift);
        w = (w + 1) & mask;
        ++produced;
      } else {
        std::uint32_t d;
        const int length = DecodeMatch(r, before, recent, entry, d);
        w = CopyMatch(w, d, length);
        produced += length;
      }
    }
    // Rounds start before word 1022 and end in word 1023 at the latest: the refill is the one
    // the format makes on the way, with the same words.
    position = r.Position(stream);
    if (position >= RefillWord * 32) {
      MovePackedWordsDown();
      position -= RefillWord * 32;
    }
  }
  store();
}

// The chunk leaves the ring and enters the file's check in the same pass.
void CopyFromDictionary(std::uint32_t start, std::uint8_t* destination, int count) {
  std::uint32_t first = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), Dictionary.size - start);
  FileCheckRegister = CheckCopy(FileCheckRegister, destination, Dictionary.bytes + start, first);
  FileCheckRegister =
      CheckCopy(FileCheckRegister, destination + first, Dictionary.bytes, static_cast<std::uint32_t>(count) - first);
}

int LzChunk(std::uint8_t* destination, int capacity) {
  std::uint32_t start = Dictionary.position;
  S.produced = 0;
  S.target = capacity - ChunkReserve;
  if (S.target > S.remaining) S.target = S.remaining;
  if (S.remaining > 0 && S.target > 0) {
    DecodeSymbols();
    CopyFromDictionary(start, destination, S.produced);
  }
  S.remaining -= S.produced;
  return S.produced;
}

constexpr int StoredPiece = 1024;

int StoredChunk(std::uint8_t* destination, int capacity) {
  // The stored bytes pass through the packed buffer.
  S.mirrorCurrent = false;
  int total = 0;
  int left = capacity;
  for (;;) {
    int n = std::min({S.remaining, left, StoredPiece});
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
  int e = MaxDictionaryExponent;
  std::uint8_t* bytes = nullptr;
  for (; e >= SmallestDictionaryExponent; --e) {
    // Zero-filled, so that a damaged stream pointing before the first byte copies zeros rather
    // than whatever the heap held.
    bytes = static_cast<std::uint8_t*>(std::calloc(std::size_t{1} << e, 1));
    if (bytes) break;
  }
  if (!bytes) {
    ExtractError = ExtractMemory;
    return false;
  }
  Dictionary.bytes = bytes;
  Dictionary.exponent = static_cast<std::int16_t>(e);
  Dictionary.size = 1u << e;
  Dictionary.mask = Dictionary.size - 1;
  S.firstFile = true;
  // The reader's buffers are new ones.
  S.mirrorCurrent = false;
  return true;
}

void ReleaseDictionary() {
  std::free(Dictionary.bytes);
  Dictionary = {};
}

void BeginFileDecoding() {
  const AceFileHeader& file = HeaderRecord.file;
  if (file.flags & Encrypted) {
    ace::ReportArchiveError("\nFound passworded file. Decryption not supported.\n");
    ExtractError = ExtractUnsupported;
    return;
  }
  FileCheckRegister = CheckStart;
  S.remaining = static_cast<std::int32_t>(file.unpackedSize);
  if (file.method == Lz77Huffman) {
    if ((file.parameter & 15) + 10 > Dictionary.exponent) {
      ace::ReportArchiveError("\nNot enough memory or dictionary of archive too large.\n");
      ExtractError = ExtractMemory;
      return;
    }
    FillPackedBuffer();
    S.bitPosition = 0;
    S.blockSymbols = 0;
  }
  if (!ArchiveFacts.solid || S.firstFile) Dictionary.position = 0;
  S.recent = {};
  S.firstFile = false;
}

int DecodeChunk(std::uint8_t* destination, int capacity) {
  if (!Dictionary.bytes || !Words()) return 0;
  int produced = 0;
  switch (HeaderRecord.file.method) {
    case StoredMethod: produced = StoredChunk(destination, capacity); break;
    case Lz77Huffman: produced = LzChunk(destination, capacity); break;
    default:
      ace::ReportArchiveError("\nFile compressed with unknown method. Decompression not possible.\n");
      ExtractError = ExtractUnsupported;
      break;
  }
  return produced;
}

void UseSymbolLoop(SymbolLoop loop) {
  ChosenRounds = loop == SymbolLoop::Portable ? FastRoundsPortable : FastestRounds();
  WideStores = loop != SymbolLoop::Portable && WideStoresRun();
  ace::codes::UseSortPartitions(loop == SymbolLoop::Portable ? ace::codes::SortPartitions::Portable
                                                             : ace::codes::SortPartitions::Fastest);
}

void ResetDecoderState() {
  S = {};
  Dictionary = {};
}
