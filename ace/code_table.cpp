#include "ace/code_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "ace/wide_vectors.h"

namespace ace::codes {

namespace {

// Width and symbol travel together as one key, width in the high half, so that every compare
// and every exchange of the sort is a single integer operation. Widths compare as unsigned bytes,
// which the keys preserve: key >= (w + 1) << 16 exactly when the key's width is above w.
using Key = std::uint32_t;
constexpr int WidthShift = 16;

// Where one partition's scans ended: the sub-ranges left..j and i..right remain.
struct Crossing {
  int i;
  int j;
};

// The keys being sorted. The stop listing reads them sixteen at a time, so the array has room for
// sixteen keys beyond any range (cleared, and masked off where read). The widths are read from
// the keys alone: a second copy of them as bytes would cost every exchange two more loads and
// stores, more than narrowing the keys costs the listing.
constexpr int ListingStep = 16;

struct SortWork {
  Key key[MaxSymbols + ListingStep];
};

void Exchange(SortWork& work, int a, int b) { std::swap(work.key[a], work.key[b]); }

std::uint32_t WidthOf(Key key) { return key >> WidthShift; }

// The scans as written: the left one passes widths above the pivot, the right one widths below
// it, and each pair of stops is exchanged until they cross.
Crossing PartitionByScanning(SortWork& work, int left, int right, Key above, Key below) {
  const Key* key = work.key;
  int i = left;
  int j = right;
  do {
    while (key[i] >= above) ++i;
    while (key[j] < below) --j;
    if (i <= j) {
      Exchange(work, i, j);
      ++i;
      --j;
    }
  } while (i < j);
  return {i, j};
}

// The left scan stops, in ascending order, at every entry whose width is not above the pivot, the
// right scan, descending, at every entry not below it. Until they cross, the entries between the
// last two stops are untouched, so the stops can be listed from the widths as they were.
struct ScanStops {
  // Listing writes whole groups of eight, so the left list has room for one group beyond its end;
  // the right list is written from its end backwards, a group ending where the one before began,
  // so it has room for one group before its start.
  std::int16_t left[MaxSymbols + 8];
  std::int16_t right[8 + MaxSymbols + 8];
};

// Both lists of one partition: the right one starts wherever its backward listing ended.
struct ListedStops {
  const std::int16_t* left;
  int leftCount;
  const std::int16_t* right;
  int rightCount;
  int Left(int n) const { return left[n]; }
  int Right(int n) const { return right[n]; }
};

#if defined(__SSE2__)
// For every byte value, the positions of its set bits: ascending from the row's start, and
// descending (from bit 7) so that they end at the row's end.
struct BitPositions {
  std::uint8_t ascending[256][8];
  std::uint8_t descendingToEnd[256][8];
  std::uint8_t count[256];
};

const BitPositions& Positions() {
  static const BitPositions table = [] {
    BitPositions t{};
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (m >> bit & 1) t.ascending[m][n++] = static_cast<std::uint8_t>(bit);
      t.count[m] = static_cast<std::uint8_t>(n);
      int at = 8 - n;
      for (int bit = 7; bit >= 0; --bit)
        if (m >> bit & 1) t.descendingToEnd[m][at++] = static_cast<std::uint8_t>(bit);
    }
    return t;
  }();
  return table;
}

// Writes base + each of the row's eight entries to out[0..7].
void StorePositions(const std::uint8_t (&row)[8], int base, std::int16_t* out) {
  const __m128i offsets =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(offsets, _mm_set1_epi16(static_cast<short>(base))));
}

// The widths of sixteen keys at `at`, as masks of those not above and not below the pivot. The
// widths (at most 255) are narrowed to bytes, which saturation leaves as they are; a width is not
// above the pivot exactly when the greater of the two is the pivot.
struct Comparison {
  unsigned notAbove;
  unsigned notBelow;
};
Comparison Compare(const Key* at, __m128i pivot) {
  __m128i quarter[4];
  for (int q = 0; q < 4; ++q)
    quarter[q] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4 * q)), WidthShift);
  const __m128i widths =
      _mm_packus_epi16(_mm_packs_epi32(quarter[0], quarter[1]), _mm_packs_epi32(quarter[2], quarter[3]));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(widths, pivot), pivot))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(widths, pivot), pivot)))};
}

// One pass over the range, sixteen widths a step, lists both scans' stops from the same loads:
// the left list forwards, the right one (descending) backwards from its end, since the pass meets
// its lowest positions first.
ListedStops ListStops(SortWork& work, int left, int right, std::uint8_t pivot, ScanStops& stops) {
  const BitPositions& t = Positions();
  const __m128i pivots = _mm_set1_epi8(static_cast<char>(pivot));
  std::int16_t* const rightEnd = stops.right + 8 + MaxSymbols;
  std::int16_t* rightStart = rightEnd;
  int leftStops = 0;
  for (int base = left; base <= right; base += ListingStep) {
    Comparison c = Compare(work.key + base, pivots);
    if (right - base < 15) {
      const unsigned inRange = (2u << (right - base)) - 1;
      c.notAbove &= inRange;
      c.notBelow &= inRange;
    }
    StorePositions(t.ascending[c.notAbove & 0xFF], base, stops.left + leftStops);
    leftStops += t.count[c.notAbove & 0xFF];
    StorePositions(t.ascending[c.notAbove >> 8], base + 8, stops.left + leftStops);
    leftStops += t.count[c.notAbove >> 8];
    StorePositions(t.descendingToEnd[c.notBelow & 0xFF], base, rightStart - 8);
    rightStart -= t.count[c.notBelow & 0xFF];
    StorePositions(t.descendingToEnd[c.notBelow >> 8], base + 8, rightStart - 8);
    rightStart -= t.count[c.notBelow >> 8];
  }
  return {stops.left, leftStops, rightStart, static_cast<int>(rightEnd - rightStart)};
}
#else
ListedStops ListStops(SortWork& work, int left, int right, std::uint8_t pivot, ScanStops& stops) {
  int leftStops = 0;
  for (int k = left; k <= right; ++k) {
    stops.left[leftStops] = static_cast<std::int16_t>(k);
    leftStops += WidthOf(work.key[k]) <= pivot;
  }
  int rightStops = 0;
  for (int k = right; k >= left; --k) {
    stops.right[rightStops] = static_cast<std::int16_t>(k);
    rightStops += WidthOf(work.key[k]) >= pivot;
  }
  return {stops.left, leftStops, stops.right, rightStops};
}
#endif

// A partition's exchanges from its listed stops, the same as its scans make and in the same
// order, each pairing the n-th stops of both lists. While the n-th stops of both lists exist and
// the left one lies before the right one, the scans stop exactly there: every exchange before them
// lies outside that stretch, so those are plain pairs, without the bounds taken from the exchange
// before. These are the steps from the n-th pair on, the first n having been exchanged: after an
// exchange at (a, b), the next left stop is the next listed one or b at the latest (b now holds a
// width not above the pivot), the next right stop the next listed one or a at the earliest.
template <class Stops>
inline Crossing PairFrom(SortWork& work, const Stops& stops, int n) {
  const int leftStops = stops.leftCount;
  const int rightStops = stops.rightCount;
  // The pivot's own entry is a stop of both scans, so neither list is empty.
  int i = stops.Left(0);
  int j = stops.Right(0);
  if (n > 0) {
    const int exchangedLeft = stops.Left(n - 1);
    const int exchangedRight = stops.Right(n - 1);
    // The scans crossed at the last plain pair (it can only be the last: the next left stop lies
    // at or after the right one).
    if (exchangedLeft + 1 >= exchangedRight - 1) return {exchangedLeft + 1, exchangedRight - 1};
    i = n < leftStops ? std::min(stops.Left(n), exchangedRight) : exchangedRight;
    j = n < rightStops ? std::max(stops.Right(n), exchangedLeft) : exchangedLeft;
  }
  for (++n; i <= j; ++n) {
    Exchange(work, i, j);
    const int exchangedLeft = i;
    const int exchangedRight = j;
    if (++i >= --j) break;
    i = n < leftStops ? std::min(stops.Left(n), exchangedRight) : exchangedRight;
    j = n < rightStops ? std::max(stops.Right(n), exchangedLeft) : exchangedLeft;
  }
  return {i, j};
}

// The plain pairs one at a time, then the rest (in both builds: exchanging them sixteen at a time
// measured slower).
inline Crossing PairListedStops(SortWork& work, const ListedStops& stops) {
  const int pairs = std::min(stops.leftCount, stops.rightCount);
  int n = 0;
  for (; n < pairs && stops.left[n] < stops.right[n]; ++n) Exchange(work, stops.left[n], stops.right[n]);
  return PairFrom(work, stops, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
ACE_WIDE_BEGIN
// The same partitions with 512-bit vectors, for processors with AVX-512 F, BW, VL, VBMI2 and
// VPOPCNTDQ and with BMI2: sixteen whole keys a compare, and a range of sixteen or fewer entries
// partitioned inside one register. The sort around them is compiled for those processors too (see
// SortKeys), so that no 128-bit code runs with the upper halves of the vectors in use.
#define ACE_WIDE_CODE gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx512vpopcntdq,bmi2,popcnt")

struct WideStops {
  // Every block of sixteen positions is written whole: the left list has room for one block beyond
  // its end, the right one, written from its end backwards, for one before its start.
  std::int16_t left[MaxSymbols + ListingStep];
  std::int16_t right[ListingStep + MaxSymbols];
};

[[ACE_WIDE_CODE]] inline ListedStops ListStops(SortWork& work, int left, int right, std::uint8_t pivot,
                                               WideStops& stops) {
  const __m512i above = _mm512_set1_epi32(static_cast<int>((pivot + 1u) << WidthShift));
  const __m512i below = _mm512_set1_epi32(static_cast<int>(static_cast<Key>(pivot) << WidthShift));
  const __m256i offsets = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i reversed = _mm256_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::int16_t* const rightEnd = stops.right + ListingStep + MaxSymbols;
  std::int16_t* rightStart = rightEnd;
  int leftStops = 0;
  for (int base = left; base <= right; base += ListingStep) {
    const __m512i keys = _mm512_loadu_si512(work.key + base);
    unsigned notAbove = _mm512_cmplt_epu32_mask(keys, above);
    unsigned notBelow = _mm512_cmpge_epu32_mask(keys, below);
    if (right - base < ListingStep - 1) {
      const unsigned inRange = (2u << (right - base)) - 1;
      notAbove &= inRange;
      notBelow &= inRange;
    }
    const __m256i positions = _mm256_add_epi16(offsets, _mm256_set1_epi16(static_cast<short>(base)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(stops.left + leftStops),
                        _mm256_maskz_compress_epi16(static_cast<__mmask16>(notAbove), positions));
    leftStops += __builtin_popcount(notAbove);
    // Descending, in the block's top lanes, so that they end where the block before began.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(rightStart - ListingStep),
        _mm256_permutexvar_epi16(reversed, _mm256_maskz_compress_epi16(static_cast<__mmask16>(notBelow), positions)));
    rightStart -= __builtin_popcount(notBelow);
  }
  return {stops.left, leftStops, rightStart, static_cast<int>(rightEnd - rightStart)};
}

// One range's stops as the bits of two masks, bit k for the range's k-th entry: the n-th left stop
// is the n-th set bit of one, the n-th right stop the n-th highest of the other.
struct MaskedStops {
  int base;
  unsigned left;
  int leftCount;
  unsigned right;
  int rightCount;
  [[ACE_WIDE_CODE]] int Left(int n) const { return base + __builtin_ctz(_pdep_u32(1u << n, left)); }
  [[ACE_WIDE_CODE]] int Right(int n) const {
    return base + 31 - __builtin_clz(_pdep_u32(1u << (rightCount - 1 - n), right));
  }
};

// Lane k of the result takes lane count - 1 - k of v: the first `count` lanes turned round.
[[ACE_WIDE_CODE]] inline __m512i FirstTurned(__m512i v, int count) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_permutexvar_epi32(_mm512_sub_epi32(_mm512_set1_epi32(count - 1), lanes), v);
}

// The number of plain pairs: the most m for which some position p has m left stops at or before
// it and m right stops after it (then the m-th left stop lies at or before p and the m-th right
// one after it, and the other way round), for all sixteen p at once.
[[ACE_WIDE_CODE]] inline int PlainPairs(unsigned leftStops, unsigned rightStops) {
  const __m512i upTo = _mm512_setr_epi32(0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF,
                                         0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF);
  const __m512i leftUpTo = _mm512_popcnt_epi32(_mm512_and_si512(_mm512_set1_epi32(static_cast<int>(leftStops)), upTo));
  const __m512i rightAfter =
      _mm512_popcnt_epi32(_mm512_andnot_si512(upTo, _mm512_set1_epi32(static_cast<int>(rightStops))));
  return static_cast<int>(_mm512_reduce_max_epu32(_mm512_min_epu32(leftUpTo, rightAfter)));
}
ACE_WIDE_END
#endif


// The shortest ranges keep the plain scans: listing their stops costs more than the branches it
// spares (measured on the codes of real archives: 8 to 16 is about even).
constexpr int ListedStopsFrom = 8;

// On a range of equal widths the sort's exchanges depend on nothing but the range's length, so for
// short lengths the permutation it leaves is worked out once (by sorting indices) and then applied
// in one pass (for the ranges whose stops are listed, which show it: the shorter ones are scanned);
// most of the sort's calls fall on such ranges, the unused symbols' zeros above all.
constexpr int LongestListedTie = 64;

struct TiePermutations {
  // For length n, from[n][k] is the offset within the range of the entry that ends at offset k.
  std::uint8_t from[LongestListedTie + 1][LongestListedTie];
};

// How the sort may treat entries of width 0.
enum class Unused { Ordered, AnyOrder };

void SortKeys(SortWork& work, int left, int right, ScanStops& stops, bool ordersReady, Unused unused);
#if defined(__x86_64__) && defined(__GNUC__)
struct WideStops;
void SortKeys(SortWork& work, int left, int right, WideStops& stops, bool ordersReady, Unused unused);
#endif

// On the shortest ranges the scans' branches follow the data; but what the sort leaves there
// depends on nothing but which widths are above, equal to or below which others. Counting, for
// each entry, the entries of greater width tells exactly that (equal widths, equal counts), and
// for three or four entries the counts, read as the digits of a number in base n, give at most
// 4^4 patterns. Each pattern's permutation is worked out once, by sorting a list of widths
// 0..n-1 that shows it (every pattern has one), and then applied in one pass. On the codes of
// real archives about a third of the sort's calls fall on ranges of three or four.
constexpr int ShortestPatterned = 3;
constexpr int LongestPatterned = 4;
constexpr int PatternCount = 256;  // LongestPatterned ^ LongestPatterned

struct ShortPermutations {
  // For length n and pattern p, from[n][p][k] is the offset of the entry that ends at offset k.
  std::uint8_t from[LongestPatterned + 1][PatternCount][LongestPatterned];
};

struct SortOrders {
  TiePermutations ties;
  ShortPermutations shorts;
};

template <int N>
int RankPattern(const Key* key) {
  std::uint32_t widths[N];
  for (int k = 0; k < N; ++k) widths[k] = WidthOf(key[k]);
  int pattern = 0;
  int digit = 1;
  for (int k = 0; k < N; ++k) {
    int greater = 0;
    for (int m = 0; m < N; ++m) greater += widths[m] > widths[k];
    pattern += greater * digit;
    digit *= N;
  }
  return pattern;
}

const SortOrders& Orders() {
  static const SortOrders orders = [] {
    SortOrders t{};
    ScanStops stops;
    SortWork work{};
    for (int n = 2; n <= LongestListedTie; ++n) {
      for (int k = 0; k < n; ++k) work.key[k] = static_cast<Key>(k);
      SortKeys(work, 0, n - 1, stops, false, Unused::Ordered);
      for (int k = 0; k < n; ++k) t.ties.from[n][k] = static_cast<std::uint8_t>(work.key[k]);
    }
    for (int n = ShortestPatterned; n <= LongestPatterned; ++n) {
      int lists = 1;
      for (int k = 0; k < n; ++k) lists *= n;
      for (int list = 0; list < lists; ++list) {
        for (int k = 0, rest = list; k < n; ++k, rest /= n)
          work.key[k] = static_cast<Key>(rest % n) << WidthShift | static_cast<Key>(k);
        const int pattern = n == 3 ? RankPattern<3>(work.key) : RankPattern<4>(work.key);
        SortKeys(work, 0, n - 1, stops, false, Unused::Ordered);
        for (int k = 0; k < n; ++k) t.shorts.from[n][pattern][k] = static_cast<std::uint8_t>(work.key[k]);
      }
    }
    return t;
  }();
  return orders;
}

void ApplyTieOrder(Key* key, int left, int right) {
  const int n = right - left + 1;
  const std::uint8_t* from = Orders().ties.from[n];
  Key moved[LongestListedTie];
  for (int k = 0; k < n; ++k) moved[k] = key[left + from[k]];
  std::memcpy(key + left, moved, static_cast<std::size_t>(n) * sizeof(Key));
}

template <int N>
[[gnu::always_inline]] inline void ApplyShortOrder(SortWork& work, int left) {
  Key* key = work.key + left;
  const std::uint8_t* from = Orders().shorts.from[N][RankPattern<N>(key)];
  Key moved[N];
  for (int k = 0; k < N; ++k) moved[k] = key[from[k]];
  for (int k = 0; k < N; ++k) key[k] = moved[k];
}

void ExchangeIfBelow(SortWork& work, int a, int b) {
  if (work.key[a] >> WidthShift < work.key[b] >> WidthShift) Exchange(work, a, b);
}

// Every entry a stop of both scans: the range's widths are all equal, and its order is known from
// its length alone (or does not matter). Says whether the range is sorted.
inline bool SortedAsTie(SortWork& work, int left, int right, Key pivot, int leftStops, int rightStops, Unused unused) {
  const int length = right - left + 1;
  if (leftStops != length || rightStops != length) return false;
  if (unused == Unused::AnyOrder && pivot == 0) return true;
  if (length > LongestListedTie) return false;
  ApplyTieOrder(work.key, left, right);
  return true;
}

// What became of a range offered to the one-register partition.
enum class OneVector { NotTaken, Sorted, Partitioned };

// The portable build has no such partition.
inline OneVector PartitionInOneVector(SortWork&, int, int, ScanStops&, bool, Unused, Crossing&) {
  return OneVector::NotTaken;
}

#if defined(__x86_64__) && defined(__GNUC__)
ACE_WIDE_BEGIN
// A range of sixteen entries or fewer partitioned inside one register: both scans' stops are two
// masks from one compare each, and the plain pairs are exchanged by compressing each side's keys
// and expanding them into the other side's lanes (every left stop of a plain pair lies before every
// right one, so the left stops, ascending, take the right ones' keys, descending, and the other
// way round). The steps after the plain pairs go as in the listed partitions, one at a time.
[[ACE_WIDE_CODE]] inline OneVector PartitionInOneVector(SortWork& work, int left, int right, WideStops&,
                                                        bool ordersReady, Unused unused, Crossing& c) {
  const int length = right - left + 1;
  if (length > ListingStep) return OneVector::NotTaken;
  Key* const key = work.key + left;
  const __mmask16 inRange = static_cast<__mmask16>((2u << (length - 1)) - 1);
  const Key pivot = WidthOf(key[length - 1]);
  const __m512i keys = _mm512_maskz_loadu_epi32(inRange, key);
  const unsigned notAbove =
      _mm512_mask_cmplt_epu32_mask(inRange, keys, _mm512_set1_epi32(static_cast<int>((pivot + 1) << WidthShift)));
  const unsigned notBelow =
      _mm512_mask_cmpge_epu32_mask(inRange, keys, _mm512_set1_epi32(static_cast<int>(pivot << WidthShift)));
  const MaskedStops stops{left, notAbove, __builtin_popcount(notAbove), notBelow, __builtin_popcount(notBelow)};
  if (ordersReady && SortedAsTie(work, left, right, pivot, stops.leftCount, stops.rightCount, unused))
    return OneVector::Sorted;
  const int plain = PlainPairs(notAbove, notBelow);
  if (plain > 0) {
    const unsigned firstPlain = (1u << plain) - 1;
    const __mmask16 leftPairs = static_cast<__mmask16>(_pdep_u32(firstPlain, notAbove));
    const __mmask16 rightPairs = static_cast<__mmask16>(_pdep_u32(firstPlain << (stops.rightCount - plain), notBelow));
    __m512i exchanged =
        _mm512_mask_expand_epi32(keys, leftPairs, FirstTurned(_mm512_maskz_compress_epi32(rightPairs, keys), plain));
    exchanged = _mm512_mask_expand_epi32(exchanged, rightPairs,
                                         FirstTurned(_mm512_maskz_compress_epi32(leftPairs, keys), plain));
    _mm512_mask_storeu_epi32(key, inRange, exchanged);
  }
  c = PairFrom(work, stops, plain);
  return OneVector::Partitioned;
}
ACE_WIDE_END
#endif

// Sorts a range of three or four entries by its pattern (once the permutations are worked out) and
// says whether it did. Inlined where the sort would otherwise make a call for so short a range.
[[gnu::always_inline]] inline bool SortedByPattern(SortWork& work, int left, int length, bool ordersReady) {
  if (!ordersReady || length < ShortestPatterned || length > LongestPatterned) return false;
  if (length == 3) ApplyShortOrder<3>(work, left);
  else ApplyShortOrder<4>(work, left);
  return true;
}

// The partition-exchange sort on keys. The second sub-range is taken by the loop instead of a
// call, which changes nothing since it is the last thing a call does. The two ranges may share
// their boundary entry, so the first is always finished before the second.
//
// Exchanging two entries of equal width leaves the widths as they were, so everything the sort
// does afterwards stays the same; only the symbols of equal width trade places. Where the order
// among the unused symbols (width 0) does not matter, a range holding nothing else is left as it is
// (once it is long enough to have its stops listed, which is what tells). `Stops` chooses the
// partitions' build (ScanStops the portable one, WideStops the 512-bit one); the sort around the
// partitions is the same for both, and compiled into each.
template <class Stops>
[[gnu::always_inline]] inline void SortRange(SortWork& work, int left, int right, Stops& stops, bool ordersReady,
                                             Unused unused) {
  for (;;) {
    Crossing c;
    const int length = right - left + 1;
    if (SortedByPattern(work, left, length, ordersReady)) return;
    if (right - left < ListedStopsFrom) {
      // A short range of equal widths is sorted as any other: its scans are its tie order.
      const Key pivotWidth = work.key[right] >> WidthShift;
      c = PartitionByScanning(work, left, right, (pivotWidth + 1) << WidthShift, pivotWidth << WidthShift);
    } else if (const OneVector partitioned = PartitionInOneVector(work, left, right, stops, ordersReady, unused, c);
               partitioned != OneVector::NotTaken) {
      if (partitioned == OneVector::Sorted) return;
    } else {
      const std::uint8_t pivot = static_cast<std::uint8_t>(WidthOf(work.key[right]));
      const ListedStops listed = ListStops(work, left, right, pivot, stops);
      if (ordersReady && SortedAsTie(work, left, right, pivot, listed.leftCount, listed.rightCount, unused)) return;
      c = PairListedStops(work, listed);
    }
    const auto [i, j] = c;
    if (left < j) {
      if (left == j - 1) ExchangeIfBelow(work, left, j);
      else if (!SortedByPattern(work, left, j - left + 1, ordersReady)) SortKeys(work, left, j, stops, ordersReady, unused);
    }
    if (i >= right) return;
    if (i == right - 1) {
      ExchangeIfBelow(work, i, right);
      return;
    }
    left = i;
  }
}

bool WidePartitionsRun() {
#if defined(__x86_64__) && defined(__GNUC__)
  // Asked during static initialisation too, when the processor facts may not be read in yet.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool WidePartitionsChosen = WidePartitionsRun();

void SortKeys(SortWork& work, int left, int right, ScanStops& stops, bool ordersReady, Unused unused) {
  SortRange(work, left, right, stops, ordersReady, unused);
}

#if defined(__x86_64__) && defined(__GNUC__)
ACE_WIDE_BEGIN
[[ACE_WIDE_CODE]] void SortKeys(SortWork& work, int left, int right, WideStops& stops, bool ordersReady,
                                             Unused unused) {
  SortRange(work, left, right, stops, ordersReady, unused);
}
ACE_WIDE_END
#endif

// Sorts work.key[left..right]; the keys behind the range are cleared.
void SortKeys(SortWork& work, int left, int right, Unused unused) {
  Orders();
#if defined(__x86_64__) && defined(__GNUC__)
  if (WidePartitionsChosen) {
    WideStops stops;
    SortKeys(work, left, right, stops, true, unused);
    return;
  }
#endif
  ScanStops stops;
  SortKeys(work, left, right, stops, true, unused);
}

}  // namespace

void SortByWidth(SortArrays& sort, int left, int right) {
  SortWork work;
  std::memset(work.key + right + 1, 0, ListingStep * sizeof(Key));
  for (int k = left; k <= right; ++k) work.key[k] = static_cast<Key>(sort.widths[k]) << WidthShift | sort.symbols[k];
  SortKeys(work, left, right, Unused::Ordered);
  for (int k = left; k <= right; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(work.key[k] >> WidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(work.key[k]);
  }
}

namespace {

// SortSymbols with one build of the partitions, and compiled into it: the loops that fill the keys
// and take them apart run as wide as the partitions do.
template <class Stops>
[[gnu::always_inline]] inline int SortSymbolsWith(SortArrays& sort, const std::uint8_t* widths, int last) {
  SortWork work;
  // Only the keys behind the range are ever loaded beside it (and masked off); the short lists,
  // the width codes' sixteen, need not clear the whole array.
  std::memset(work.key + last + 1, 0, ListingStep * sizeof(Key));
  int count = 0;
  for (int k = 0; k <= last; ++k) {
    work.key[k] = static_cast<Key>(widths[k]) << WidthShift | static_cast<Key>(k);
    count += widths[k] != 0;
  }
  // A code uses its symbols of width 0 only when it has no other: then the first one sorted
  // takes width 1.
  if (last > 0) {
    Stops stops;
    SortKeys(work, 0, last, stops, true, count == 0 ? Unused::Ordered : Unused::AnyOrder);
  }
  for (int k = 0; k <= last; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(work.key[k] >> WidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(work.key[k]);
  }
  sort.widths[last + 1] = 0;
  // Descending order puts every non-zero width first, so the leading ones are all of them.
  return count;
}

int SortSymbolsPortable(SortArrays& sort, const std::uint8_t* widths, int last) {
  return SortSymbolsWith<ScanStops>(sort, widths, last);
}

#if defined(__x86_64__) && defined(__GNUC__)
ACE_WIDE_BEGIN
[[ACE_WIDE_CODE]] int SortSymbolsWide(SortArrays& sort, const std::uint8_t* widths, int last) {
  return SortSymbolsWith<WideStops>(sort, widths, last);
}
ACE_WIDE_END
#endif

}  // namespace

int SortSymbols(SortArrays& sort, const std::uint8_t* widths, int last) {
  Orders();
#if defined(__x86_64__) && defined(__GNUC__)
  if (WidePartitionsChosen) return SortSymbolsWide(sort, widths, last);
#endif
  return SortSymbolsPortable(sort, widths, last);
}

void UseSortPartitions(SortPartitions partitions) {
  WidePartitionsChosen = partitions == SortPartitions::Fastest && WidePartitionsRun();
}

}  // namespace ace::codes
