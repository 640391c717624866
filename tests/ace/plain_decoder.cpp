/*
 * Decodes stored and LZ77-Huffman files into one byte vector each, over a single 1 MiB ring
 * dictionary. Each file first resets its input state, then yields chunks until one comes back
 * empty or the total reaches the limit. A packed chunk draws bits through a 32-bit window, reads
 * new code tables whenever the block's symbol count stands at 0, writes literals and matches into
 * the ring and is copied out from there afterwards. No error is reported: short input leaves old
 * words in the packed buffer, and an invalid code ends the chunk early.
 */
#include "tests/ace/plain_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ace/code_table.h"
#include "ace/format.h"
#include "ace/reader.h"

namespace ace_test {

namespace {

using namespace ace::format;
using Bytes = std::vector<std::uint8_t>;

constexpr int Capacity = 2048;
constexpr std::uint32_t RingSize = 1u << 20;

class PlainDecoder {
 public:
  std::vector<Bytes> DecodeAll(const std::vector<PlainFile>& files, bool solid, std::size_t limit) {
    std::vector<Bytes> out;
    std::size_t total = 0;
    bool first = true;
    for (const PlainFile& f : files) {
      Begin(f, solid, first);
      first = false;
      Bytes bytes;
      while (total < limit) {
        std::uint8_t chunk[Capacity];
        const int n = Chunk(f.method, chunk);
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        total += static_cast<std::size_t>(n);
      }
      out.push_back(bytes);
      // Files after the limit get no entry, so the result can be shorter than the input list.
      if (total >= limit) break;
    }
    return out;
  }

 private:
  std::vector<std::uint8_t> dict_ = std::vector<std::uint8_t>(RingSize, 0);
  std::uint32_t write_ = 0;
  std::uint32_t words_[PackedBufferWords] = {};
  const std::uint8_t* area_ = nullptr;
  std::size_t areaLeft_ = 0;
  int p_ = 0;
  int b_ = 0;
  std::uint32_t window_ = 0;
  std::uint32_t history_[4] = {};
  int newest_ = 0;
  std::int32_t remaining_ = 0;
  std::int16_t blockSymbols_ = 0;
  int produced_ = 0;
  int target_ = 0;
  std::uint8_t mainWidths_[MainSymbols] = {};
  // Sized for the main code because ReadCodeWidths clears MainSymbols entries whichever code it
  // reads.
  std::uint8_t lengthWidths_[MainSymbols] = {};
  std::uint8_t widthCodeWidths_[16] = {};
  std::uint16_t mainTable_[2048] = {};
  std::uint16_t lengthTable_[2048] = {};
  ace::codes::SortArrays sort_{};

  std::size_t Read(void* destination, std::size_t count) {
    const std::size_t n = std::min(count, areaLeft_);
    std::memcpy(destination, area_, n);
    area_ += n;
    areaLeft_ -= n;
    return n;
  }

  // At a word boundary the second shift would be by 32, which is undefined, so the word is taken
  // alone.
  void Window() { window_ = b_ > 0 ? (words_[p_] << b_) + (words_[p_ + 1] >> (32 - b_)) : words_[p_]; }
  std::uint32_t Top(int n) const { return window_ >> (32 - n); }
  void Consume(int n) {
    b_ += n;
    p_ += b_ >> 5;
    b_ &= 31;
    // A call advances p_ by at most one word, so it cannot jump over 1022. The last two words move
    // to the front because Window also reads the word after p_.
    if (p_ == 1022) {
      p_ -= 1022;
      words_[0] = words_[1022];
      words_[1] = words_[1023];
      Read(words_ + 2, 4088);
    }
    Window();
  }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Top(n);
    Consume(n);
    return v;
  }
  int Symbol(const std::uint16_t* table, int maxWidth, const std::uint8_t* widths) {
    const int s = table[Top(maxWidth)];
    Consume(widths[s]);
    return s;
  }

  void Begin(const PlainFile& f, bool solid, bool first) {
    area_ = f.dataArea.data();
    areaLeft_ = f.dataArea.size();
    remaining_ = static_cast<std::int32_t>(f.unpackedSize);
    if (f.method == Lz77Huffman) {
      Read(words_, sizeof words_);
      window_ = words_[0];
      p_ = 0;
      b_ = 0;
      blockSymbols_ = 0;
    }
    // Only the write position goes back; the ring keeps its old bytes, which a distance reaching
    // before the file's start will read.
    if (!solid || first) write_ = 0;
    std::fill(std::begin(history_), std::end(history_), 0u);
    newest_ = 0;
  }

  // Sorts the symbols by descending width and fills the table from the end, shortest code first. A
  // code of width w takes 2^(maxWidth - w) consecutive entries: width 4 in an 11-bit table takes
  // 128.
  bool BuildCodeTable(int maxWidth, int n, std::uint8_t* widths, std::uint16_t* table) {
    std::memcpy(sort_.widths, widths, static_cast<std::size_t>(n) + 1);
    if (n > 0) {
      for (int i = 0; i <= n; ++i) sort_.symbols[i] = static_cast<std::uint16_t>(i);
      ace::codes::SortByWidth(sort_, 0, n);
    } else {
      sort_.symbols[0] = 0;
    }
    sort_.widths[n + 1] = 0;
    int count = 0;
    while (sort_.widths[count] != 0) ++count;
    if (count < 2) {
      // Only the caller's width becomes 1, not the sorted copy that sizes the run below. A lone
      // symbol sent with width 4 fills 128 entries but consumes one bit.
      widths[sort_.symbols[0]] = 1;
      if (count == 0) count = 1;
    }
    const int entries = 1 << maxWidth;
    int pos = 0;
    for (int i = count - 1; i >= 0 && pos < entries; --i) {
      const int run = 1 << (maxWidth - std::min<int>(sort_.widths[i], maxWidth));
      if (sort_.widths[i] > maxWidth || pos + run > entries) {
        // Makes the chunk count as complete, so DecodeSymbols stops and Chunk hands out what the
        // ring holds.
        produced_ = target_;
        return false;
      }
      for (int k = 0; k < run; ++k) table[pos + k] = sort_.symbols[i];
      pos += run;
    }
    return true;
  }

  bool ReadCodeWidths(std::uint16_t* table, std::uint8_t* widths, int last) {
    std::fill(widths, widths + MainSymbols, 0);
    std::fill(table, table + 2048, 0);
    int n = static_cast<int>(Take(9));
    if (n > last) n = last;
    const int low = static_cast<int>(Take(4));
    const int up = static_cast<int>(Take(4));
    for (int i = 0; i <= up; ++i) widthCodeWidths_[i] = static_cast<std::uint8_t>(Take(3));
    if (!BuildCodeTable(7, up, widthCodeWidths_, table)) return false;
    int j = 0;
    while (j <= n) {
      const int v = Symbol(table, 7, widthCodeWidths_);
      // Values below up are width differences; up itself is the escape for a run of 4 to 19 zeros.
      if (v < up) {
        widths[j++] = static_cast<std::uint8_t>(v);
      } else {
        int run = static_cast<int>(Take(4)) + 4;
        while (run > 0 && j <= n) {
          widths[j++] = 0;
          --run;
        }
      }
    }
    // Undoes the differences as a running sum modulo up: with up = 5, the values 3, 4 become 3, 2.
    // It must come before low is added, since 0 has to go on meaning an unused symbol.
    if (up > 0)
      for (int i = 1; i <= n; ++i) widths[i] = static_cast<std::uint8_t>((widths[i] + widths[i - 1]) % up);
    for (int i = 0; i <= n; ++i)
      if (widths[i] != 0) widths[i] = static_cast<std::uint8_t>(widths[i] + low);
    return BuildCodeTable(11, n, widths, table);
  }

  bool ReadBlockTables() {
    if (!ReadCodeWidths(mainTable_, mainWidths_, MainSymbols - 1)) return false;
    if (!ReadCodeWidths(lengthTable_, lengthWidths_, LengthSymbols - 1)) return false;
    // Reached only when both codes are valid; otherwise the count stays 0 and the next chunk tries
    // new tables from the current bit position.
    blockSymbols_ = static_cast<std::int16_t>(Take(15));
    return true;
  }

  void Put(std::uint8_t byte) {
    dict_[write_] = byte;
    write_ = (write_ + 1) & (RingSize - 1);
  }

  void DecodeSymbols() {
    while (produced_ < target_) {
      if (blockSymbols_ == 0 && !ReadBlockTables()) return;
      const int s = Symbol(mainTable_, 11, mainWidths_);
      blockSymbols_ = static_cast<std::int16_t>(blockSymbols_ - 1);
      if (s < 256) {
        Put(static_cast<std::uint8_t>(s));
        ++produced_;
        continue;
      }
      std::uint32_t d;
      int base;
      if (s < 260) {
        const int k = s - 256;
        d = history_[(newest_ - k) & 3];
        // Moves the newer distances one place back to make room at the front: 10 20 30 40, newest
        // first, with k = 2 becomes 30 10 20 40.
        for (int i = k; i >= 1; --i) history_[(newest_ - i) & 3] = history_[(newest_ - i + 1) & 3];
        history_[newest_] = d;
        base = k < 2 ? 2 : 3;
      } else {
        const int c = s - 260;
        if (c <= 1) {
          d = static_cast<std::uint32_t>(c);
        } else {
          // c = 5 reads 4 extra bits and gives 16 to 31. Codes 0 and 1 have no extra bits, and
          // Top(0) would shift by 32.
          d = Top(c - 1) + (1u << (c - 1));
          Consume(c - 1);
        }
        newest_ = (newest_ + 1) & 3;
        history_[newest_] = d;
        base = 2 + (d > 255) + (d > 8191);
      }
      const int length = base + Symbol(lengthTable_, 11, lengthWidths_);
      // write_ moves with each Put, so the source follows it and a match longer than its distance
      // repeats its own output.
      for (int k = 0; k < length; ++k) Put(dict_[(write_ - (d + 1)) & (RingSize - 1)]);
      produced_ += length;
    }
  }

  int Chunk(std::uint8_t method, std::uint8_t* destination) {
    if (method == StoredMethod) {
      int total = 0;
      int left = Capacity;
      for (;;) {
        const int n = std::min({remaining_, left, 1024});
        if (n <= 0) break;
        const std::size_t got = Read(words_, static_cast<std::size_t>(n));
        if (got == 0) break;
        std::memcpy(destination + total, words_, got);
        total += static_cast<int>(got);
        left -= static_cast<int>(got);
      }
      remaining_ -= total;
      // Stored bytes enter the ring too, so a later packed file of a solid archive can refer to
      // them.
      for (int k = 0; k < total; ++k) Put(destination[k]);
      return total;
    }
    const std::uint32_t start = write_;
    produced_ = 0;
    // Leaves room for a match that starts just before the target and runs past it.
    target_ = std::min(Capacity - LongestMatch, remaining_);
    if (remaining_ > 0 && target_ != 0) {
      DecodeSymbols();
      for (int k = 0; k < produced_; ++k)
        destination[k] = dict_[(start + static_cast<std::uint32_t>(k)) & (RingSize - 1)];
    }
    remaining_ -= produced_;
    return produced_;
  }
};

}  // namespace

std::vector<std::vector<std::uint8_t>> PlainDecodeAll(const std::vector<PlainFile>& files, bool solid,
                                                      std::size_t limit) {
  return PlainDecoder().DecodeAll(files, solid, limit);
}

}  // namespace ace_test
