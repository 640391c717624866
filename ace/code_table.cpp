#include "ace/code_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ace_codes {

namespace {

// Width and symbol travel together as one key, width in the high half, so that every compare
// and every exchange of the sort is a single integer operation. Widths compare as unsigned bytes,
// which the keys preserve: key >= (w + 1) << 16 exactly when the key's width is above w.
using Key = std::uint32_t;
constexpr int kWidthShift = 16;

// Where one partition's scans ended: the sub-ranges left..j and i..right remain.
struct Crossing {
  int i;
  int j;
};

// The scans as written: the left one passes widths above the pivot, the right one widths below
// it, and each pair of stops is exchanged until they cross.
Crossing PartitionByScanning(Key* key, int left, int right, Key above, Key below) {
  int i = left;
  int j = right;
  do {
    while (key[i] >= above) ++i;
    while (key[j] < below) --j;
    if (i <= j) {
      std::swap(key[i], key[j]);
      ++i;
      --j;
    }
  } while (i < j);
  return {i, j};
}

// The left scan stops, in ascending order, at every entry whose width is not above the pivot, the
// right scan, descending, at every entry not below it. Until they cross, the entries between the
// last two stops are untouched, so the stops can be listed from the widths as they were, in one
// pass each with no data-dependent branch.
struct ScanStops {
  std::int16_t left[kMaxSymbols + 1];
  std::int16_t right[kMaxSymbols + 1];
};

// The same exchanges in the same order, each pairing the n-th stops of both lists. After an
// exchange at (a, b), the next left stop is the next listed one or b at the latest (b now holds a
// width not above the pivot), the next right stop the next listed one or a at the earliest.
Crossing PartitionByListedStops(Key* key, int left, int right, Key above, Key below, ScanStops& stops) {
  int leftStops = 0;
  for (int k = left; k <= right; ++k) {
    stops.left[leftStops] = static_cast<std::int16_t>(k);
    leftStops += key[k] < above;
  }
  int rightStops = 0;
  for (int k = right; k >= left; --k) {
    stops.right[rightStops] = static_cast<std::int16_t>(k);
    rightStops += key[k] >= below;
  }
  // The pivot's own entry is a stop of both scans, so neither list is empty.
  int i = stops.left[0];
  int j = stops.right[0];
  for (int n = 1; i <= j; ++n) {
    std::swap(key[i], key[j]);
    const int exchangedLeft = i;
    const int exchangedRight = j;
    if (++i >= --j) break;
    i = n < leftStops ? std::min<int>(stops.left[n], exchangedRight) : exchangedRight;
    j = n < rightStops ? std::max<int>(stops.right[n], exchangedLeft) : exchangedLeft;
  }
  return {i, j};
}

// Short ranges keep the plain scans: listing their stops costs more than the branches it spares.
constexpr int kListedStopsFrom = 32;

// On a range of equal widths the sort's exchanges depend on nothing but the range's length, so for
// short lengths the permutation it leaves is worked out once (by sorting indices) and then applied
// in one pass; most of the sort's calls fall on such ranges, the unused symbols' zeros above all.
constexpr int kLongestListedTie = 64;

struct TiePermutations {
  // For length n, from[n][k] is the offset within the range of the entry that ends at offset k.
  std::uint8_t from[kLongestListedTie + 1][kLongestListedTie];
};

void SortKeys(Key* key, int left, int right, ScanStops& stops, bool tieOrdersReady);

const TiePermutations& TieOrders() {
  static const TiePermutations orders = [] {
    TiePermutations t{};
    ScanStops stops;
    for (int n = 2; n <= kLongestListedTie; ++n) {
      Key offsets[kLongestListedTie];
      for (int k = 0; k < n; ++k) offsets[k] = static_cast<Key>(k);
      SortKeys(offsets, 0, n - 1, stops, false);
      for (int k = 0; k < n; ++k) t.from[n][k] = static_cast<std::uint8_t>(offsets[k]);
    }
    return t;
  }();
  return orders;
}

bool AllWidthsEqual(const Key* key, int left, int right, Key above, Key below) {
  bool outside = false;
  for (int k = left; k <= right; ++k) outside |= (key[k] >= above) | (key[k] < below);
  return !outside;
}

void ApplyTieOrder(Key* key, int left, int right) {
  const int n = right - left + 1;
  const std::uint8_t* from = TieOrders().from[n];
  Key moved[kLongestListedTie];
  for (int k = 0; k < n; ++k) moved[k] = key[left + from[k]];
  std::memcpy(key + left, moved, static_cast<std::size_t>(n) * sizeof(Key));
}

// The partition-exchange sort on keys. The second sub-range is taken by the loop instead of a
// call, which changes nothing since it is the last thing a call does. The two ranges may share
// their boundary entry, so the first is always finished before the second.
void SortKeys(Key* key, int left, int right, ScanStops& stops, bool tieOrdersReady) {
  for (;;) {
    const Key pivotWidth = key[right] >> kWidthShift;
    const Key above = (pivotWidth + 1) << kWidthShift;  // key >= above: width above the pivot
    const Key below = pivotWidth << kWidthShift;        // key < below: width below the pivot
    if (tieOrdersReady && right - left < kLongestListedTie && AllWidthsEqual(key, left, right, above, below)) {
      ApplyTieOrder(key, left, right);
      return;
    }
    const auto [i, j] = right - left < kListedStopsFrom
                            ? PartitionByScanning(key, left, right, above, below)
                            : PartitionByListedStops(key, left, right, above, below, stops);
    if (left < j) {
      if (left < j - 1)
        SortKeys(key, left, j, stops, tieOrdersReady);
      else if ((key[left] >> kWidthShift) < (key[j] >> kWidthShift))
        std::swap(key[left], key[j]);
    }
    if (i >= right) return;
    if (i == right - 1) {
      if ((key[i] >> kWidthShift) < (key[right] >> kWidthShift)) std::swap(key[i], key[right]);
      return;
    }
    left = i;
  }
}

void SortKeys(Key* key, int left, int right) {
  TieOrders();
  ScanStops stops;
  SortKeys(key, left, right, stops, true);
}

}  // namespace

void SortByWidth(SortArrays& sort, int left, int right) {
  Key key[kMaxSymbols];
  for (int k = left; k <= right; ++k)
    key[k] = static_cast<Key>(sort.widths[k]) << kWidthShift | sort.symbols[k];
  SortKeys(key, left, right);
  for (int k = left; k <= right; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(key[k] >> kWidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(key[k]);
  }
}

int SortSymbols(SortArrays& sort, const std::uint8_t* widths, int last) {
  Key key[kMaxSymbols];
  int count = 0;
  for (int k = 0; k <= last; ++k) {
    key[k] = static_cast<Key>(widths[k]) << kWidthShift | static_cast<Key>(k);
    count += widths[k] != 0;
  }
  if (last > 0) SortKeys(key, 0, last);
  for (int k = 0; k <= last; ++k) {
    sort.widths[k] = static_cast<std::uint8_t>(key[k] >> kWidthShift);
    sort.symbols[k] = static_cast<std::uint16_t>(key[k]);
  }
  sort.widths[last + 1] = 0;
  // Descending order puts every non-zero width first, so the leading ones are all of them.
  return count;
}

}  // namespace ace_codes
