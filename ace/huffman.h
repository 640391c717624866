// Internal: length-limited Huffman widths and the codes the decoder derives from them.
#pragma once

#include <cstdint>
#include <vector>

namespace ace::encoding {

// Widths for `freqs` (0 for unused symbols), none above maxWidth. A lone used symbol gets
// width 1, which is what the decoder gives it.
std::vector<std::uint8_t> BuildWidths(const std::vector<std::uint32_t>& freqs, int maxWidth);

// The code of every symbol 0..last as the decoder's table assigns it for these widths.
struct Code {
  std::uint32_t bits = 0;
  std::uint8_t width = 0;
};
std::vector<Code> AssignCodes(const std::vector<std::uint8_t>& widths, int last, int maxWidth);

}  // namespace ace::encoding
