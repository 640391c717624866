// The decoder against the plain decoder (plain_decoder.h), which follows the format step by step.
// The decoder's own tables, bit register, fast rounds and piecewise copies must give exactly the
// same bytes, not only for the archives the encoder makes (which must also give back their input)
// but for damaged streams too, where invalid codes, incomplete tables, distances before the first
// byte and stale buffer contents decide what comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ace/encoder.h"
#include "ace/format.h"
#include "tests/ace/plain_decoder.h"
#include "tests/ace/support.h"

namespace {

using namespace ace::format;
using ace_test::Bytes;

constexpr std::uint32_t RingSize = 1u << 20;

std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(b, at)) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

// Where the data area of every file block lies, walking the headers.
struct Layout {
  bool solid = false;
  std::vector<std::size_t> areaStart;
  std::vector<ace_test::PlainFile> files;
};
Layout LayoutOf(const Bytes& archive) {
  Layout layout;
  std::size_t at = 0;
  while (at + 4 <= archive.size()) {
    const std::size_t headerEnd = at + 4 + Get16(archive, at + 2);
    const std::uint8_t type = archive[at + 4];
    const std::uint16_t flags = Get16(archive, at + 5);
    if (type == MainBlock) {
      layout.solid = (flags & SolidArchive) != 0;
      at = headerEnd;
      continue;
    }
    const std::uint32_t packed = Get32(archive, at + offsetof(AceFileHeader, packedSize));
    ace_test::PlainFile f{
        archive[at + offsetof(AceFileHeader, method)], Get32(archive, at + offsetof(AceFileHeader, unpackedSize)), {}};
    f.dataArea.assign(archive.begin() + static_cast<std::ptrdiff_t>(headerEnd),
                      archive.begin() + static_cast<std::ptrdiff_t>(headerEnd + packed));
    layout.areaStart.push_back(headerEnd);
    layout.files.push_back(f);
    at = headerEnd + packed;
  }
  return layout;
}

// The decoder (both builds of its symbol loop, which Extract compares) and the plain one agree
// on every byte of every file.
void ExpectSameAsPlainDecoder(const Bytes& archive, const std::string& what) {
  const Layout layout = LayoutOf(archive);
  const std::vector<Bytes> expected = ace_test::PlainDecodeAll(layout.files, layout.solid);
  const ace_test::Extraction x = ace_test::Extract(archive);
  ASSERT_EQ(x.files.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(x.files[i].bytes.size(), expected[i].size()) << what << ", file " << i;
    const auto differ = std::mismatch(expected[i].begin(), expected[i].end(), x.files[i].bytes.begin());
    ASSERT_TRUE(differ.first == expected[i].end())
        << what << ", file " << i << ": first difference at byte " << (differ.first - expected[i].begin());
  }
}

// Inputs of different kinds, so that the codes range from a few short widths to many long ones
// and the matches from overlapping runs to distances near the ring's size.
enum class Kind { Skewed, Words, Runs, Periodic, FarCopies, Noise };
constexpr Kind Kinds[] = {Kind::Skewed, Kind::Words, Kind::Runs, Kind::Periodic, Kind::FarCopies, Kind::Noise};

Bytes Generate(Kind kind, std::size_t n, std::mt19937& random) {
  Bytes out;
  out.reserve(n);
  auto below = [&random](std::uint32_t limit) { return static_cast<std::uint32_t>(random() % limit); };
  switch (kind) {
    case Kind::Skewed:  // a few bytes very often, the rest rarely
      while (out.size() < n) out.push_back(static_cast<std::uint8_t>(below(4) ? below(6) : below(256)));
      break;
    case Kind::Words: {  // a small vocabulary with separators
      std::vector<std::string> words;
      for (int w = 0; w < 60; ++w) {
        std::string word;
        for (std::uint32_t k = 0, len = 2 + below(9); k < len; ++k) word.push_back(static_cast<char>('a' + below(26)));
        words.push_back(word);
      }
      while (out.size() < n) {
        const std::string& w = words[below(4) ? below(12) : below(60)];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(below(8) ? ' ' : '\n');
      }
      break;
    }
    case Kind::Runs:  // one byte repeated, up to far beyond the longest match
      while (out.size() < n)
        out.insert(out.end(), 1 + below(below(8) ? 12 : 700), static_cast<std::uint8_t>(below(256)));
      break;
    case Kind::Periodic:  // short patterns repeated: distances below a copy piece
      while (out.size() < n) {
        Bytes pattern(1 + below(17));
        for (auto& b : pattern) b = static_cast<std::uint8_t>(below(256));
        for (std::uint32_t k = 0, reps = 1 + below(40); k < reps; ++k)
          out.insert(out.end(), pattern.begin(), pattern.end());
      }
      break;
    case Kind::FarCopies:  // pieces of what came before, from anywhere behind
      while (out.size() < n) {
        if (out.size() < 4096 || below(3) == 0) {
          for (std::uint32_t k = 0, len = 1 + below(64); k < len; ++k)
            out.push_back(static_cast<std::uint8_t>(below(256)));
        } else {
          const std::size_t from = below(static_cast<std::uint32_t>(out.size()));
          const std::size_t len = std::min<std::size_t>(3 + below(300), out.size() - from);
          for (std::size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
        }
      }
      break;
    case Kind::Noise:
      while (out.size() < n) out.push_back(static_cast<std::uint8_t>(below(256)));
      break;
  }
  out.resize(n);
  return out;
}

std::vector<ace::ArchiveEntry> Entries(std::mt19937& random, int files, std::size_t largest) {
  std::vector<ace::ArchiveEntry> entries;
  for (int i = 0; i < files; ++i) {
    ace::ArchiveEntry e;
    char name[16];
    std::snprintf(name, sizeof name, "f%d", i);
    e.name = name;
    const std::size_t size = random() % 3 == 0 ? random() % 64 : random() % largest;
    e.bytes = Generate(Kinds[random() % std::size(Kinds)], size, random);
    entries.push_back(e);
  }
  return entries;
}

Bytes Archive(const std::vector<ace::ArchiveEntry>& entries, int level, bool solid) {
  ace::ArchiveOptions options;
  options.level = level;
  options.solid = solid;
  Bytes out;
  std::string error;
  EXPECT_TRUE(ace::WriteArchive(entries, options, out, &error)) << error;
  return out;
}

TEST(DecoderAgainstPlainDecoder, EncodedArchivesOfEveryLevelGiveBackTheirInput) {
  std::mt19937 random(1301);
  for (int level = ace::FastestLevel; level <= ace::BestLevel; ++level) {
    for (bool solid : {false, true}) {
      const std::vector<ace::ArchiveEntry> entries = Entries(random, 14, 40000);
      const Bytes archive = Archive(entries, level, solid);
      const std::string what = "level " + std::to_string(level) + (solid ? ", solid" : ", per file");
      const ace_test::Extraction x = ace_test::Extract(archive);
      ASSERT_EQ(x.files.size(), entries.size()) << what;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(x.files[i].checkMatches) << what << ", file " << i;
        EXPECT_EQ(x.files[i].bytes, entries[i].bytes) << what << ", file " << i;
      }
      ExpectSameAsPlainDecoder(archive, what);
    }
  }
}

TEST(DecoderAgainstPlainDecoder, FilesLargerThanTheRingReachBackAcrossItsWholeSize) {
  // A piece of noise repeated about a ring's length later, and files that carry the ring round
  // its end: distances up to the ring's size, sources on both sides of its end.
  std::mt19937 random(77);
  const Bytes piece = Generate(Kind::Noise, 40000, random);
  Bytes big = piece;
  const Bytes between = Generate(Kind::Words, RingSize - 50000, random);
  big.insert(big.end(), between.begin(), between.end());
  big.insert(big.end(), piece.begin(), piece.end());
  const Bytes tail = Generate(Kind::FarCopies, 300000, random);
  big.insert(big.end(), tail.begin(), tail.end());
  std::vector<ace::ArchiveEntry> entries(3);
  entries[0].name = "big";
  entries[0].bytes = big;
  entries[1].name = "next";
  entries[1].bytes = Generate(Kind::FarCopies, 200000, random);
  entries[2].name = "again";
  entries[2].bytes = piece;
  for (bool solid : {false, true}) {
    const Bytes archive = Archive(entries, ace::FastestLevel, solid);
    const ace_test::Extraction x = ace_test::Extract(archive);
    ASSERT_EQ(x.files.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(x.files[i].bytes, entries[i].bytes) << "file " << i;
    ExpectSameAsPlainDecoder(archive, solid ? "solid" : "per file");
  }
}

TEST(DecoderAgainstPlainDecoder, DistancesBeyondTheRingCopyFromWhereTheyLandInIt) {
  // Distance codes reach 2^22 - 1, past the 2^20-byte ring: such a distance lands (d + 1) modulo
  // the ring's size behind the output, which may be a byte or two, and the bytes must then repeat
  // as a byte-by-byte copy repeats them, whatever the coded distance's size. Followed by a literal
  // and a short match, so that both the one-symbol path and the fast rounds meet them.
  const std::string history = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::uint32_t landsBack : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
    for (std::uint32_t rings : {1u, 2u, 3u}) {
      ace_test::FlatBlock block;
      block.Literals(history);
      for (int round = 0; round < 40; ++round) {
        block.NewDistance(rings * RingSize + landsBack - 1, 30);
        block.Literal('!');
        block.NewDistance(landsBack - 1 + 2, 0);
      }
      // What a byte-by-byte copy gives: base length 4 (above 8191) plus 30, then one literal,
      // then base 2 or 3 (above 255: never here) from landsBack + 2 bytes behind.
      std::string expected = history;
      for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 34; ++k) expected.push_back(expected[expected.size() - landsBack]);
        expected.push_back('!');
        for (int k = 0; k < 2; ++k) expected.push_back(expected[expected.size() - (landsBack + 2)]);
      }
      ace_test::Bits bits;
      block.Write(bits);
      const Bytes contents(expected.begin(), expected.end());
      const Bytes archive =
          ace_test::Concat({ace_test::MainHeader(), ace_test::PackedFile("f", contents, bits.Finish())});
      const ace_test::Extraction x = ace_test::Extract(archive);
      ASSERT_EQ(x.files.size(), 1u);
      EXPECT_EQ(std::string(x.files[0].bytes.begin(), x.files[0].bytes.end()), expected)
          << landsBack << " bytes back, " << rings << " rings further";
      EXPECT_TRUE(x.files[0].checkMatches);
      ExpectSameAsPlainDecoder(archive, std::to_string(landsBack) + " bytes back");
    }
  }
}

// A width section whose width code gives every symbol the longest code (7 bits), so that a zero
// run's escape takes 11 bits with its count; `widths` holds only 0 and widths below 15 (low 0,
// up 15: a width is the running sum of the symbols modulo 15, and a run of zeros keeps a sum of 0).
void PutLongestStepSection(ace_test::Bits& bits, const std::vector<std::uint8_t>& widths) {
  constexpr int Up = 15;
  constexpr int LongestRun = 19;  // 4 plus the largest 4-bit count
  const int last = static_cast<int>(widths.size()) - 1;
  bits.Put(static_cast<std::uint32_t>(last), 9);
  bits.Put(0, 4);
  bits.Put(Up, 4);
  for (int i = 0; i <= Up; ++i) bits.Put(WidthCodeLimit, 3);
  const std::vector<ace_test::FixtureCode> codes =
      ace_test::CodesFor(std::vector<std::uint8_t>(Up + 1, WidthCodeLimit), Up, WidthCodeLimit);
  int running = 0;
  for (int i = 0; i <= last;) {
    int run = 0;
    while (running == 0 && i + run <= last && widths[static_cast<std::size_t>(i + run)] == 0 && run < LongestRun) ++run;
    if (run >= 4) {
      bits.Put(codes[Up].bits, codes[Up].width);
      bits.Put(static_cast<std::uint32_t>(run - 4), 4);
      i += run;
      continue;
    }
    const int width = widths[static_cast<std::size_t>(i++)];
    const int symbol = (width - running + Up) % Up;
    bits.Put(codes[static_cast<std::size_t>(symbol)].bits, codes[static_cast<std::size_t>(symbol)].width);
    running = width;
  }
}

TEST(DecoderAgainstPlainDecoder, WidthSectionsOfTheLongestStepsAtEveryBitPhase) {
  // Codes of few symbols far apart, so that their width sections are mostly escapes of 11 bits
  // one after another, read from every bit phase (the symbols between the blocks take 3 or 4
  // bits) and across the packed buffer's refills (the blocks take about 22 KB in all, five buffers).
  std::vector<std::uint8_t> mainWidths(MainSymbols, 0);
  for (int s = 0; s < 4; ++s) mainWidths[static_cast<std::size_t>(s)] = 3;
  for (int s = 250; s < 258; ++s) mainWidths[static_cast<std::size_t>(s)] = 4;
  std::vector<std::uint8_t> lengthWidths(LengthSymbols, 0);
  for (int s = 0; s < 16; ++s) lengthWidths[static_cast<std::size_t>(s)] = 4;
  const std::vector<ace_test::FixtureCode> mainCodes = ace_test::CodesFor(mainWidths, MainSymbols - 1, CodeWidthLimit);
  const int literals[] = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255};

  std::mt19937 random(2027);
  ace_test::Bits bits;
  std::string expected;
  for (int block = 0; block < 240; ++block) {
    PutLongestStepSection(bits, mainWidths);
    PutLongestStepSection(bits, lengthWidths);
    const int symbols = 1 + static_cast<int>(random() % 40);
    bits.Put(static_cast<std::uint32_t>(symbols), BlockSymbolBits);
    for (int k = 0; k < symbols; ++k) {
      const int literal = literals[random() % std::size(literals)];
      bits.Put(mainCodes[static_cast<std::size_t>(literal)].bits, mainCodes[static_cast<std::size_t>(literal)].width);
      expected.push_back(static_cast<char>(literal));
    }
  }
  const Bytes contents(expected.begin(), expected.end());
  const Bytes archive = ace_test::Concat({ace_test::MainHeader(), ace_test::PackedFile("f", contents, bits.Finish())});
  const ace_test::Extraction x = ace_test::Extract(archive);
  ASSERT_EQ(x.files.size(), 1u);
  EXPECT_TRUE(x.files[0].bytes == contents);
  EXPECT_TRUE(x.files[0].checkMatches);
  ExpectSameAsPlainDecoder(archive, "longest steps");
}

// A code's widths for symbols 0..last: a complete code of a random number of symbols (leaves split
// at random down to 11 bits, so that its runs go from half the table to single entries), then as
// often changed into one that leaves entries unfilled or holds more than the table has, one with
// a width above 11, one of a single symbol, a few long codes that fill less than the first 128
// entries (the rest keep the width code's symbols there), or none at all. All widths stay below 15, as
// PutWidthSection writes them.
std::vector<std::uint8_t> CodeOfSomeShape(std::mt19937& random, int last) {
  std::vector<int> depths{0};
  const auto wanted = static_cast<std::size_t>(2 + random() % static_cast<std::uint32_t>(last));
  while (depths.size() < wanted) {
    const std::size_t split = random() % depths.size();
    if (depths[split] >= CodeWidthLimit) {
      if (random() % 8 == 0) break;  // a code that reaches 11 bits early stays short
      continue;
    }
    ++depths[split];
    depths.push_back(depths[split]);
  }
  std::vector<std::uint8_t> widths(static_cast<std::size_t>(last) + 1, 0);
  std::vector<std::size_t> symbols(widths.size());
  for (std::size_t k = 0; k < symbols.size(); ++k) symbols[k] = k;
  std::shuffle(symbols.begin(), symbols.end(), random);
  for (std::size_t k = 0; k < depths.size(); ++k) widths[symbols[k]] = static_cast<std::uint8_t>(depths[k]);
  const std::size_t someUsed = symbols[random() % depths.size()];
  switch (random() % 9) {
    case 0: widths[someUsed] = static_cast<std::uint8_t>(widths[someUsed] + 1); break;  // incomplete
    case 1: widths[someUsed] = static_cast<std::uint8_t>(widths[someUsed] - 1); break;  // too many entries
    case 2: widths[someUsed] = static_cast<std::uint8_t>(12 + random() % 3); break;     // wider than the table
    case 3:
      std::fill(widths.begin(), widths.end(), 0);
      widths[someUsed] = static_cast<std::uint8_t>(1 + random() % 14);
      break;
    case 4: std::fill(widths.begin(), widths.end(), 0); break;
    case 5:
      std::fill(widths.begin(), widths.end(), 0);
      for (std::uint32_t k = 0, few = 2 + random() % 12; k < few; ++k)
        widths[symbols[k]] = static_cast<std::uint8_t>(5 + random() % 7);
      break;
    default: break;  // complete
  }
  return widths;
}

TEST(DecoderAgainstPlainDecoder, CodesOfEveryShapeGiveTheSameBytes) {
  // Blocks whose main and length codes take every shape CodeOfSomeShape makes, followed by random
  // bits for their symbols: every run length of the tables' fill, codes that leave entries
  // unfilled (which keep what the format's table held there), codes that fail, and codes of one
  // symbol or none. Extract decodes each archive with both builds of the fill, which must agree
  // with each other and with the plain decoder.
  std::mt19937 random(6007);
  for (int round = 0; round < 60; ++round) {
    ace_test::Bits bits;
    for (int block = 0; block < 6; ++block) {
      ace_test::PutWidthSection(bits, CodeOfSomeShape(random, MainSymbols - 1), MainSymbols - 1);
      ace_test::PutWidthSection(bits, CodeOfSomeShape(random, LengthSymbols - 1), LengthSymbols - 1);
      bits.Put(1 + random() % 300, BlockSymbolBits);
      for (int word = 0; word < 100; ++word) bits.Put(static_cast<std::uint32_t>(random()), 32);
    }
    const Bytes contents(20000);
    const Bytes archive =
        ace_test::Concat({ace_test::MainHeader(), ace_test::PackedFile("f", contents, bits.Finish())});
    ExpectSameAsPlainDecoder(archive, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(DecoderAgainstPlainDecoder, DamagedStreamsGiveTheSameBytes) {
  // Bits flipped in the data areas of encoded archives (the headers stay valid): codes that turn
  // invalid or incomplete, distances before the first byte or across the ring, blocks of the wrong
  // length, streams that run out early.
  std::mt19937 random(4242);
  int damaged = 0;
  for (int archiveRound = 0; archiveRound < 12; ++archiveRound) {
    const std::vector<ace::ArchiveEntry> entries = Entries(random, 5, 30000);
    const int level = 1 + archiveRound % 5;
    const bool solid = archiveRound % 2 == 0;
    const Bytes archive = Archive(entries, level, solid);
    const Layout layout = LayoutOf(archive);
    for (int mutation = 0; mutation < 20; ++mutation) {
      Bytes copy = archive;
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
        const std::size_t file = random() % layout.files.size();
        const std::size_t size = layout.files[file].dataArea.size();
        if (size == 0) continue;
        // Mostly near the start, where the tables are.
        const std::size_t offset = random() % 2 ? random() % std::min<std::size_t>(size, 64) : random() % size;
        copy[layout.areaStart[file] + offset] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        ++damaged;
      }
      ExpectSameAsPlainDecoder(copy,
                               "archive " + std::to_string(archiveRound) + ", mutation " + std::to_string(mutation));
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(damaged, 200);
}

TEST(DecoderAgainstPlainDecoder, ArbitraryDataAreasGiveTheSameBytes) {
  // Data areas of random bytes behind valid headers, with a stored file between them (in a solid
  // archive its bytes enter the dictionary, and it leaves them in the packed buffer). A chunk
  // whose tables are invalid is retried at the next chunk from where the stream then stands, so
  // some chunks get past the tables and decode symbols.
  std::mt19937 random(99);
  for (int round = 0; round < 150; ++round) {
    const bool solid = round % 2 == 1;
    Bytes archive = ace_test::MainHeader(solid ? SolidArchive : 0);
    for (int file = 0; file < 3; ++file) {
      if (file == 1) {
        archive =
            ace_test::Concat({archive, ace_test::StoredFile("s", Generate(Kind::Skewed, random() % 3000, random))});
        continue;
      }
      Bytes stream(random() % 9000);
      for (auto& b : stream) b = static_cast<std::uint8_t>(random());
      Bytes contents(random() % 40000);
      archive = ace_test::Concat({archive, ace_test::PackedFile("p", contents, stream)});
    }
    ExpectSameAsPlainDecoder(archive, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
