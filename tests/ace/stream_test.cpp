// Method-1 streams written symbol by symbol: what each construct of the format decodes to.
#include <gtest/gtest.h>

#include <algorithm>

#include "ace/check.h"
#include "ace/code_table.h"
#include "tests/ace/support.h"

namespace ace_test {
namespace {

using namespace ace::format;

Extraction RunStream(const Bytes& expected, const Bits& bits) {
  return Extract(Concat({MainHeader(), PackedFile("f", expected, bits.Finish())}));
}

void ExpectDecodes(const std::string& expected, const FlatBlock& block) {
  Bits bits;
  block.Write(bits);
  Extraction x = RunStream(ToBytes(expected), bits);
  ASSERT_EQ(x.files.size(), 1u);
  std::string got(x.files[0].bytes.begin(), x.files[0].bytes.end());
  if (expected.size() < 200) {
    EXPECT_EQ(got, expected);
  } else {
    auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << "sizes " << got.size() << "/" << expected.size() << ", first difference at "
                                 << (diff.first - got.begin());
  }
  EXPECT_TRUE(x.files[0].checkMatches);
  EXPECT_TRUE(x.messages.empty());
}

TEST(CheckRegister, AbcGivesTheUninvertedCrc) {
  EXPECT_EQ(CheckUpdate(CheckStart, "abc", 3), 0xCADBBE3Du);
  // Eight bytes at a time or one at a time give the same register.
  std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  AceCheckRegister whole = CheckUpdate(CheckStart, text.data(), text.size());
  AceCheckRegister pieces = CheckStart;
  for (char c : text) pieces = CheckUpdate(pieces, &c, 1);
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(whole ^ 0xFFFFFFFFu, 0x75D02603u);  // zlib's crc32 of the same text
}

TEST(SortByWidth, TieOrderIsThePartitionSortsOwn) {
  // Hand-traced: for widths {2,2,1} the partition leaves symbols in place, so the codes, handed
  // out from the end, give symbol 1 the code 10 and symbol 0 the code 11 (a stable sort by
  // symbol would do the opposite).
  struct Case {
    std::vector<std::uint8_t> widths;
    std::vector<std::uint16_t> order;
  } cases[] = {
      {{2, 2, 1}, {0, 1, 2}},
      {{1, 2, 2}, {2, 1, 0}},
      {{3, 1, 3, 2}, {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    ace::codes::SortArrays sort;
    int last = static_cast<int>(c.widths.size()) - 1;
    EXPECT_EQ(ace::codes::SortSymbols(sort, c.widths.data(), last), last + 1);
    EXPECT_EQ(std::vector<std::uint16_t>(sort.symbols, sort.symbols + last + 1), c.order);
  }
  std::vector<FixtureCode> codes = CodesFor({2, 2, 1}, 2, 2);
  EXPECT_EQ(codes[2].bits, 0u);
  EXPECT_EQ(codes[1].bits, 2u);
  EXPECT_EQ(codes[0].bits, 3u);
}

TEST(SortByWidth, AlwaysLeavesWidthsDescending) {
  std::uint32_t seed = 12345;
  for (int round = 0; round < 500; ++round) {
    std::vector<std::uint8_t> widths(1 + round % 283);
    for (auto& w : widths) {
      seed = seed * 1103515245 + 12345;
      w = static_cast<std::uint8_t>((seed >> 16) % (round % 3 == 0 ? 3 : 12));
    }
    ace::codes::SortArrays sort;
    int last = static_cast<int>(widths.size()) - 1;
    int count = ace::codes::SortSymbols(sort, widths.data(), last);
    for (int i = 1; i <= last; ++i) ASSERT_GE(sort.widths[i - 1], sort.widths[i]) << round;
    for (int i = 0; i <= last; ++i) ASSERT_EQ(sort.widths[i], widths[sort.symbols[i]]);
    EXPECT_EQ(count, static_cast<int>(widths.size() - std::count(widths.begin(), widths.end(), 0)));
  }
}

TEST(Stream, DistanceCodeZeroRepeatsTheLastByte) {
  FlatBlock b;
  b.Literal('a');
  b.NewDistance(0, 3);  // base 2 + 3
  ExpectDecodes("aaaaaa", b);
}

TEST(Stream, RepeatedDistancesAreReusedAndReordered) {
  FlatBlock b;
  b.Literals("ABCDEFGHIJKLMNOP");
  b.NewDistance(15, 0);  // 16 back: AB
  b.NewDistance(2, 0);   // 3 back: PA
  b.NewDistance(9, 0);   // 10 back: KL
  b.NewDistance(6, 0);   // 7 back: PA; history newest first: 6 9 2 15
  b.Repeat(2, 0);        // 3 back, length 3: LPA; history 2 6 9 15
  b.Repeat(1, 1);        // 7 back, length 3: KLP; history 6 2 9 15
  b.Repeat(3, 0);        // 16 back, length 3: OPA; history 15 6 2 9
  b.Repeat(0, 0);        // 16 back, length 2: BP; order unchanged
  b.Repeat(3, 0);        // 10 back, length 3: PAK; history 9 15 6 2
  b.Repeat(3, 0);        // 3 back, length 3: PAK again
  ExpectDecodes(
      "ABCDEFGHIJKLMNOP"
      "AB"
      "PA"
      "KL"
      "PA"
      "LPA"
      "KLP"
      "OPA"
      "BP"
      "PAK"
      "PAK",
      b);
}

TEST(Stream, RepeatedDistancesStartAtOneByteBack) {
  FlatBlock b;
  b.Literal('z');
  b.Repeat(3, 0);  // the history starts as four zeros: 1 back, length 3
  ExpectDecodes("zzzz", b);
}

std::string Pattern(std::size_t n) {
  std::string s;
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525 + 1013904223;
    s.push_back(static_cast<char>(x >> 24));
  }
  return s;
}

TEST(Stream, FarDistancesAddToTheBaseLength) {
  struct Case {
    std::uint32_t coded;
    int length;
  } cases[] = {{255, 2}, {256, 3}, {300, 3}, {8191, 3}, {8192, 4}, {9000, 4}, {1048574, 4}};
  for (const Case& c : cases) {
    std::string history = Pattern(c.coded + 1);
    FlatBlock b;
    b.Literals(history);
    b.NewDistance(c.coded, 0);
    ExpectDecodes(history + history.substr(0, static_cast<std::size_t>(c.length)), b);
  }
}

TEST(Stream, LongestMatchIs259Bytes) {
  std::string history = Pattern(9000);
  FlatBlock b;
  b.Literals(history);
  b.NewDistance(8999, 255);  // base 4 (distance above 8191) + 255
  b.NewDistance(8999, 255);
  ExpectDecodes(history + history.substr(0, 518), b);
}

TEST(Stream, WidthSectionWithUpZeroOnlyHasZeroRuns) {
  // The length code says nothing but zero runs (up = 0): the width code degenerates to its one
  // escape symbol of one bit. A second block behind it shows that exactly those bits were read.
  Bits bits;
  std::vector<std::uint8_t> mainWidths(MainSymbols, 9);
  PutWidthSection(bits, mainWidths, MainSymbols - 1);
  bits.Put(255, 9);  // n
  bits.Put(0, 4);    // low
  bits.Put(0, 4);    // up
  bits.Put(5, 3);    // the escape's own width field: replaced by 1
  for (int run = 0; run < 256; run += 19) {
    bits.Put(0, 1);   // escape
    bits.Put(15, 4);  // 19 zeros
  }
  bits.Put(2, BlockSymbolBits);
  std::vector<FixtureCode> codes = CodesFor(mainWidths, MainSymbols - 1, CodeWidthLimit);
  for (char c : std::string("ok")) bits.Put(codes[static_cast<std::uint8_t>(c)].bits, 9);
  FlatBlock second;
  second.Literals("!");
  second.Write(bits);
  Extraction x = RunStream(ToBytes("ok!"), bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, MainCodeWithUpZeroDecodesItsFirstSortedSymbol) {
  std::vector<std::uint8_t> zeros(MainSymbols, 0);
  ace::codes::SortArrays sort;
  ace::codes::SortSymbols(sort, zeros.data(), MainSymbols - 1);
  ASSERT_LT(sort.symbols[0], 256);  // a literal, so the output shows it
  Bits bits;
  bits.Put(MainSymbols - 1, 9);
  bits.Put(0, 4);
  bits.Put(0, 4);
  bits.Put(0, 3);
  for (int run = 0; run < MainSymbols; run += 19) {
    bits.Put(0, 1);
    bits.Put(15, 4);
  }
  PutWidthSection(bits, std::vector<std::uint8_t>(LengthSymbols, 8), LengthSymbols - 1);
  bits.Put(3, BlockSymbolBits);
  bits.Put(0, 3);  // three symbols of one bit each
  std::string expected(3, static_cast<char>(sort.symbols[0]));
  Extraction x = RunStream(ToBytes(expected), bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, OneUsedSymbolTakesOneBitAndPartOfTheTable) {
  // 'Q' alone, sent with width 3: it is decoded with 1 bit, but only the first 256 of the 2048
  // table entries (top three bits 000) hold it. Seven 0 bits then a 1: five Qs; then the top
  // bits are 001, which lands on symbol 0 of width 0: zero bytes that consume no bit.
  std::vector<std::uint8_t> mainWidths(MainSymbols, 0);
  mainWidths['Q'] = 3;
  Bits bits;
  PutWidthSection(bits, mainWidths, MainSymbols - 1);
  PutWidthSection(bits, std::vector<std::uint8_t>(LengthSymbols, 8), LengthSymbols - 1);
  bits.Put(7, BlockSymbolBits);
  bits.Put(1, 8);
  Bytes expected = ToBytes("QQQQQ");
  expected.insert(expected.end(), {0, 0});
  Extraction x = RunStream(expected, bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_EQ(x.files[0].bytes, expected);
  EXPECT_TRUE(x.files[0].checkMatches);
}

// A main-code section for symbol 0 alone whose width comes out as low + 1 = 12.
void PutTooWideSection(Bits& bits) {
  bits.Put(0, 9);   // n: symbol 0 only
  bits.Put(11, 4);  // low
  bits.Put(2, 4);   // up
  for (int i = 0; i <= 2; ++i) bits.Put(1, 3);
  std::vector<FixtureCode> codes = CodesFor({1, 1, 1}, 2, WidthCodeLimit);
  bits.Put(codes[1].bits, codes[1].width);  // value 1, plus low: 12
}

// An invalid code ends the chunk as if it were complete, with what the dictionary holds (zeros
// here), silently; the file's check then fails.
TEST(Stream, CodeWiderThanItsMaximumReturnsTheChunkUnfilled) {
  struct Case {
    const char* what;
    bool inLengthCode;
  } cases[] = {{"main code", false}, {"length code", true}};
  for (const Case& c : cases) {
    Bits bits;
    if (c.inLengthCode) PutWidthSection(bits, std::vector<std::uint8_t>(MainSymbols, 9), MainSymbols - 1);
    PutTooWideSection(bits);
    bits.Put(0, 32);
    Bytes intended(100, 'x');
    Extraction x = RunStream(intended, bits);
    ASSERT_EQ(x.files.size(), 1u) << c.what;
    EXPECT_EQ(x.files[0].bytes, Bytes(100, 0)) << c.what;
    EXPECT_FALSE(x.files[0].checkMatches) << c.what;
    EXPECT_TRUE(x.messages.empty()) << c.what;
    EXPECT_EQ(x.error, 0u) << c.what;
  }
}

TEST(Stream, WidthsBeyondAFullTableAreNeverReached) {
  // Codes are placed shortest first, so a table is full before an overlong width comes up:
  // two 1-bit codes fill it and the 13-bit width of a third symbol is not looked at.
  std::vector<std::uint8_t> mainWidths(MainSymbols, 0);
  mainWidths['a'] = 1;
  mainWidths['b'] = 1;
  mainWidths['c'] = 13;
  Bits bits;
  PutWidthSection(bits, mainWidths, MainSymbols - 1);
  PutWidthSection(bits, std::vector<std::uint8_t>(LengthSymbols, 8), LengthSymbols - 1);
  bits.Put(4, BlockSymbolBits);
  std::vector<FixtureCode> codes = CodesFor(mainWidths, MainSymbols - 1, CodeWidthLimit);
  for (char ch : std::string("abba")) bits.Put(codes[static_cast<std::uint8_t>(ch)].bits, 1);
  Extraction x = RunStream(ToBytes("abba"), bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, InvalidChunkIsRetriedWithNewTablesAtTheNextChunk) {
  // A file of 2000 bytes: the first chunk (1789 bytes) meets a code that is too wide and comes
  // back as zeros; the second chunk reads fresh tables from where the stream stands.
  Bits bits;
  PutTooWideSection(bits);
  FlatBlock rest;
  rest.Literals(std::string(211, 'r'));
  rest.Write(bits);
  Bytes expected(1789, 0);
  expected.insert(expected.end(), 211, 'r');
  Extraction x = RunStream(expected, bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_EQ(x.files[0].bytes, expected);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, BlocksFollowOneAnotherAndSpanBufferRefills) {
  // Enough symbols for several refills of the 4096-byte packed buffer and several blocks.
  std::string text = Pattern(20000);
  Bits bits;
  std::string expected;
  for (std::size_t at = 0; at < text.size(); at += 7000) {
    FlatBlock b;
    std::string piece = text.substr(at, 7000);
    b.Literals(piece);
    b.NewDistance(0, 10);
    expected += piece + std::string(12, piece.back());
    b.Write(bits);
  }
  Extraction x = RunStream(ToBytes(expected), bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_EQ(x.files[0].bytes.size(), expected.size());
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, SymbolsAtEveryBitPhaseAcrossTheBufferRefills) {
  // The packed buffer is refilled when the stream reaches word 1022, and what the decoder reads
  // ahead must not run past it. Files that start with 0 to 71 literals of 9 bits put the
  // literals and matches after them (new distances with 0 to 7 extra bits) at every phase of
  // a byte, and of a 9-bit symbol, against each refill.
  for (int lead = 0; lead < 72; ++lead) {
    FlatBlock block;
    std::string expected = Pattern(300 + static_cast<std::size_t>(lead));
    block.Literals(expected);
    std::uint32_t seed = static_cast<std::uint32_t>(lead) + 1;
    while (block.Symbols() < 6000) {
      seed = seed * 1664525 + 1013904223;
      const char c = static_cast<char>('a' + (seed >> 28));
      block.Literal(static_cast<std::uint8_t>(c));
      expected.push_back(c);
      const std::uint32_t coded = (seed >> 8) % 250;  // below 256: base length 2
      const int lengthSymbol = static_cast<int>((seed >> 16) % 12);
      block.NewDistance(coded, lengthSymbol);
      for (int k = 0; k < 2 + lengthSymbol; ++k) expected.push_back(expected[expected.size() - coded - 1]);
    }
    SCOPED_TRACE(lead);
    ExpectDecodes(expected, block);
  }
}

TEST(Stream, ABlockOfNoSymbolsStillGivesOneAndItsTablesServeOn) {
  // The count is looked at only before a symbol is taken, and only for 0: a block announcing no
  // symbols goes below zero at once, and every symbol after it comes from its tables. Thousands
  // of literals and matches, over several chunks, follow the one pair of width sections.
  std::vector<std::uint8_t> mainWidths(MainSymbols, 9);
  std::vector<std::uint8_t> lengthWidths(LengthSymbols, 8);
  const std::vector<FixtureCode> mainCodes = CodesFor(mainWidths, MainSymbols - 1, CodeWidthLimit);
  const std::vector<FixtureCode> lengthCodes = CodesFor(lengthWidths, LengthSymbols - 1, CodeWidthLimit);
  Bits bits;
  PutWidthSection(bits, mainWidths, MainSymbols - 1);
  PutWidthSection(bits, lengthWidths, LengthSymbols - 1);
  bits.Put(0, BlockSymbolBits);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const int c = 'a' + i % 26;
    bits.Put(mainCodes[c].bits, mainCodes[c].width);
    expected.push_back(static_cast<char>(c));
    if (i % 5 == 4) {
      // Distance code 0 (the last byte, no extra bits) with length symbol 3: 2 + 3 bytes.
      bits.Put(mainCodes[FirstDistanceSymbol].bits, mainCodes[FirstDistanceSymbol].width);
      bits.Put(lengthCodes[3].bits, lengthCodes[3].width);
      expected += std::string(5, static_cast<char>(c));
    }
  }
  Extraction x = RunStream(ToBytes(expected), bits);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_EQ(std::string(x.files[0].bytes.begin(), x.files[0].bytes.end()), expected);
  EXPECT_TRUE(x.files[0].checkMatches);
}

TEST(Stream, ShortDataDecodesOverStaleBytesAndFailsTheCheck) {
  FlatBlock b;
  b.Literals("abcdef");
  Bits bits;
  b.Write(bits);
  Bytes stream = bits.Finish();
  stream.resize(8);  // the data area ends inside the tables
  Bytes intended = ToBytes("abcdef");
  Extraction x = Extract(Concat({MainHeader(), PackedFile("f", intended, stream)}));
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_GE(x.files[0].bytes.size(), 6u);
  EXPECT_LE(x.files[0].bytes.size(), 6u + 258u);
  EXPECT_FALSE(x.files[0].checkMatches);
  EXPECT_TRUE(x.messages.empty());
}

}  // namespace
}  // namespace ace_test
