// The archive's check register: CRC-32 over the reflected polynomial 0xEDB88320, started at
// 0xFFFFFFFF and never inverted at the end (what the archive stores is the register itself).
#pragma once

#include <cstddef>
#include <cstdint>

using AceCheckRegister = std::uint32_t;

inline constexpr AceCheckRegister CheckStart = 0xFFFFFFFFu;

// Continues `check` over `count` bytes and returns the new register.
AceCheckRegister CheckUpdate(AceCheckRegister check, const void* bytes, std::size_t count);

// Copies `count` bytes from `source` to `destination` (which must not overlap) and continues
// `check` over them, in one pass.
AceCheckRegister CheckCopy(AceCheckRegister check, void* destination, const void* source, std::size_t count);

// The same register by the eight-table method alone, whatever the processor offers (the wider
// method is used where it can be); for comparing the two.
AceCheckRegister CheckUpdateByTables(AceCheckRegister check, const void* bytes, std::size_t count);
