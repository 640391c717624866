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
// into one and reduce to the 32-bit register. Wants at least 64 bytes and takes them all (the
// last few with byte shuffles, which every processor with the multiplication has as well).
#define ACE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1,ssse3,sse2")))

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

// The folding constants are x^n mod the polynomial, bit-reflected and shifted left by one. A
// 16-byte lane folded on over d bits takes the pair for n = d + 32 (its first eight bytes) and
// n = d - 32 (its last eight).
constexpr std::uint64_t Polynomial = 0x104C11DB7;  // the unreflected form of 0xEDB88320, with x^32

constexpr std::uint64_t FoldingConstant(int n) {
  std::uint64_t r = 1;
  for (int k = 0; k < n; ++k) {
    r <<= 1;
    if (r >> 32) r ^= Polynomial;
  }
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) reflected |= ((r >> bit) & 1) << (31 - bit);
  return reflected << 1;
}

struct FoldingPair {
  alignas(16) std::uint64_t k[2];
};

constexpr FoldingPair FoldOver(int bits) { return {{FoldingConstant(bits + 32), FoldingConstant(bits - 32)}}; }

// ByPieces[s]: on over s 16-byte pieces (ByPieces[0] is unused): the lanes of the loops are folded
// over up to twelve, and the whole pieces behind them (fewer than sixteen) over up to fifteen.
constexpr int MostPiecesFoldedOver = 15;
alignas(32) constexpr auto ByPieces = [] {
  std::array<FoldingPair, MostPiecesFoldedOver + 1> t{};
  for (int s = 1; s <= MostPiecesFoldedOver; ++s) t[s] = FoldOver(128 * s);
  return t;
}();
constexpr FoldingPair FoldBy4 = FoldOver(512);    // the narrow loop, 64 bytes on
constexpr FoldingPair FoldBy8 = FoldOver(1024);   // the wide loop, 128 bytes on
constexpr FoldingPair FoldBy16 = FoldOver(2048);  // the widest loop, 256 bytes on
constexpr std::uint64_t FoldTo32 = FoldingConstant(64);
// The polynomial and its Barrett quotient, reflected.
alignas(16) constexpr std::uint64_t Barrett[] = {0x01db710641, 0x01f7011641};
static_assert(FoldBy4.k[0] == 0x0154442bd4 && FoldBy4.k[1] == 0x01c6e41596 && ByPieces[1].k[0] == 0x01751997d0 &&
              ByPieces[1].k[1] == 0x00ccaa009e && FoldTo32 == 0x0163cd6124);

ACE_FOLDING_TARGET inline __m128i Constants(const FoldingPair& pair) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(pair.k));
}

// Moves on past n bytes that have been folded in (and copied).
template <bool CopiesOut>
inline void Skip(std::size_t n, std::uint8_t*& out, const std::uint8_t*& p, std::size_t& count) {
  p += n;
  if constexpr (CopiesOut) out += n;
  count -= n;
}

// Shuffle controls: the 16 bytes from ByteShifts + 16 - k move a register's bytes k places on
// (towards its end), zeros coming in; those from ByteShifts + 16 + k move them k places back, the k
// places left at the end marked by the control's top bit.
constexpr std::uint8_t Unset = 0x80;
alignas(16) constexpr std::uint8_t ByteShifts[48] = {
    Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset,
    0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,    11,    12,    13,    14,    15,
    Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset, Unset};

ACE_FOLDING_TARGET inline __m128i ShuffleControl(std::size_t at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ByteShifts + at));
}

// The last n bytes (1 to 15, with at least 16 bytes folded before them) folded into x, which
// stands for the 16 bytes before them: the last 16 - n of those and the n new ones make the new
// last piece, and the first n, moved on to the end of the piece before it, fold over onto it. The
// new bytes are read (and copied) as the end of the 16 bytes up to their end, whose other bytes
// have been taken (and copied) already. In place of up to fifteen steps through the tables.
template <bool CopiesOut>
ACE_FOLDING_TARGET inline __m128i FoldLastBytes(__m128i x, std::uint8_t* out, const std::uint8_t* p, std::size_t n) {
  const __m128i back = ShuffleControl(16 + n);
  const __m128i ending = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  if constexpr (CopiesOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), ending);
  const __m128i last = _mm_blendv_epi8(_mm_shuffle_epi8(x, back), ending, back);
  const __m128i before = _mm_shuffle_epi8(x, ShuffleControl(n));  // 16 - n places on
  return Fold(before, Constants(ByPieces[1]), last);
}

// Folds the remaining whole 16-byte pieces and the bytes after them into x and reduces it to the
// 32-bit register. Every
// piece is folded over the distance to the last one at once, each by its own constants, so that
// the pieces do not wait on one another (one after the other, each fold waits on the one before).
// Always inlined: called out of line from the wider folds, it ran its 128-bit instructions in
// their legacy form with the upper halves of the vector registers still in use (GCC clears them
// only on the way out of a function built for the wider instructions, not before a jump to one
// that is not), and that state stayed on into the decoder's own 128-bit code: the whole decoding
// ran 7 to 9 % slower on the AMD EPYC measured, the table building most of all.
template <bool CopiesOut>
[[gnu::always_inline]] ACE_FOLDING_TARGET inline AceCheckRegister FinishFolding(__m128i x, std::uint8_t*& out,
                                                                                const std::uint8_t*& p,
                                                                                std::size_t& count) {
  const auto pieces = static_cast<int>(count / 16);
  if (pieces > 0) {
    __m128i sum = Piece<CopiesOut>(p, out, 16 * static_cast<std::size_t>(pieces - 1));
    sum = Fold(x, Constants(ByPieces[pieces]), sum);
    for (int j = 0; j < pieces - 1; ++j)
      sum = Fold(Piece<CopiesOut>(p, out, 16 * static_cast<std::size_t>(j)), Constants(ByPieces[pieces - 1 - j]), sum);
    x = sum;
    Skip<CopiesOut>(16 * static_cast<std::size_t>(pieces), out, p, count);
  }
  if (count > 0) {
    x = FoldLastBytes<CopiesOut>(x, out, p, count);
    Skip<CopiesOut>(count, out, p, count);
  }
  // 128 bits to 64, then to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2 = _mm_clmulepi64_si128(x, Constants(ByPieces[1]), 0x10);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), x2);
  const __m128i k = _mm_cvtsi64_si128(static_cast<long long>(FoldTo32));
  x2 = _mm_srli_si128(x, 4);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00);
  x = _mm_xor_si128(x, x2);
  const __m128i barrett = _mm_load_si128(reinterpret_cast<const __m128i*>(Barrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
  x = _mm_xor_si128(x, x2);
  return static_cast<AceCheckRegister>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

template <bool CopiesOut>
ACE_FOLDING_TARGET AceCheckRegister Folded(AceCheckRegister check, std::uint8_t*& out, const std::uint8_t*& p,
                                           std::size_t& count) {
  __m128i x1 = Piece<CopiesOut>(p, out, 0x00);
  __m128i x2 = Piece<CopiesOut>(p, out, 0x10);
  __m128i x3 = Piece<CopiesOut>(p, out, 0x20);
  __m128i x4 = Piece<CopiesOut>(p, out, 0x30);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(check)));
  const __m128i k = Constants(FoldBy4);
  Skip<CopiesOut>(64, out, p, count);
  while (count >= 64) {
    x1 = Fold(x1, k, Piece<CopiesOut>(p, out, 0x00));
    x2 = Fold(x2, k, Piece<CopiesOut>(p, out, 0x10));
    x3 = Fold(x3, k, Piece<CopiesOut>(p, out, 0x20));
    x4 = Fold(x4, k, Piece<CopiesOut>(p, out, 0x30));
    Skip<CopiesOut>(64, out, p, count);
  }
  // The four lanes folded on to the last one, lane j over 3 - j pieces, without waiting on one another.
  const __m128i x =
      Fold(x1, Constants(ByPieces[3]), Fold(x2, Constants(ByPieces[2]), Fold(x3, Constants(ByPieces[1]), x4)));
  return FinishFolding<CopiesOut>(x, out, p, count);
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

ACE_WIDE_FOLDING_TARGET inline __m256i BothLanes(const FoldingPair& pair) {
  return _mm256_broadcastsi128_si256(Constants(pair));
}

template <bool CopiesOut>
ACE_WIDE_FOLDING_TARGET AceCheckRegister FoldedWide(AceCheckRegister check, std::uint8_t*& out, const std::uint8_t*& p,
                                                    std::size_t& count) {
  __m256i y1 = WidePiece<CopiesOut>(p, out, 0x00);
  __m256i y2 = WidePiece<CopiesOut>(p, out, 0x20);
  __m256i y3 = WidePiece<CopiesOut>(p, out, 0x40);
  __m256i y4 = WidePiece<CopiesOut>(p, out, 0x60);
  y1 = _mm256_xor_si256(y1, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(check))));
  const __m256i k = BothLanes(FoldBy8);
  Skip<CopiesOut>(128, out, p, count);
  while (count >= 128) {
    y1 = FoldWide(y1, k, WidePiece<CopiesOut>(p, out, 0x00));
    y2 = FoldWide(y2, k, WidePiece<CopiesOut>(p, out, 0x20));
    y3 = FoldWide(y3, k, WidePiece<CopiesOut>(p, out, 0x40));
    y4 = FoldWide(y4, k, WidePiece<CopiesOut>(p, out, 0x60));
    Skip<CopiesOut>(128, out, p, count);
  }
  // The eight lanes folded on to the last one, lane j over 7 - j pieces: the first four registers'
  // lanes over 6, 4 and 2 onto the last register's two lanes, whose first lane then goes one more
  // onto its second. The folds of the three registers do not wait on one another.
  const __m256i sum = FoldWide(y1, BothLanes(ByPieces[6]),
                               FoldWide(y2, BothLanes(ByPieces[4]), FoldWide(y3, BothLanes(ByPieces[2]), y4)));
  const __m128i x = Fold(_mm256_castsi256_si128(sum), Constants(ByPieces[1]), _mm256_extracti128_si256(sum, 1));
  return FinishFolding<CopiesOut>(x, out, p, count);
}

// And with 512-bit carry-less multiplication: sixteen lanes in four registers, 256 bytes at a
// time, half the steps of the 256-bit loop for a chunk (about a fifth less time per chunk
// measured, with the folds of the lanes onto one another above). Wants at least 256 bytes.
#define ACE_WIDEST_FOLDING_TARGET __attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse2")))

ACE_WIDEST_FOLDING_TARGET inline __m512i FoldWidest(__m512i x, __m512i k, __m512i next) {
  constexpr int ExclusiveOrOfThree = 0x96;  // the truth table of a ^ b ^ c
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                   ExclusiveOrOfThree);
}

template <bool CopiesOut>
ACE_WIDEST_FOLDING_TARGET inline __m512i WidestPiece(const std::uint8_t* p, std::uint8_t* out, std::size_t at) {
  __m512i v = _mm512_loadu_si512(p + at);
  if constexpr (CopiesOut) _mm512_storeu_si512(out + at, v);
  return v;
}

// (The zero-masking forms of the broadcast and the extraction below leave nothing undefined; the
// plain ones start from an undefined register, which GCC 12 warns of.)
constexpr __mmask16 AllDoublewords = 0xFFFF;
constexpr __mmask8 AllQuadwords = 0xFF;

ACE_WIDEST_FOLDING_TARGET inline __m512i AllLanes(const FoldingPair& pair) {
  return _mm512_maskz_broadcast_i32x4(AllDoublewords, Constants(pair));
}

template <bool CopiesOut>
ACE_WIDEST_FOLDING_TARGET AceCheckRegister FoldedWidest(AceCheckRegister check, std::uint8_t*& out,
                                                        const std::uint8_t*& p, std::size_t& count) {
  __m512i z1 = WidestPiece<CopiesOut>(p, out, 0x00);
  __m512i z2 = WidestPiece<CopiesOut>(p, out, 0x40);
  __m512i z3 = WidestPiece<CopiesOut>(p, out, 0x80);
  __m512i z4 = WidestPiece<CopiesOut>(p, out, 0xC0);
  z1 = _mm512_xor_si512(z1, _mm512_maskz_broadcast_i32x4(1, _mm_cvtsi32_si128(static_cast<int>(check))));
  const __m512i k = AllLanes(FoldBy16);
  Skip<CopiesOut>(256, out, p, count);
  while (count >= 256) {
    z1 = FoldWidest(z1, k, WidestPiece<CopiesOut>(p, out, 0x00));
    z2 = FoldWidest(z2, k, WidestPiece<CopiesOut>(p, out, 0x40));
    z3 = FoldWidest(z3, k, WidestPiece<CopiesOut>(p, out, 0x80));
    z4 = FoldWidest(z4, k, WidestPiece<CopiesOut>(p, out, 0xC0));
    Skip<CopiesOut>(256, out, p, count);
  }
  // The sixteen lanes folded on to the last one, lane j over 15 - j pieces: the first three
  // registers' lanes over 12, 8 and 4 onto the last register's four, its first two over 2 onto
  // its last two, and the first of those over 1 onto the last.
  const __m512i sum = FoldWidest(z1, AllLanes(ByPieces[12]),
                                 FoldWidest(z2, AllLanes(ByPieces[8]), FoldWidest(z3, AllLanes(ByPieces[4]), z4)));
  const __m256i half = FoldWide(_mm512_maskz_extracti64x4_epi64(AllQuadwords, sum, 0), BothLanes(ByPieces[2]),
                                _mm512_maskz_extracti64x4_epi64(AllQuadwords, sum, 1));
  const __m128i x = Fold(_mm256_castsi256_si128(half), Constants(ByPieces[1]), _mm256_extracti128_si256(half, 1));
  return FinishFolding<CopiesOut>(x, out, p, count);
}

bool CanFoldWidest() {
  static const bool supported = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f");
  return supported;
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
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
  if (count >= 256 && CanFoldWidest()) check = FoldedWidest<CopiesOut>(check, out, p, count);
  else if (count >= 128 && CanFoldWide()) check = FoldedWide<CopiesOut>(check, out, p, count);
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
