// Internal: the method-1 compressor. Finds matches over the whole 2^20-byte dictionary with hash
// chains, parses greedily or lazily by level, prefers the four repeated distances where they
// pay, and writes blocks of Huffman-coded symbols with their width sections.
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

  // Compresses data[begin, end). Bytes of data from `history` up to begin are what the
  // decoder's dictionary holds before this file (a solid archive's earlier files); they must
  // be the bytes this encoder saw in its previous calls, or history must equal begin (and
  // Forget() must have been called). Returns the data area; `exponent` receives the smallest
  // dictionary exponent (10..20) that covers every distance used.
  std::vector<std::uint8_t> Compress(const std::uint8_t* data, std::size_t history, std::size_t begin, std::size_t end,
                                     int* exponent);

  // Makes the positions data[begin, end) known as history without compressing them.
  void Remember(const std::uint8_t* data, std::size_t begin, std::size_t end);

  // Drops all history (the next file starts a fresh dictionary).
  void Forget();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ace::encoding
