// The block scan must give exactly what the 512-byte window moving by 256 bytes gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "package/header.h"
#include "package/scan.h"
#include "tests/package/package_file.h"

namespace {

using package_test::OwnExecutableFile;

// The window scan as designed: seek to 0, a 512-byte window searched with FindInWindow, then
// moved by 256 bytes. The final, partly filled window is searched only over the bytes read,
// up to and including a text that ends at the file's last byte.
long WindowScan(const char* text) {
  char window[512];
  std::fseek(OwnExecutable, 0, SEEK_SET);
  long base = 0;
  std::size_t valid = std::fread(window, 1, 512, OwnExecutable);
  bool end = valid < 512;
  long p = FindInWindow(text, window, end ? static_cast<long>(valid) + 1 : 512);
  if (p >= 0) return p;
  if (end) return -1;
  for (;;) {
    std::memmove(window, window + 256, 256);
    base += 256;
    const std::size_t got = std::fread(window + 256, 1, 256, OwnExecutable);
    end = got < 256;
    p = FindInWindow(text, window, end ? static_cast<long>(256 + got) + 1 : 512);
    if (p >= 0) return base + p;
    if (end) return -1;
  }
}

struct ScanCase {
  std::string name;
  std::string bytes;
  std::string text;
};

std::vector<ScanCase> RandomCases() {
  std::mt19937 random(20240611);
  std::vector<ScanCase> cases;
  // A small alphabet makes partial matches, overlapping occurrences and near misses common.
  auto fill = [&](std::size_t size, char top) {
    std::string bytes(size, 'a');
    std::uniform_int_distribution<int> letter('a', top);
    for (char& c : bytes) c = static_cast<char>(letter(random));
    return bytes;
  };
  auto plant = [](std::string& bytes, std::size_t at, const std::string& text) {
    if (at + text.size() <= bytes.size()) bytes.replace(at, text.size(), text);
  };
  const std::size_t lengths[] = {1, 2, 3, 11, 13, 64, 255, 256};
  int n = 0;
  for (std::size_t length : lengths) {
    // Small files: every window border, the file's end, and texts never planted.
    for (int k = 0; k < 6; ++k) {
      std::string bytes = fill(300 + random() % 3000, 'c');
      std::string text = fill(length, 'c');
      const std::size_t at = random() % bytes.size();
      plant(bytes, at, text);
      cases.push_back({"small" + std::to_string(n++), bytes, text});
    }
    std::string bytes = fill(1500, 'z');
    const std::string text = fill(length, 'z');
    plant(bytes, bytes.size() - length, text);  // ends at the last byte
    cases.push_back({"atEnd" + std::to_string(n++), bytes, text});
    for (std::size_t border : {std::size_t{256}, std::size_t{512}, std::size_t{768}}) {
      std::string b = fill(2000, 'z');
      const std::string t = fill(length, 'z');
      plant(b, border - length / 2 - 1, t);  // straddles a window border
      cases.push_back({"window" + std::to_string(n++), b, t});
    }
  }
  // Files of more than one block: texts straddling, ending at and starting at block borders,
  // with an earlier overlapping copy in some.
  for (std::size_t length : {std::size_t{2}, std::size_t{13}, std::size_t{256}}) {
    for (long shift : {-static_cast<long>(length) + 1, -1L, 0L, 1L}) {
      std::string bytes = fill(ScanBlockSize * 2 + 777, 'z');
      const std::string text = fill(length, 'z');
      plant(bytes, ScanBlockSize + shift, text);
      plant(bytes, ScanBlockSize * 2 + shift + 3, text);
      cases.push_back({"block" + std::to_string(n++), bytes, text});
    }
  }
  // Overlapping occurrences: "aab" in "aaab" must be found at its first start.
  cases.push_back({"overlap", std::string(700, 'a') + "b" + std::string(300, 'a'), "aab"});
  cases.push_back({"exactly512", std::string(499, 'q') + "ABCDEFGHIJKLM", "ABCDEFGHIJKLM"});
  cases.push_back({"exactly768", std::string(755, 'q') + "ABCDEFGHIJKLM", "ABCDEFGHIJKLM"});
  cases.push_back({"tiny", "ab", "ab"});
  cases.push_back({"shorterThanText", "abc", "abcd"});
  return cases;
}

TEST(FindInExecutableEquivalenceTest, GivesWhatTheWindowScanGives) {
  int found = 0;
  for (const ScanCase& c : RandomCases()) {
    OwnExecutableFile file(c.bytes);
    const long expected = WindowScan(c.text.c_str());
    EXPECT_EQ(FindInExecutable(c.text.c_str()), expected) << c.name;
    // Both are the first occurrence in the file.
    const std::size_t first = c.bytes.find(c.text);
    EXPECT_EQ(expected, first == std::string::npos ? -1 : static_cast<long>(first)) << c.name;
    found += expected >= 0;
  }
  EXPECT_GT(found, 40);  // the table exercises matches, not only misses
}

}  // namespace
