// The width sort's permutation decides which code every symbol gets, so the keyed sort in
// ace/code_table.cpp must leave exactly the permutation of the plain partition exchange it
// replaced (for the symbols a code uses). That plain version is kept here, as it was, to compare
// against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ace/code_table.h"

namespace {

using ace::codes::MaxSymbols;
using ace::codes::SortArrays;

void ReferenceSwap(SortArrays& sort, int a, int b) {
  std::swap(sort.widths[a], sort.widths[b]);
  std::swap(sort.symbols[a], sort.symbols[b]);
}

void ReferenceSortByWidth(SortArrays& sort, int left, int right) {
  std::uint8_t* w = sort.widths;
  std::uint8_t pivot = w[right];
  int i = left;
  int j = right;
  do {
    while (w[i] > pivot) ++i;
    while (w[j] < pivot) --j;
    if (i <= j) {
      ReferenceSwap(sort, i, j);
      ++i;
      --j;
    }
  } while (i < j);
  if (left < j) {
    if (left < j - 1) ReferenceSortByWidth(sort, left, j);
    else if (w[left] < w[j]) ReferenceSwap(sort, left, j);
  }
  if (i < right) {
    if (i < right - 1) ReferenceSortByWidth(sort, i, right);
    else if (w[i] < w[right]) ReferenceSwap(sort, i, right);
  }
}

int ReferenceSortSymbols(SortArrays& sort, const std::uint8_t* widths, int last) {
  std::memcpy(sort.widths, widths, static_cast<std::size_t>(last) + 1);
  if (last > 0) {
    for (int i = 0; i <= last; ++i) sort.symbols[i] = static_cast<std::uint16_t>(i);
    ReferenceSortByWidth(sort, 0, last);
  } else {
    sort.symbols[0] = 0;
  }
  sort.widths[last + 1] = 0;
  int count = 0;
  while (sort.widths[count] != 0) ++count;
  return count;
}

// Compares the sorts on one width list with one build of the partitions; returns a description of
// the first difference, or an empty string when they agree. SortByWidth must leave exactly the
// reference's permutation. SortSymbols must agree in count, widths and end mark, and in the symbols
// a code is built from: those of non-zero width, or the first one when every width is zero.
std::string DifferenceWith(const std::vector<std::uint8_t>& widths) {
  const int last = static_cast<int>(widths.size()) - 1;
  SortArrays expected{};
  SortArrays actual{};
  // Stale contents beyond the sorted range must not matter to either.
  std::memset(actual.widths, 0xA5, sizeof actual.widths);
  std::memset(actual.symbols, 0x5A, sizeof actual.symbols);
  const int expectedCount = ReferenceSortSymbols(expected, widths.data(), last);
  const int actualCount = ace::codes::SortSymbols(actual, widths.data(), last);
  std::string where;
  if (expectedCount != actualCount) where = "count";
  const int symbolsThatCount = std::max(expectedCount, 1);
  for (int i = 0; i <= last && where.empty(); ++i) {
    if (i < symbolsThatCount && expected.symbols[i] != actual.symbols[i]) where = "symbol at " + std::to_string(i);
    if (expected.widths[i] != actual.widths[i]) where = "width at " + std::to_string(i);
  }
  if (where.empty() && actual.widths[last + 1] != 0) where = "end mark";

  if (where.empty() && last > 0) {
    SortArrays whole{};
    std::memcpy(whole.widths, widths.data(), widths.size());
    for (int i = 0; i <= last; ++i) whole.symbols[i] = static_cast<std::uint16_t>(i);
    ace::codes::SortByWidth(whole, 0, last);
    for (int i = 0; i <= last && where.empty(); ++i)
      if (expected.symbols[i] != whole.symbols[i] || expected.widths[i] != whole.widths[i])
        where = "SortByWidth at " + std::to_string(i);
  }
  if (where.empty()) return where;
  std::string list;
  for (std::uint8_t w : widths) list += std::to_string(w) + " ";
  return where + " for widths " + list;
}

// Both builds of the partitions (the 512-bit one where this processor has it, and the portable
// one) must leave the reference's order.
std::string Difference(const std::vector<std::uint8_t>& widths) {
  std::string found;
  for (auto partitions : {ace::codes::SortPartitions::Fastest, ace::codes::SortPartitions::Portable}) {
    ace::codes::UseSortPartitions(partitions);
    const std::string where = DifferenceWith(widths);
    if (found.empty() && !where.empty())
      found = (partitions == ace::codes::SortPartitions::Fastest ? "fastest partitions: " : "portable partitions: ") + where;
  }
  ace::codes::UseSortPartitions(ace::codes::SortPartitions::Fastest);
  return found;
}

// Every list of 1 to `longest` widths drawn from 0..values-1.
void ExpectAllListsAgree(int longest, int values) {
  for (int length = 1; length <= longest; ++length) {
    std::vector<std::uint8_t> widths(static_cast<std::size_t>(length), 0);
    for (;;) {
      ASSERT_EQ(Difference(widths), "");
      int k = 0;
      while (k < length && ++widths[static_cast<std::size_t>(k)] == values) widths[static_cast<std::size_t>(k++)] = 0;
      if (k == length) break;
    }
  }
}

TEST(CodeTableSort, AgreesOnEveryShortListOfFewWidths) { ExpectAllListsAgree(9, 3); }

TEST(CodeTableSort, AgreesOnEveryShortListOfManyWidths) { ExpectAllListsAgree(6, 6); }

TEST(CodeTableSort, AgreesOnExtremeWidthsAndAllEqualLists) {
  for (int length = 1; length <= MaxSymbols; ++length)
    for (int value : {0, 1, 11, 127, 128, 255}) {
      ASSERT_EQ(
          Difference(std::vector<std::uint8_t>(static_cast<std::size_t>(length), static_cast<std::uint8_t>(value))),
          "");
      std::vector<std::uint8_t> ascending(static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i)
        ascending[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i + value) & 255);
      ASSERT_EQ(Difference(ascending), "");
      std::vector<std::uint8_t> descending(ascending.rbegin(), ascending.rend());
      ASSERT_EQ(Difference(descending), "");
    }
}

// Random lists of every length with few distinct widths (many ties), the spread a real code has,
// mostly zeros, and the full byte range. ACE_SORT_ROUNDS raises the count for a longer run.
TEST(CodeTableSort, AgreesOnRandomLists) {
  int rounds = 60000;
  if (const char* v = std::getenv("ACE_SORT_ROUNDS")) rounds = std::atoi(v);
  std::mt19937 random(20261218);
  for (int round = 0; round < rounds; ++round) {
    const int length = 1 + static_cast<int>(random() % MaxSymbols);
    std::vector<std::uint8_t> widths(static_cast<std::size_t>(length));
    const int kind = round % 5;
    const unsigned values = kind == 0 ? 2 : kind == 1 ? 4 : 12;
    for (auto& w : widths) {
      unsigned r = static_cast<unsigned>(random());
      switch (kind) {
        case 3:  // mostly unused symbols, as in a small file's code
          w = static_cast<std::uint8_t>(r % 8 < 6 ? 0 : 1 + (r >> 8) % 11);
          break;
        case 4: w = static_cast<std::uint8_t>(r); break;
        default: w = static_cast<std::uint8_t>(r % values);
      }
    }
    ASSERT_EQ(Difference(widths), "") << "round " << round;
  }
}

}  // namespace
