// Splitting a fuzz input into a few leading text lines (names, values, a title) and the file
// content behind them, so that seeds stay readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_input {

// The first `count` LF-ended lines of the input (a missing line is empty) and, in `rest`, the
// bytes after them.
inline std::vector<std::string> LeadingLines(const std::uint8_t* data, std::size_t size, std::size_t count,
                                             std::string& rest) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < count) {
    const std::size_t end = input.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(at < input.size() ? input.substr(at) : std::string());
      at = input.size();
    } else {
      lines.push_back(input.substr(at, end - at));
      at = end + 1;
    }
  }
  rest = input.substr(at);
  return lines;
}

}  // namespace fuzz_input
