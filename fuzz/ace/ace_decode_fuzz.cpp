// Reader and decoder over arbitrary bytes. The first byte chooses how the rest is read: as a
// whole archive (header checks and all), or as the data area of one method-1 file behind a valid
// header, so that the bit stream itself is explored without having to match a check value.
// Decoding must never touch memory outside its buffers (AddressSanitizer watches), the portable
// and the fastest build of the symbol loop must produce the same bytes, and in the second reading
// so must the tests' plain decoder, which follows the format step by step.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ace/archive_walk.h"
#include "ace/check.h"
#include "ace/decoder.h"
#include "ace/format.h"
#include "ace/report.h"
#include "tests/ace/plain_decoder.h"

namespace {

using namespace ace::format;

template <typename Header>
void PutHeader(std::vector<std::uint8_t>& out, Header h, const char* name, std::size_t nameLength) {
  h.headerSize = static_cast<std::uint16_t>(sizeof(Header) - HeaderPrefix + nameLength);
  std::vector<std::uint8_t> bytes(sizeof(Header));
  std::memcpy(bytes.data(), &h, sizeof(Header));
  bytes.insert(bytes.end(), name, name + nameLength);
  std::uint16_t check = static_cast<std::uint16_t>(CheckUpdate(CheckStart, bytes.data() + 4, bytes.size() - 4));
  std::memcpy(bytes.data(), &check, 2);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The first file's unpacked size in the second reading, from the first byte.
std::uint32_t UnpackedSize(std::uint8_t mode) { return (static_cast<std::uint32_t>(mode) << 8) % 300000; }

// The second file of WrapAsPackedFile: stored, the first bytes of the data once more.
std::size_t StoredPartSize(std::size_t size) { return size < 64 ? size : 64; }

std::vector<std::uint8_t> WrapAsPackedFile(const std::uint8_t* data, std::size_t size, bool solid,
                                           std::uint32_t unpacked) {
  std::vector<std::uint8_t> out;
  AceMainHeader m{};
  m.type = MainBlock;
  m.flags = solid ? SolidArchive : 0;
  std::memcpy(m.signature, AceSignature, sizeof AceSignature);
  PutHeader(out, m, "", 0);
  AceFileHeader f{};
  f.type = FileBlock;
  f.flags = HasDataArea;
  f.packedSize = static_cast<std::uint32_t>(size);
  f.unpackedSize = unpacked;
  f.method = Lz77Huffman;
  f.parameter = 10;
  PutHeader(out, f, "f", 1);
  out.insert(out.end(), data, data + size);
  // A second, stored file behind it, decoded on the same dictionary when solid.
  AceFileHeader g = f;
  g.method = StoredMethod;
  g.packedSize = g.unpackedSize = static_cast<std::uint32_t>(StoredPartSize(size));
  PutHeader(out, g, "g", 1);
  out.insert(out.end(), data, data + g.packedSize);
  return out;
}

struct Outcome {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over every byte handed out
  std::uint64_t total = 0;
  void Add(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    total += static_cast<std::uint64_t>(count);
  }
  int checkFailures = 0;
  bool complete = false;
  bool operator==(const Outcome&) const = default;
};

constexpr std::uint64_t OutputLimit = 4u << 20;

Outcome Decode(std::vector<std::uint8_t>& archive, SymbolLoop loop) {
  Outcome outcome;
  UseSymbolLoop(loop);
  std::FILE* stream = fmemopen(archive.data(), archive.size() ? archive.size() : 1, "rb");
  if (!stream) return outcome;
  ace::WalkCallbacks callbacks;
  callbacks.file = [](const AceFileHeader&, const std::string&) { return true; };
  callbacks.data = [&](const std::uint8_t* bytes, int count) {
    if (count < 0 || count > ChunkCapacity) __builtin_trap();  // a chunk never exceeds its capacity
    outcome.Add(bytes, count);
    // A header may announce gigabytes that the decoder would dutifully produce from stale
    // buffer contents; a few megabytes show everything there is to see.
    return outcome.total < OutputLimit;
  };
  const ace::WalkSummary summary =
      ace::WalkArchive(stream, 0, static_cast<std::uint32_t>(archive.size()), true, callbacks);
  std::fclose(stream);
  outcome.checkFailures = summary.checkFailures;
  outcome.complete = summary.complete;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The codec's messages are formatted (a bad format argument would be caught) and dropped.
  ace::SetErrorReporter([](const char*) {});
  if (size < 1) return 0;
  std::uint8_t mode = data[0];
  ++data;
  --size;
  std::vector<std::uint8_t> archive;
  if (mode & 1) {
    archive.assign(data, data + size);
  } else {
    archive = WrapAsPackedFile(data, size, mode & 2, UnpackedSize(mode));
  }
  // Both builds of the symbol loop decode the input and must agree on every byte.
  const Outcome portable = Decode(archive, SymbolLoop::Portable);
  const Outcome fastest = Decode(archive, SymbolLoop::Fastest);
  if (!(portable == fastest)) __builtin_trap();
  if (!(mode & 1)) {
    const std::vector<ace_test::PlainFile> files = {
        {Lz77Huffman, UnpackedSize(mode), std::vector<std::uint8_t>(data, data + size)},
        {StoredMethod, static_cast<std::uint32_t>(StoredPartSize(size)),
         std::vector<std::uint8_t>(data, data + StoredPartSize(size))}};
    Outcome plain;
    for (const auto& bytes : ace_test::PlainDecodeAll(files, mode & 2, OutputLimit))
      plain.Add(bytes.data(), static_cast<int>(bytes.size()));
    if (plain.hash != fastest.hash || plain.total != fastest.total) __builtin_trap();
  }
  return 0;
}
