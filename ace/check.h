// The archive's check register: CRC-32 over the reflected polynomial 0xEDB88320, started at
// 0xFFFFFFFF and never inverted at the end (what the archive stores is the register itself).
#pragma once

#include <cstddef>
#include <cstdint>

using AceCheckRegister = std::uint32_t;

inline constexpr AceCheckRegister kCheckStart = 0xFFFFFFFFu;

// Continues `check` over `count` bytes and returns the new register.
AceCheckRegister CheckUpdate(AceCheckRegister check, const void* bytes, std::size_t count);
