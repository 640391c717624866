// How a list of code widths becomes a prefix code. The decoder builds its look-up table this
// way and the encoder assigns its codes the same way, so both must share this ordering: symbols
// sorted by descending width with a partition-exchange sort whose tie order is fixed, and codes
// handed out from the end of that order, shortest first, from code value 0 upwards.
#pragma once

#include <cstdint>

namespace ace::codes {

inline constexpr int MaxSymbols = 283;

struct SortArrays {
  std::uint16_t symbols[MaxSymbols];
  std::uint8_t widths[2 * MaxSymbols];  // one more than the symbols sorted is the zero end mark
};

// Sorts entries left..right of `sort` into descending width, moving the symbols along.
void SortByWidth(SortArrays& sort, int left, int right);

// Sorts symbols 0..last by width into `sort` (widths copied in, end mark set) and returns the
// number of leading non-zero widths. Every symbol a code is built from is where SortByWidth would
// put it: those of non-zero width, and the first one when all widths are 0. The symbols of width 0
// behind them may stand in another order.
int SortSymbols(SortArrays& sort, const std::uint8_t* widths, int last);

// The sort's partitions are built for any processor and, on x86-64, once more with 512-bit vectors
// (AVX-512 F, BW, VL, VBMI2 and VPOPCNTDQ, with BMI2); both leave the same order. The widest one this processor runs is
// used unless a test asks for the portable one.
enum class SortPartitions { Fastest, Portable };
void UseSortPartitions(SortPartitions partitions);

}  // namespace ace::codes
