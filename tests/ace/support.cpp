/*
 * Builds test archives byte by byte and runs them through the archive walk. Symbols queued in a
 * FlatBlock get their codes from CodesFor and go into a Bits, whose Finish gives the packed
 * stream; PackedFile puts a file header before it, and Concat joins headers and data areas into an
 * archive. Extract walks that archive from a temporary file once with each symbol loop and gathers
 * names, bytes, check results and messages. The message list is shared by all runs and the symbol
 * loop stays as last selected, so each run clears the one and sets the other before it walks.
 */
#include "tests/ace/support.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "ace/archive_walk.h"
#include "ace/check.h"
#include "ace/code_table.h"
#include "ace/decoder.h"
#include "ace/report.h"

namespace ace_test {

using namespace ace::format;

namespace {
void Collect(const char* text) { Messages().push_back(text); }
}  // namespace

// The codec reports into this list from the first time a test looks at it (every test that
// checks messages clears the list before it runs the codec).
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  // The comma expression makes the registration part of a static's initializer, so it runs once,
  // after the list itself has been constructed.
  static const bool collecting = (ace::SetErrorReporter(Collect), true);
  (void)collecting;
  return messages;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {
void AppendWord(Bytes& out, std::uint32_t word) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
}
}  // namespace

// Bits enter a word from its top end down, but the full word is stored low byte first: a single 1
// followed by 31 zeros comes out as the bytes 00 00 00 80.
void Bits::Put(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    pending_ = pending_ << 1 | ((value >> i) & 1);
    if (++count_ == 32) {
      AppendWord(words_, static_cast<std::uint32_t>(pending_));
      pending_ = 0;
      count_ = 0;
    }
  }
}

Bytes Bits::Finish() const {
  Bytes out = words_;
  // The last word is filled up with zero bits on the right. With nothing pending no word is added,
  // which also avoids a shift by 32. The writer keeps its state, so more bits can still follow.
  if (count_ > 0) AppendWord(out, static_cast<std::uint32_t>(pending_ << (32 - count_)));
  return out;
}

// Hands out codes as ranges of a table of 2^maxWidth entries, from the end of the descending sort,
// so shortest first. Widths {2,2,1} with maxWidth 2: symbol 2 takes entries 0 and 1 (code 0),
// symbol 1 entry 2 (code 10), symbol 0 entry 3 (code 11). Symbols of width 0, and those left when
// the table is full or a width exceeds maxWidth, keep {0, 0}, and Put then writes nothing for
// them.
std::vector<FixtureCode> CodesFor(const std::vector<std::uint8_t>& widths, int last, int maxWidth) {
  ace::codes::SortArrays sort;
  int count = ace::codes::SortSymbols(sort, widths.data(), last);
  std::vector<FixtureCode> codes(last + 1, {0, 0});
  std::uint32_t pos = 0;
  for (int i = count - 1; i >= 0 && pos < (1u << maxWidth); --i) {
    int w = sort.widths[i];
    if (w > maxWidth) break;
    codes[sort.symbols[i]] = {pos >> (maxWidth - w), w};
    pos += 1u << (maxWidth - w);
  }
  return codes;
}

void PutWidthSection(Bits& bits, const std::vector<std::uint8_t>& widths, int last) {
  const int up = 15;
  bits.Put(static_cast<std::uint32_t>(last), 9);
  bits.Put(0, 4);  // low
  bits.Put(up, 4);
  // Sixteen codes of 4 bits fill the code space exactly, so every value from 0 to 15 has a code.
  std::vector<std::uint8_t> codeWidths(up + 1, 4);
  for (int i = 0; i <= up; ++i) bits.Put(4, 3);
  std::vector<FixtureCode> codes = CodesFor(codeWidths, up, WidthCodeLimit);
  int previous = 0;
  for (int i = 0; i <= last; ++i) {
    // Each width after the first is sent as its difference from the one before, modulo 15: 0 after
    // 9 gives (0 - 9 + 15) % 15 = 6, and 9 + 6 comes back to 0. Widths must therefore lie in 0 to
    // 14. The differences do too, so value 15 (up), the escape for zero runs, is not used here.
    int delta = i == 0 ? widths[0] : (widths[i] - previous + up) % up;
    previous = widths[i];
    bits.Put(codes[delta].bits, codes[delta].width);
  }
}

void FlatBlock::Literal(std::uint8_t byte) { symbols_.push_back({byte, -1, 0, 0}); }
void FlatBlock::Literals(const std::string& text) {
  for (char c : text) Literal(static_cast<std::uint8_t>(c));
}
// The coded distance is one less than the bytes to go back. From 2 on, the symbol gives the bit
// width and the extra bits hold the rest without the leading 1: 9 has width 4, so it is sent as
// distance code 4 with 9 - 8 = 1 in 3 extra bits. Codes 0 and 1 have no extra bits.
void FlatBlock::NewDistance(std::uint32_t coded, int lengthSymbol) {
  int c = coded <= 1 ? static_cast<int>(coded) : static_cast<int>(std::bit_width(coded));
  std::uint32_t extra = c >= 2 ? coded - (1u << (c - 1)) : 0;
  symbols_.push_back({FirstDistanceSymbol + c, lengthSymbol, extra, c >= 2 ? c - 1 : 0});
}
void FlatBlock::Repeat(int k, int lengthSymbol) { symbols_.push_back({FirstRepeatSymbol + k, lengthSymbol, 0, 0}); }

void FlatBlock::Write(Bits& bits) const {
  std::vector<std::uint8_t> mainWidths(MainSymbols, 9);
  std::vector<std::uint8_t> lengthWidths(LengthSymbols, 8);
  std::vector<FixtureCode> mainCodes = CodesFor(mainWidths, MainSymbols - 1, CodeWidthLimit);
  std::vector<FixtureCode> lengthCodes = CodesFor(lengthWidths, LengthSymbols - 1, CodeWidthLimit);
  // The largest count its field can hold. Longer lists are split, each block with both width
  // sections again; an empty list writes nothing at all.
  const std::size_t perBlock = (1u << BlockSymbolBits) - 1;
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (i % perBlock == 0) {
      PutWidthSection(bits, mainWidths, MainSymbols - 1);
      PutWidthSection(bits, lengthWidths, LengthSymbols - 1);
      bits.Put(static_cast<std::uint32_t>(std::min(perBlock, symbols_.size() - i)), BlockSymbolBits);
    }
    const Symbol& s = symbols_[i];
    bits.Put(mainCodes[s.main].bits, mainCodes[s.main].width);
    // Literals end here, so their length of -1 is never used as an index. For matches the extra
    // distance bits must come before the length code.
    if (s.main < FirstRepeatSymbol) continue;
    bits.Put(s.extra, s.extraCount);
    bits.Put(lengthCodes[s.length].bits, lengthCodes[s.length].width);
  }
}

namespace {
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Prefixes counted header bytes with their check and size.
Bytes WithPrefix(const Bytes& counted) {
  Bytes out;
  Put16(out, CheckUpdate(CheckStart, counted.data(), counted.size()) & 0xFFFF);
  Put16(out, static_cast<std::uint32_t>(counted.size()));
  out.insert(out.end(), counted.begin(), counted.end());
  return out;
}
}  // namespace

Bytes MainHeader(std::uint16_t flags, const Bytes& tail) {
  Bytes c;
  c.push_back(MainBlock);
  Put16(c, flags);
  c.insert(c.end(), AceSignature, AceSignature + 7);
  c.insert(c.end(), {10, 12, 1, 0});
  Put32(c, 0x5A8F6000);
  Put16(c, 0);
  Put16(c, 0);
  Put32(c, 0);
  c.push_back(0);  // no authenticity text
  c.insert(c.end(), tail.begin(), tail.end());
  return WithPrefix(c);
}

// Fields are written as given, without comparing them with any data, so a test can state sizes or
// a check that do not fit.
Bytes FileHeader(const FileFields& f) {
  Bytes c;
  c.push_back(FileBlock);
  Put16(c, f.flags);
  Put32(c, f.packedSize);
  Put32(c, f.unpackedSize);
  Put32(c, f.dateTime);
  Put32(c, f.attributes);
  Put32(c, f.fileCheck);
  c.push_back(f.method);
  c.push_back(3);
  Put16(c, f.parameter);
  Put16(c, 0);
  Put16(c, static_cast<std::uint32_t>(f.name.size()));
  c.insert(c.end(), f.name.begin(), f.name.end());
  c.insert(c.end(), f.extraTail.begin(), f.extraTail.end());
  return WithPrefix(c);
}

Bytes StoredFile(const std::string& name, const Bytes& contents, std::uint16_t extraFlags) {
  FileFields f;
  f.name = name;
  f.flags = static_cast<std::uint16_t>(HasDataArea | extraFlags);
  f.packedSize = f.unpackedSize = static_cast<std::uint32_t>(contents.size());
  f.fileCheck = CheckUpdate(CheckStart, contents.data(), contents.size());
  return Concat({FileHeader(f), contents});
}

// The check and the unpacked size come from the contents the test expects, not from decoding the
// stream. A stream that decodes to something else shows up as a failed check.
Bytes PackedFile(const std::string& name, const Bytes& contents, const Bytes& stream, std::uint16_t extraFlags) {
  FileFields f;
  f.name = name;
  f.flags = static_cast<std::uint16_t>(HasDataArea | extraFlags);
  f.packedSize = static_cast<std::uint32_t>(stream.size());
  f.unpackedSize = static_cast<std::uint32_t>(contents.size());
  f.fileCheck = CheckUpdate(CheckStart, contents.data(), contents.size());
  f.method = Lz77Huffman;
  return Concat({FileHeader(f), stream});
}

Bytes BlockHeader(std::uint8_t type, std::uint16_t flags, const Bytes& rest) {
  Bytes c;
  c.push_back(type);
  Put16(c, flags);
  c.insert(c.end(), rest.begin(), rest.end());
  return WithPrefix(c);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The rewind takes the stream from writing to reading and back to its first byte.
MemoryFile::MemoryFile(const Bytes& bytes) : stream(std::tmpfile()) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
  std::rewind(stream);
}
MemoryFile::~MemoryFile() { std::fclose(stream); }

namespace {

// A size of 0 stands for everything from start to the end of the file.
Extraction ExtractWith(const Bytes& file, std::uint32_t start, std::uint32_t size) {
  MemoryFile memory(file);
  if (size == 0) size = static_cast<std::uint32_t>(file.size() - start);
  // This call also installs the reporter if no test has touched the list yet, so it has to come
  // before the walk.
  Messages().clear();
  Extraction result;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader& h, const std::string& name) {
    result.files.push_back({name, {}, false, h.fileCheck});
    return true;
  };
  // Chunks are appended to the newest file, which relies on the file callback having come first.
  callbacks.data = [&](const std::uint8_t* bytes, int count) {
    result.files.back().bytes.insert(result.files.back().bytes.end(), bytes, bytes + count);
    return true;
  };
  callbacks.fileDone = [&](bool ok) { result.files.back().checkMatches = ok; };
  ace::WalkSummary s = ace::WalkArchive(memory.stream, start, size, true, callbacks);
  result.opened = s.opened;
  result.complete = s.complete;
  result.error = s.error;
  // Copied, because the next run clears the shared list.
  result.messages = Messages();
  return result;
}

bool Same(const Extraction& a, const Extraction& b) {
  // Unequal file counts return here, so the loop below can index both lists alike.
  if (a.opened != b.opened || a.complete != b.complete || a.error != b.error || a.messages != b.messages ||
      a.files.size() != b.files.size())
    return false;
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].name != b.files[i].name || a.files[i].bytes != b.files[i].bytes ||
        a.files[i].checkMatches != b.files[i].checkMatches || a.files[i].check != b.files[i].check)
      return false;
  return true;
}

}  // namespace

// Every archive goes through both builds of the symbol loop, which must agree in everything.
Extraction Extract(const Bytes& file, std::uint32_t start, std::uint32_t size) {
  UseSymbolLoop(SymbolLoop::Portable);
  const Extraction portable = ExtractWith(file, start, size);
  UseSymbolLoop(SymbolLoop::Fastest);
  Extraction fastest = ExtractWith(file, start, size);
  // A disagreement is recorded as a test failure, but the caller still gets the result of the
  // fastest loop.
  EXPECT_TRUE(Same(portable, fastest)) << "the portable and the fastest symbol loop disagree";
  return fastest;
}

// The same seed gives the same bytes, and a shorter result is the beginning of a longer one.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 1664525 + 1013904223;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  return b;
}

Bytes Text(std::size_t n, std::uint32_t seed) {
  const char* words[] = {"Gleamwright ", "driver ", "display ", "OS/2 ", "Warp ", "the ", "of ", "\r\n"};
  Bytes b;
  while (b.size() < n) {
    seed = seed * 1103515245 + 12345;
    const char* w = words[(seed >> 16) % 8];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  // Whole words are added until n is reached, so the last one may be cut. As with Noise, equal
  // seeds share their beginning, which gives tests long repeats between files.
  b.resize(n);
  return b;
}

}  // namespace ace_test
