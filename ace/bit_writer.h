// Internal: writes a bit stream the way the decoder reads it, most significant bit first into
// 32-bit words that are stored little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace ace::encoding {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of value (count <= 32), most significant first.
  void Put(std::uint32_t value, int count) {
    if (count == 0) return;
    value &= count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    bits_ = bits_ << count | value;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      EmitWord(static_cast<std::uint32_t>(bits_ >> pending_));
    }
  }

  // Pads the last word with zero bits; the stream then holds whole words.
  void Finish() {
    if (pending_ > 0) EmitWord(static_cast<std::uint32_t>(bits_ << (32 - pending_)));
    pending_ = 0;
  }

  std::uint64_t BitCount() const { return wordsWritten_ * 32 + static_cast<unsigned>(pending_); }

 private:
  void EmitWord(std::uint32_t w) {
    out_.push_back(static_cast<std::uint8_t>(w));
    out_.push_back(static_cast<std::uint8_t>(w >> 8));
    out_.push_back(static_cast<std::uint8_t>(w >> 16));
    out_.push_back(static_cast<std::uint8_t>(w >> 24));
    ++wordsWritten_;
  }

  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_ = 0;
  int pending_ = 0;
  std::uint64_t wordsWritten_ = 0;
};

}  // namespace ace::encoding
