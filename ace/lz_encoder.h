// Internal: the method-1 compressor. Finds matches over the whole 2^20-byte dictionary with hash
// chains, parses greedily or lazily by level, prefers the four repeated distances where they
// pay, and writes blocks of Huffman-coded symbols with their width sections.
//
// It streams: a file's bytes come in pieces of any size, and the encoder keeps only the
// dictionary's reach behind the position it parses plus the piece in hand, so its memory does not
// grow with the file (about 6.5 MB: the chains over the ring, the hash heads, a ring's worth of
// bytes and two pieces, one block of symbols). Its output for a file is the same however the bytes are cut.
//
// Positions count from the start of the decoder's dictionary: the archive's first byte in a solid
// archive, the file's first byte otherwise. Every position the encoder has been given (through
// Remember or a file's Feed) is history the matches may refer to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ace::encoding {

inline constexpr int MinLevel = 1;
inline constexpr int MaxLevel = 5;
inline constexpr int DefaultLevel = 3;

class LzEncoder {
 public:
  explicit LzEncoder(int level);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Drops all history: the next byte given is at `position`, and nothing before it can be
  // referred to (a new dictionary at 0; or a solid archive's part whose earlier bytes come
  // next through Remember, starting where the dictionary's reach begins).
  void Forget(std::uint64_t position = 0);

  // Makes `bytes` known as history without encoding them: the end of an earlier file of a solid
  // archive, exactly as the encoder of that file would have left them, when the whole rest of the
  // file (up to its last byte) comes in this one call.
  void Remember(const std::uint8_t* bytes, std::size_t count);

  // Encodes one file: BeginFile, its bytes in any pieces through Feed, then EndFile. The data
  // area's bytes collect in the output (TakeOutput) as they are final.
  void BeginFile();
  void Feed(const std::uint8_t* bytes, std::size_t count);
  void EndFile();

  // Moves the data area's bytes written so far to the end of `into`.
  void TakeOutput(std::vector<std::uint8_t>& into);

  // After EndFile: the smallest dictionary exponent (10..20) covering every distance the file used.
  int SmallestExponent() const;

  // The next position (the count of bytes given since Forget, plus its position).
  std::uint64_t Position() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ace::encoding
