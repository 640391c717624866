// The scan of the own executable for a fixed text.
//
// The result is the first occurrence in the whole file, as a scan through a 512-byte window
// moving by 256 bytes would report it. Reading the file in large blocks, with the last
// strlen(text) - 1 bytes carried over so that a text straddling two blocks is still seen, gives
// the same answer at little more than the cost of one sequential read up to the match (the
// blocks are small enough to be searched while they are still in the processor's cache).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/drives.h"
#include "core/installer_state.h"
#include "package/header.h"
#include "package/scan.h"

namespace {

// Start positions are filtered FilterWidth at a time on the text's first and last byte, in a
// loop without early exit that compilers turn into vector instructions; only a group in which
// some position agrees on both is compared in full, position by position.
constexpr std::size_t FilterWidth = 256;

// First occurrence of the `length` bytes of text within bytes[0, count), or -1.
long FirstMatch(const char* bytes, std::size_t count, const char* text, std::size_t length) {
  if (count < length) return -1;
  const std::size_t lastStart = count - length;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char final = static_cast<unsigned char>(text[length - 1]);
  const unsigned char* starts = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* ends = starts + length - 1;
  std::size_t p = 0;
  for (; p + FilterWidth <= lastStart + 1; p += FilterWidth) {
    unsigned char agree = 0xFF;  // becomes 0 where both bytes match
    for (std::size_t i = 0; i < FilterWidth; ++i) {
      const unsigned char x = (starts[p + i] ^ first) | (ends[p + i] ^ final);
      agree = x < agree ? x : agree;
    }
    if (agree != 0) continue;
    for (std::size_t k = p; k < p + FilterWidth; ++k) {
      if (std::memcmp(bytes + k, text, length) == 0) return static_cast<long>(k);
    }
  }
  for (; p <= lastStart; ++p) {
    if (starts[p] == first && std::memcmp(bytes + p, text, length) == 0) return static_cast<long>(p);
  }
  return -1;
}

}  // namespace

long FindInWindow(const char* text, const char* window, long n) {
  const long length = static_cast<long>(std::strlen(text));
  for (long p = 0; p < n - length; ++p) {
    if (std::memcmp(window + p, text, length) == 0) return p;
  }
  return -1;
}

long FindInExecutable(const char* text) {
  const std::size_t length = std::strlen(text);
  if (std::fseek(OwnExecutable, 0, SEEK_SET) != 0) return -1;
  if (length == 0) return 0;

  // Each block is read to the same aligned place; the bytes carried over from the block before
  // are put right in front of it.
  const std::size_t front = (length + 63) / 64 * 64;
  char* area = static_cast<char*>(std::malloc(front + ScanBlockSize + 64));
  if (area == nullptr) return -1;
  const std::size_t align = (64 - reinterpret_cast<std::uintptr_t>(area) % 64) % 64;
  char* const readAt = area + align + front;  // at least `front` >= length bytes before it
  long base = 0;                              // file offset of the first byte searched
  std::size_t kept = 0;                       // bytes carried over, in front of readAt
  long found = -1;
  for (;;) {
    const std::size_t got = std::fread(readAt, 1, ScanBlockSize, OwnExecutable);
    const std::size_t have = kept + got;
    const long p = FirstMatch(readAt - kept, have, text, length);
    if (p >= 0) {
      found = base + p;
      break;
    }
    if (got < ScanBlockSize) break;  // end of file or a read error
    const std::size_t carry = length - 1 < have ? length - 1 : have;
    std::memmove(readAt - carry, readAt - kept + (have - carry), carry);
    base += static_cast<long>(have - carry);
    kept = carry;
  }
  std::free(area);
  return found;
}
