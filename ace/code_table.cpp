#include "ace/code_table.h"

#include <cstring>
#include <utility>

namespace ace_codes {

namespace {
void SwapEntries(SortArrays& sort, int a, int b) {
  std::swap(sort.widths[a], sort.widths[b]);
  std::swap(sort.symbols[a], sort.symbols[b]);
}
}  // namespace

void SortByWidth(SortArrays& sort, int left, int right) {
  std::uint8_t* w = sort.widths;
  std::uint8_t pivot = w[right];
  int i = left;
  int j = right;
  do {
    while (w[i] > pivot) ++i;
    while (w[j] < pivot) --j;
    if (i <= j) {
      SwapEntries(sort, i, j);
      ++i;
      --j;
    }
  } while (i < j);
  if (left < j) {
    if (left < j - 1)
      SortByWidth(sort, left, j);
    else if (w[left] < w[j])
      SwapEntries(sort, left, j);
  }
  if (i < right) {
    if (i < right - 1)
      SortByWidth(sort, i, right);
    else if (w[i] < w[right])
      SwapEntries(sort, i, right);
  }
}

int SortSymbols(SortArrays& sort, const std::uint8_t* widths, int last) {
  std::memcpy(sort.widths, widths, static_cast<std::size_t>(last) + 1);
  if (last > 0) {
    for (int i = 0; i <= last; ++i) sort.symbols[i] = static_cast<std::uint16_t>(i);
    SortByWidth(sort, 0, last);
  } else {
    sort.symbols[0] = 0;
  }
  sort.widths[last + 1] = 0;
  int count = 0;
  while (sort.widths[count] != 0) ++count;
  return count;
}

}  // namespace ace_codes
