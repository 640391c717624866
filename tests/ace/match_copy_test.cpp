// Matches at every short distance and length, matches that touch the bytes just past an earlier
// match or cross the ring's end, and the check register however it is computed: the places
// where the decoder takes its wide copies and where those could go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ace/check.h"
#include "tests/ace/support.h"

namespace ace_test {
namespace {

using namespace ace::format;

constexpr std::uint32_t Ring = 1u << MaxDictionaryExponent;

// What the format says a match does: byte by byte from distance coded + 1, so that a distance
// shorter than the length repeats the last bytes.
struct Expected {
  std::string bytes;
  void Literals(const std::string& text) { bytes += text; }
  void Match(std::uint32_t coded, int length) {
    for (int k = 0; k < length; ++k) bytes.push_back(bytes[bytes.size() - coded - 1]);
  }
};

int BaseLength(std::uint32_t coded) { return 2 + (coded > 255) + (coded > 8191); }

std::string Text(std::size_t n, std::uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525 + 1013904223;
    s.push_back(static_cast<char>(seed >> 24));
  }
  return s;
}

void ExpectDecodes(const Expected& expected, const FlatBlock& block) {
  Bits bits;
  block.Write(bits);
  Extraction x = Extract(Concat({MainHeader(), PackedFile("f", ToBytes(expected.bytes), bits.Finish())}));
  ASSERT_EQ(x.files.size(), 1u);
  const Bytes& got = x.files[0].bytes;
  const Bytes want = ToBytes(expected.bytes);
  ASSERT_EQ(got.size(), want.size());
  auto diff = std::mismatch(got.begin(), got.end(), want.begin());
  EXPECT_TRUE(diff.first == got.end()) << "first difference at " << (diff.first - got.begin());
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(MatchCopy, EveryShortDistanceWithLengthsAcrossThePieceSizes) {
  // Distances 1 to 40 cover the repeated patterns (below 8), the 8-byte pieces (8 to 15) and
  // the 16-byte pieces; the lengths fall on both sides of 8, 16, 32 and up to the longest.
  const int lengthSymbols[] = {0, 1, 2, 3, 5, 6, 7, 13, 14, 15, 29, 30, 31, 45, 62, 100, 254, 255};
  FlatBlock block;
  Expected expected;
  std::uint32_t seed = 1;
  for (std::uint32_t coded = 0; coded < 40; ++coded) {
    for (int l : lengthSymbols) {
      std::string text = Text(coded + 1 + l % 5, seed++);
      block.Literals(text);
      expected.Literals(text);
      block.NewDistance(coded, l);
      expected.Match(coded, BaseLength(coded) + l);
    }
  }
  ExpectDecodes(expected, block);
}

TEST(MatchCopy, BytesJustPastAMatchAreStillTheOldestHistory) {
  // Once the ring is full, the bytes after the write position are the oldest ones. A match
  // writes past its own end only on the way; the next match reads exactly those bytes, from
  // the full ring's distance (source at the write position) and from just short of it (source
  // a few bytes ahead).
  FlatBlock block;
  Expected expected;
  std::string history = Text(Ring + 1000, 7);
  block.Literals(history);
  expected.Literals(history);
  const std::uint32_t farCodes[] = {Ring - 1, Ring - 6, Ring - 17, Ring - 40};
  for (std::uint32_t far : farCodes) {
    for (std::uint32_t near : {0u, 3u, 9u, 20u}) {
      block.NewDistance(near, 4);
      expected.Match(near, BaseLength(near) + 4);
      block.NewDistance(far, 20);
      expected.Match(far, BaseLength(far) + 20);
    }
  }
  ExpectDecodes(expected, block);
}

TEST(MatchCopy, MatchesAcrossTheRingsEnd) {
  // The write position crosses the end of the ring inside a match, then sources cross it.
  FlatBlock block;
  Expected expected;
  std::string history = Text(Ring - 100, 11);
  block.Literals(history);
  expected.Literals(history);
  for (int i = 0; i < 12; ++i) {
    block.NewDistance(static_cast<std::uint32_t>(5 + 37 * i), 30);
    expected.Match(static_cast<std::uint32_t>(5 + 37 * i), BaseLength(5 + 37 * i) + 30);
    block.Literal(static_cast<std::uint8_t>(i));
    expected.Literals(std::string(1, static_cast<char>(i)));
  }
  for (std::uint32_t coded : {300u, 500u, 1000u, 9000u}) {
    block.NewDistance(coded, 255);
    expected.Match(coded, BaseLength(coded) + 255);
  }
  ExpectDecodes(expected, block);
}

AceCheckRegister BitByBit(AceCheckRegister r, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return r;
}

TEST(CheckRegister, EveryMethodAndLengthGivesTheSameRegister) {
  std::string text = Text(4200, 3);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<std::size_t> lengths;
  // Every remainder behind the widest folding loop's 256-byte steps, and lengths of a chunk.
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1789u, 1790u, 2047u, 4095u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    for (std::size_t offset : {0u, 1u, 7u, 13u}) {
      const AceCheckRegister start = 0x12345678u ^ static_cast<AceCheckRegister>(n);
      const AceCheckRegister expected = BitByBit(start, bytes + offset, n);
      ASSERT_EQ(CheckUpdate(start, bytes + offset, n), expected) << n << "+" << offset;
      ASSERT_EQ(CheckUpdateByTables(start, bytes + offset, n), expected) << n << "+" << offset;
      std::vector<std::uint8_t> copy(n + 2, 0xA5);
      ASSERT_EQ(CheckCopy(start, copy.data() + 1, bytes + offset, n), expected) << n << "+" << offset;
      EXPECT_EQ(std::memcmp(copy.data() + 1, bytes + offset, n), 0) << n;
      EXPECT_EQ(copy[0], 0xA5);
      EXPECT_EQ(copy[n + 1], 0xA5) << n;
    }
  }
}

}  // namespace
}  // namespace ace_test
