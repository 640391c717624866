#include "ace/code_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The keys being sorted, and their widths once more as bytes, which the stop listing compares
// sixteen at a time; the byte copy has room for a 16-byte load on either side of any range.
struct SortWork {
  Key key[MaxSymbols];
  std::uint8_t paddedWidths[16 + MaxSymbols + 16];
  std::uint8_t* Widths() { return paddedWidths + 16; }
};

void Exchange(SortWork& work, int a, int b) {
  std::swap(work.key[a], work.key[b]);
  std::swap(work.Widths()[a], work.Widths()[b]);
}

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
  // Listing writes whole groups of eight, so each list has room for one group beyond its end.
  std::int16_t left[MaxSymbols + 8];
  std::int16_t right[MaxSymbols + 8];
};

#if defined(__SSE2__)
// For every byte value, the positions of its set bits: ascending, and descending from bit 7.
struct BitPositions {
  std::uint8_t ascending[256][8];
  std::uint8_t descending[256][8];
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
      n = 0;
      for (int bit = 7; bit >= 0; --bit)
        if (m >> bit & 1) t.descending[m][n++] = static_cast<std::uint8_t>(bit);
    }
    return t;
  }();
  return table;
}

// Appends base + each of the `count` positions (eight entries are written whatever the count) and
// returns the count.
int Append(const std::uint8_t (&positions)[8], int count, int base, std::int16_t* out) {
  const __m128i offsets =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(positions)), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(offsets, _mm_set1_epi16(static_cast<short>(base))));
  return count;
}

// Sixteen widths at `at`, as masks of those above and below the pivot (unsigned comparisons,
// made signed by flipping the top bit of both sides).
struct Comparison {
  unsigned above;
  unsigned below;
};
Comparison Compare(const std::uint8_t* at, __m128i flippedPivot) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), flip);
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, flippedPivot))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(flippedPivot, v)))};
}

void ListStops(SortWork& work, int left, int right, std::uint8_t pivot, ScanStops& stops, int& leftStops,
               int& rightStops) {
  const BitPositions& t = Positions();
  const std::uint8_t* widths = work.Widths();
  const __m128i flippedPivot = _mm_set1_epi8(static_cast<char>(pivot ^ 0x80));
  leftStops = 0;
  for (int base = left; base <= right; base += 16) {
    unsigned notAbove = ~Compare(widths + base, flippedPivot).above & 0xFFFFu;
    if (right - base < 15) notAbove &= (2u << (right - base)) - 1;
    leftStops += Append(t.ascending[notAbove & 0xFF], t.count[notAbove & 0xFF], base, stops.left + leftStops);
    leftStops += Append(t.ascending[notAbove >> 8], t.count[notAbove >> 8], base + 8, stops.left + leftStops);
  }
  rightStops = 0;
  for (int top = right; top >= left; top -= 16) {
    const int base = top - 15;
    unsigned notBelow = ~Compare(widths + base, flippedPivot).below & 0xFFFFu;
    if (base < left) notBelow &= ~((1u << (left - base)) - 1);
    rightStops += Append(t.descending[notBelow >> 8], t.count[notBelow >> 8], base + 8, stops.right + rightStops);
    rightStops += Append(t.descending[notBelow & 0xFF], t.count[notBelow & 0xFF], base, stops.right + rightStops);
  }
}
#else
void ListStops(SortWork& work, int left, int right, std::uint8_t pivot, ScanStops& stops, int& leftStops,
               int& rightStops) {
  const std::uint8_t* widths = work.Widths();
  leftStops = 0;
  for (int k = left; k <= right; ++k) {
    stops.left[leftStops] = static_cast<std::int16_t>(k);
    leftStops += widths[k] <= pivot;
  }
  rightStops = 0;
  for (int k = right; k >= left; --k) {
    stops.right[rightStops] = static_cast<std::int16_t>(k);
    rightStops += widths[k] >= pivot;
  }
}
#endif

// A partition's exchanges from its listed stops, the same as its scans make and in the same
// order, each pairing the n-th stops of both lists. After an exchange at (a, b), the next left
// stop is the next listed one or b at the latest (b now holds a width not above the pivot), the
// next right stop the next listed one or a at the earliest.
Crossing PairListedStops(SortWork& work, const ScanStops& stops, int leftStops, int rightStops) {
  // While the n-th stops of both lists exist and the left one lies before the right one, the
  // scans stop exactly there: every exchange before them lies outside that stretch, so it is
  // the plain pairing without the bounds taken from the exchange before.
  const int pairs = std::min(leftStops, rightStops);
  int n = 0;
  for (; n < pairs; ++n) {
    const int a = stops.left[n];
    const int b = stops.right[n];
    if (a >= b) break;
    Exchange(work, a, b);
    if (a + 1 >= b - 1) return {a + 1, b - 1};
  }
  // From there on, the general step. The pivot's own entry is a stop of both scans, so neither
  // list is empty.
  int i = stops.left[0];
  int j = stops.right[0];
  if (n > 0) {
    const int exchangedLeft = stops.left[n - 1];
    const int exchangedRight = stops.right[n - 1];
    i = n < leftStops ? std::min<int>(stops.left[n], exchangedRight) : exchangedRight;
    j = n < rightStops ? std::max<int>(stops.right[n], exchangedLeft) : exchangedLeft;
  }
  for (++n; i <= j; ++n) {
    Exchange(work, i, j);
    const int exchangedLeft = i;
    const int exchangedRight = j;
    if (++i >= --j) break;
    i = n < leftStops ? std::min<int>(stops.left[n], exchangedRight) : exchangedRight;
    j = n < rightStops ? std::max<int>(stops.right[n], exchangedLeft) : exchangedLeft;
  }
  return {i, j};
}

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

void SortKeys(SortWork& work, int left, int right, ScanStops& stops, bool tieOrdersReady, Unused unused);

const TiePermutations& TieOrders() {
  static const TiePermutations orders = [] {
    TiePermutations t{};
    ScanStops stops;
    SortWork work{};
    for (int n = 2; n <= LongestListedTie; ++n) {
      for (int k = 0; k < n; ++k) work.key[k] = static_cast<Key>(k);
      SortKeys(work, 0, n - 1, stops, false, Unused::Ordered);
      for (int k = 0; k < n; ++k) t.from[n][k] = static_cast<std::uint8_t>(work.key[k]);
    }
    return t;
  }();
  return orders;
}

void ApplyTieOrder(Key* key, int left, int right) {
  const int n = right - left + 1;
  const std::uint8_t* from = TieOrders().from[n];
  Key moved[LongestListedTie];
  for (int k = 0; k < n; ++k) moved[k] = key[left + from[k]];
  std::memcpy(key + left, moved, static_cast<std::size_t>(n) * sizeof(Key));
}

void ExchangeIfBelow(SortWork& work, int a, int b) {
  if (work.Widths()[a] < work.Widths()[b]) Exchange(work, a, b);
}

// The partition-exchange sort on keys. The second sub-range is taken by the loop instead of a
// call, which changes nothing since it is the last thing a call does. The two ranges may share
// their boundary entry, so the first is always finished before the second.
//
// Exchanging two entries of equal width leaves the widths as they were, so everything the sort
// does afterwards stays the same; only the symbols of equal width trade places. Where the order
// among the unused symbols (width 0) does not matter, a range holding nothing else is left as it is
// (once it is long enough to have its stops listed, which is what tells).
void SortKeys(SortWork& work, int left, int right, ScanStops& stops, bool tieOrdersReady, Unused unused) {
  for (;;) {
    Crossing c;
    if (right - left < ListedStopsFrom) {
      // A short range of equal widths is sorted as any other: its scans are its tie order.
      const Key pivotWidth = work.key[right] >> WidthShift;
      c = PartitionByScanning(work, left, right, (pivotWidth + 1) << WidthShift, pivotWidth << WidthShift);
    } else {
      const std::uint8_t pivot = work.Widths()[right];
      int leftStops = 0;
      int rightStops = 0;
      ListStops(work, left, right, pivot, stops, leftStops, rightStops);
      // Every entry a stop of both scans: the range's widths are all equal.
      const int length = right - left + 1;
      if (tieOrdersReady && leftStops == length && rightStops == length) {
        if (unused == Unused::AnyOrder && pivot == 0) return;
        if (length <= LongestListedTie) {
          ApplyTieOrder(work.key, left, right);
          return;
        }
      }
      c = PairListedStops(work, stops, leftStops, rightStops);
    }
    const auto [i, j] = c;
    if (left < j) {
      if (left < j - 1) SortKeys(work, left, j, stops, tieOrdersReady, unused);
      else ExchangeIfBelow(work, left, j);
    }
    if (i >= right) return;
    if (i == right - 1) {
      ExchangeIfBelow(work, i, right);
      return;
    }
    left = i;
  }
}

// Sorts work.key[left..right], whose widths work.Widths() holds as well.
void SortKeys(SortWork& work, int left, int right, Unused unused) {
  TieOrders();
  ScanStops stops;
  SortKeys(work, left, right, stops, true, unused);
}

}  // namespace

void SortByWidth(SortArrays& sort, int left, int right) {
  SortWork work;
  std::memset(work.paddedWidths, 0, sizeof work.paddedWidths);
  for (int k = left; k <= right; ++k) {
    work.key[k] = static_cast<Key>(sort.widths[k]) << WidthShift | sort.symbols[k];
    work.Widths()[k] = sort.widths[k];
  }
  SortKeys(work, left, right, Unused::Ordered);
  for (int k = left; k <= right; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(work.key[k] >> WidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(work.key[k]);
  }
}

int SortSymbols(SortArrays& sort, const std::uint8_t* widths, int last) {
  SortWork work;
  // Only the padding on either side of the range is ever loaded beside it (and masked off); the
  // short lists, the width codes' sixteen, need not clear the whole array.
  std::memset(work.paddedWidths, 0, 16);
  std::memset(work.Widths() + last + 1, 0, 16);
  int count = 0;
  for (int k = 0; k <= last; ++k) {
    work.key[k] = static_cast<Key>(widths[k]) << WidthShift | static_cast<Key>(k);
    work.Widths()[k] = widths[k];
    count += widths[k] != 0;
  }
  // A code uses its symbols of width 0 only when it has no other: then the first one sorted
  // takes width 1.
  if (last > 0) SortKeys(work, 0, last, count == 0 ? Unused::Ordered : Unused::AnyOrder);
  for (int k = 0; k <= last; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(work.key[k] >> WidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(work.key[k]);
  }
  sort.widths[last + 1] = 0;
  // Descending order puts every non-zero width first, so the leading ones are all of them.
  return count;
}

}  // namespace ace::codes
