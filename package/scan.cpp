// The scan of the own executable for a fixed text.
//
// The result is the first occurrence in the whole file, as a scan through a 512-byte window
// moving by 256 bytes would report it. Reading the file in large blocks, with the last
// strlen(text) - 1 bytes carried over so that a text straddling two blocks is still seen, gives
// the same answer at the cost of roughly one sequential read up to the match.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "package/header.h"
#include "package/scan.h"

namespace {


// First occurrence of the `length` bytes of text within bytes[0, count), or -1.
long FirstMatch(const char* bytes, std::size_t count, const char* text, std::size_t length) {
  if (count < length) return -1;
  const char* const last = bytes + (count - length);
  const char* at = bytes;
  while (at <= last) {
    const void* hit = std::memchr(at, static_cast<unsigned char>(text[0]), last - at + 1);
    if (hit == nullptr) return -1;
    at = static_cast<const char*>(hit);
    if (std::memcmp(at, text, length) == 0) return at - bytes;
    ++at;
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

  char* block = static_cast<char*>(std::malloc(ScanBlockSize + length));
  if (block == nullptr) return -1;
  long base = 0;          // file offset of block[0]
  std::size_t kept = 0;   // bytes carried over from the previous block
  long found = -1;
  for (;;) {
    const std::size_t got = std::fread(block + kept, 1, ScanBlockSize, OwnExecutable);
    const std::size_t have = kept + got;
    const long p = FirstMatch(block, have, text, length);
    if (p >= 0) {
      found = base + p;
      break;
    }
    if (got < ScanBlockSize) break;  // end of file or a read error
    kept = length - 1 < have ? length - 1 : have;
    std::memmove(block, block + (have - kept), kept);
    base += static_cast<long>(have - kept);
  }
  std::free(block);
  return found;
}
