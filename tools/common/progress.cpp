#include "tools/common/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "tools/common/command_line.h"

namespace tools {

namespace {

// The terminal's width; a line as wide as the terminal would wrap and '\r' would no longer
// return to its start.
std::size_t TerminalColumns() {
  constexpr std::size_t Fallback = 80;
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return Fallback;
  return size.ws_col;
}

// The line on the terminal now, if any.
ProgressLine* Shown = nullptr;

}  // namespace

void ClearProgressLine() {
  if (Shown != nullptr) Shown->Clear();
}

std::string FormatProgress(const std::string& label, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return label + ": " + DescribeSize(done);
  if (done > total) done = total;
  const unsigned percent = static_cast<unsigned>(done * 100 / total);
  return label + ": " + std::to_string(percent) + "% (" + DescribeSize(done) + " of " + DescribeSize(total) + ")";
}

ProgressLine::ProgressLine(bool wanted) : active_(wanted && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Start(const std::string& label, std::uint64_t total) {
  label_ = label;
  total_ = total;
  done_ = 0;
  shownPercent_ = ~std::uint64_t{0};  // the new work's first percent is drawn
  Draw();
}

void ProgressLine::Advance(std::uint64_t bytes) {
  done_ += bytes;
  Draw();
}

void ProgressLine::Draw() {
  if (!active_) return;
  const bool large = total_ != 0 ? total_ >= LargeWorkBytes : done_ >= LargeWorkBytes;
  if (!large) return;
  // A known total redraws once a percent; an unknown one whenever the size shown changes, a
  // tenth of a megabyte at the sizes that draw a line.
  if (total_ != 0 && !shown_.empty() && done_ * 100 / total_ == shownPercent_) return;
  if (total_ != 0) shownPercent_ = done_ * 100 / total_;
  Put(FormatProgress(label_, done_, total_));
}

void ProgressLine::Show(const std::string& text, std::uint64_t workBytes) {
  if (active_ && workBytes >= LargeWorkBytes) Put(text);
}

void ProgressLine::Put(std::string text) {
  const std::size_t room = TerminalColumns() - 1;
  if (text.size() > room) text.resize(room);
  if (text == shown_) return;
  // The new text over the old one; spaces cover what the old one had beyond it.
  std::string line = "\r" + text;
  if (shown_.size() > text.size()) line += std::string(shown_.size() - text.size(), ' ') + "\r" + text;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = text;
  Shown = this;
}

void ProgressLine::Clear() {
  if (shown_.empty()) return;
  std::fputs(("\r" + std::string(shown_.size(), ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  shown_.clear();
  Shown = nullptr;
}

}  // namespace tools
