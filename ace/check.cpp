#include "ace/check.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Eight tables let the register advance eight bytes per step; table 0 is the classic one.
using SlicedTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SlicedTables MakeTables() {
  SlicedTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][i] = r;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr SlicedTables Tables = MakeTables();

// With `CopiesOut` every piece read is also stored at `out`: the chunk's copy-out and its check
// then cost one pass over the bytes.
template <bool CopiesOut>
AceCheckRegister Sliced(AceCheckRegister check, std::uint8_t* out, const std::uint8_t* p, std::size_t count) {
  std::uint32_t r = check;
  while (count >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (CopiesOut) {
      std::memcpy(out, &lo, 4);
      std::memcpy(out + 4, &hi, 4);
      out += 8;
    }
    lo ^= r;
    r = Tables[7][lo & 0xFF] ^ Tables[6][(lo >> 8) & 0xFF] ^ Tables[5][(lo >> 16) & 0xFF] ^ Tables[4][lo >> 24] ^
        Tables[3][hi & 0xFF] ^ Tables[2][(hi >> 8) & 0xFF] ^ Tables[1][(hi >> 16) & 0xFF] ^ Tables[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) {
    if constexpr (CopiesOut) *out++ = *p;
    r = Tables[0][(r ^ *p++) & 0xFF] ^ (r >> 8);
  }
  return r;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ACE_CHECK_FOLDING 1

// Carry-less multiplication folds 64 bytes at a time into four 128-bit lanes, which then fold
// into one and reduce to the 32-bit register. Wants at least 64 bytes; takes whole 16-byte pieces
// and leaves the rest.
#define ACE_FOLDING_TARGET __attribute__((target("pclmul,sse2")))

ACE_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The 16 bytes at p + at, stored at out + at on the way when copying.
template <bool CopiesOut>
ACE_FOLDING_TARGET inline __m128i Piece(const std::uint8_t* p, std::uint8_t* out, std::size_t at) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  if constexpr (CopiesOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
  return v;
}

// The folding constants: x^n mod the polynomial, bit-reflected and shifted left by one, for the
// distances folded over; the last pair is the polynomial and its Barrett quotient.
alignas(16) const std::uint64_t FoldBy4[] = {0x0154442bd4, 0x01c6e41596};   // 512 bits on: n = 544, 480
alignas(16) const std::uint64_t FoldBy1[] = {0x01751997d0, 0x00ccaa009e};   // 128 bits on: n = 160, 96
alignas(16) const std::uint64_t FoldBy8[] = {0x01e88ef372, 0x014a7fe880};   // 1024 bits on: n = 1056, 992
alignas(16) const std::uint64_t FoldTo32[] = {0x0163cd6124, 0x0000000000};  // n = 64
alignas(16) const std::uint64_t Barrett[] = {0x01db710641, 0x01f7011641};

// Moves on past n bytes that have been folded in (and copied).
template <bool CopiesOut>
inline void Skip(std::size_t n, std::uint8_t*& out, const std::uint8_t*& p, std::size_t& count) {
  p += n;
  if constexpr (CopiesOut) out += n;
  count -= n;
}

// Folds the remaining whole 16-byte pieces into x1 and reduces it to the 32-bit register.
template <bool CopiesOut>
ACE_FOLDING_TARGET AceCheckRegister FinishFolding(__m128i x1, std::uint8_t*& out, const std::uint8_t*& p,
                                                  std::size_t& count) {
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
  while (count >= 16) {
    x1 = Fold(x1, k, Piece<CopiesOut>(p, out, 0));
    Skip<CopiesOut>(16, out, p, count);
  }
  // 128 bits to 64, then to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(FoldTo32));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(Barrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<AceCheckRegister>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

template <bool CopiesOut>
ACE_FOLDING_TARGET AceCheckRegister Folded(AceCheckRegister check, std::uint8_t*& out, const std::uint8_t*& p,
                                           std::size_t& count) {
  __m128i x1 = Piece<CopiesOut>(p, out, 0x00);
  __m128i x2 = Piece<CopiesOut>(p, out, 0x10);
  __m128i x3 = Piece<CopiesOut>(p, out, 0x20);
  __m128i x4 = Piece<CopiesOut>(p, out, 0x30);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(check)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy4));
  Skip<CopiesOut>(64, out, p, count);
  while (count >= 64) {
    x1 = Fold(x1, k, Piece<CopiesOut>(p, out, 0x00));
    x2 = Fold(x2, k, Piece<CopiesOut>(p, out, 0x10));
    x3 = Fold(x3, k, Piece<CopiesOut>(p, out, 0x20));
    x4 = Fold(x4, k, Piece<CopiesOut>(p, out, 0x30));
    Skip<CopiesOut>(64, out, p, count);
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  return FinishFolding<CopiesOut>(x1, out, p, count);
}

// The same with 256-bit carry-less multiplication, where the processor has it: eight 128-bit
// lanes in four registers, 128 bytes at a time (the 128-bit multiplication's throughput, not its
// latency, limits the narrower loop). Wants at least 128 bytes.
#define ACE_WIDE_FOLDING_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse2")))

ACE_WIDE_FOLDING_TARGET inline __m256i FoldWide(__m256i x, __m256i k, __m256i next) {
  const __m256i low = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(high, low), next);
}

template <bool CopiesOut>
ACE_WIDE_FOLDING_TARGET inline __m256i WidePiece(const std::uint8_t* p, std::uint8_t* out, std::size_t at) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
  if constexpr (CopiesOut) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), v);
  return v;
}

template <bool CopiesOut>
ACE_WIDE_FOLDING_TARGET AceCheckRegister FoldedWide(AceCheckRegister check, std::uint8_t*& out, const std::uint8_t*& p,
                                                    std::size_t& count) {
  __m256i y1 = WidePiece<CopiesOut>(p, out, 0x00);
  __m256i y2 = WidePiece<CopiesOut>(p, out, 0x20);
  __m256i y3 = WidePiece<CopiesOut>(p, out, 0x40);
  __m256i y4 = WidePiece<CopiesOut>(p, out, 0x60);
  y1 = _mm256_xor_si256(y1, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(check))));
  const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy8)));
  Skip<CopiesOut>(128, out, p, count);
  while (count >= 128) {
    y1 = FoldWide(y1, k, WidePiece<CopiesOut>(p, out, 0x00));
    y2 = FoldWide(y2, k, WidePiece<CopiesOut>(p, out, 0x20));
    y3 = FoldWide(y3, k, WidePiece<CopiesOut>(p, out, 0x40));
    y4 = FoldWide(y4, k, WidePiece<CopiesOut>(p, out, 0x60));
    Skip<CopiesOut>(128, out, p, count);
  }
  // The eight lanes in the order of their bytes, folded into the first one 128 bits at a time.
  const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
  __m128i x = _mm256_castsi256_si128(y1);
  x = Fold(x, k1, _mm256_extracti128_si256(y1, 1));
  for (const __m256i& y : {y2, y3, y4}) {
    x = Fold(x, k1, _mm256_castsi256_si128(y));
    x = Fold(x, k1, _mm256_extracti128_si256(y, 1));
  }
  return FinishFolding<CopiesOut>(x, out, p, count);
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul");
  return supported;
}

bool CanFoldWide() {
  static const bool supported = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  return supported;
}
#endif

template <bool CopiesOut>
AceCheckRegister Advance(AceCheckRegister check, std::uint8_t* out, const std::uint8_t* p, std::size_t count) {
#ifdef ACE_CHECK_FOLDING
  if (count >= 128 && CanFoldWide()) check = FoldedWide<CopiesOut>(check, out, p, count);
  else if (count >= 64 && CanFold()) check = Folded<CopiesOut>(check, out, p, count);
#endif
  return Sliced<CopiesOut>(check, out, p, count);
}

}  // namespace

AceCheckRegister CheckUpdate(AceCheckRegister check, const void* bytes, std::size_t count) {
  return Advance<false>(check, nullptr, static_cast<const std::uint8_t*>(bytes), count);
}

AceCheckRegister CheckCopy(AceCheckRegister check, void* destination, const void* source, std::size_t count) {
  return Advance<true>(check, static_cast<std::uint8_t*>(destination), static_cast<const std::uint8_t*>(source), count);
}

AceCheckRegister CheckUpdateByTables(AceCheckRegister check, const void* bytes, std::size_t count) {
  return Sliced<false>(check, nullptr, static_cast<const std::uint8_t*>(bytes), count);
}
