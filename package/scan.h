// Internal to the scan: the block size FindInExecutable reads with (tests straddle its borders).
#pragma once

#include <cstddef>

inline constexpr std::size_t ScanBlockSize = std::size_t{1} << 18;
