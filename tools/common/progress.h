// The progress line of a long piece of work: drawn on stderr only when stderr is a terminal,
// overwritten in place with '\r' and cleared when the work ends, so that a pipe, a log file or
// a test reading stderr never sees it. Small work shows none: it is over before a line could be
// read.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// Work of fewer bytes draws no line.
inline constexpr std::uint64_t LargeWorkBytes = std::uint64_t{2} << 20;

// "LABEL: 45% (5.6 MB of 12.3 MB)"; with total 0 (not known) "LABEL: 5.6 MB".
std::string FormatProgress(const std::string& label, std::uint64_t done, std::uint64_t total);

// Removes whatever progress line is shown, before a message is written to stderr.
void ClearProgressLine();

class ProgressLine {
 public:
  // wanted: false under -q. The line is drawn only when wanted and stderr is a terminal.
  explicit ProgressLine(bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool active() const { return active_; }
  // A new piece of work of `total` bytes (0: not known beforehand).
  void Start(const std::string& label, std::uint64_t total);
  // `bytes` more of it are done. The line is written again once a percent (or, without a
  // total, when the size it shows changes).
  void Advance(std::uint64_t bytes);
  // A step of `workBytes` whose progress cannot be followed: TEXT alone, for large ones.
  void Show(const std::string& text, std::uint64_t workBytes);
  // Removes the line; the next output starts at the beginning of an empty line.
  void Clear();

 private:
  void Draw();
  void Put(std::string text);
  bool active_ = false;
  std::string label_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::string shown_;  // the text on the terminal now
  std::uint64_t shownPercent_ = 0;
};

}  // namespace tools
