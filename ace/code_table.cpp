#include "ace/code_table.h"

#include <cstring>
#include <utility>

namespace ace_codes {

namespace {

// Width and symbol travel together as one key, width in the high half, so that every compare
// and every exchange of the sort is a single integer operation. Widths compare as unsigned bytes,
// which the keys preserve: key >= (w + 1) << 16 exactly when the key's width is above w.
using Key = std::uint32_t;
constexpr int kWidthShift = 16;

// The same partition exchange, step for step, on keys: the second sub-range is taken by the
// loop instead of a call, which changes nothing since it is the last thing a call does. The two
// ranges may share their boundary entry, so the first is always finished before the second.
void SortKeys(Key* key, int left, int right) {
  for (;;) {
    const Key pivotWidth = key[right] >> kWidthShift;
    const Key above = (pivotWidth + 1) << kWidthShift;  // width > pivot
    const Key below = pivotWidth << kWidthShift;        // width < pivot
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
    if (left < j) {
      if (left < j - 1)
        SortKeys(key, left, j);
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
