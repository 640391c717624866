#include "ace/lz_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "ace/bit_writer.h"
#include "ace/format.h"
#include "ace/huffman.h"

namespace ace::encoding {

using namespace ace::format;

namespace {

constexpr std::uint32_t WindowSize = 1u << MaxDictionaryExponent;
constexpr std::uint32_t WindowMask = WindowSize - 1;
constexpr std::uint32_t MaxDistance = WindowSize - 1;  // actual distance back
constexpr int Hash4Bits = 17;
constexpr int Hash3Bits = 15;
constexpr std::uint32_t NearDistance = 8192;  // length-3 matches pay only this close
constexpr std::size_t BlockSymbolLimit = (1u << BlockSymbolBits) - 1;
constexpr int MaxLengthSymbol = LengthSymbols - 1;
constexpr int MinDictionaryExponent = 10;  // a method parameter of 0 stands for 2^10 bytes

// The parse stays this far behind the bytes given until the file's end is known: every look
// at a position reads at most LongestMatch bytes from it and from the next position, and
// inserting the positions a match covers reads four bytes at each.
constexpr std::size_t Lookahead = 1024;
static_assert(Lookahead >= 2 * LongestMatch + 4);
// Bytes are taken in in pieces of this size, and dropped from the front once a piece's worth
// lies beyond the ring's reach: the buffer stays within a ring and two pieces (moving a ring's
// bytes down once a piece costs far less than encoding the piece).
constexpr std::size_t FeedPiece = 256 * 1024;
constexpr std::size_t CompactionSlack = FeedPiece;

struct LevelParams {
  int chainDepth;
  int niceLength;  // a match this long ends the search and is taken at once
  int goodLength;  // once a match this long is known, only a quarter of the chain is searched
  int lazyLimit;   // a match shorter than this is held back for one position (0: greedy)
};
// Indexed by the level itself. Level 3, for example, follows 32 candidates, drops to 8 once 32
// bytes match, stops at 128 bytes and tries the next position for matches under 64.
constexpr LevelParams LevelTable[MaxLevel + 1] = {
    {0, 0, 0, 0}, {8, 32, 8, 0}, {16, 64, 16, 16}, {32, 128, 32, 64}, {256, 259, 64, 259}, {2048, 259, 259, 259},
};

// Rough bit costs used to weigh a match against literals.
constexpr int LiteralBits = 8;
constexpr int NewMatchBits = 12;
constexpr int RepeatMatchBits = 9;

// Codes 0 and 1 are the values themselves; from 2 on the code is the bit width, and the c - 1 bits
// below the leading one are sent as extra bits. 999 has code 10 and 9 extra bits holding 999 - 512
// = 487.
int DistanceCode(std::uint32_t coded) { return coded <= 1 ? static_cast<int>(coded) : std::bit_width(coded); }
// Shortest length a new distance can carry, sent as length symbol 0: 2 up to coded 255, 3 up to
// 8191, 4 beyond. With 255 as the largest symbol the longest matches are 257, 258 and 259.
int BaseLength(std::uint32_t coded) { return 2 + (coded > 255) + (coded > 8191); }
int RepeatBaseLength(int k) { return k < 2 ? 2 : 3; }

struct Match {
  int length = 0;
  std::uint32_t distance = 0;  // actual distance back
  int repeat = -1;             // history slot, or -1 for a new distance
  int score = 0;
};

// Mirrors the decoder's four-entry distance history exactly.
struct DistanceHistory {
  // Distances less one, in a ring; the starting zeros therefore mean distance 1.
  std::uint32_t coded[4] = {0, 0, 0, 0};
  int newest = 0;

  std::uint32_t At(int k) const { return coded[(newest - k) & 3]; }
  // Moves entry k to the front and shifts the younger ones back by one: A B C D with k = 2 becomes
  // C A B D. The value is saved first because the loop overwrites its slot.
  void Reuse(int k) {
    std::uint32_t d = At(k);
    for (int i = k; i >= 1; --i) coded[(newest - i) & 3] = coded[(newest - i + 1) & 3];
    coded[newest] = d;
  }
  // Advancing the ring makes the oldest entry the newest slot, which is then overwritten.
  void Push(std::uint32_t d) {
    newest = (newest + 1) & 3;
    coded[newest] = d;
  }
};

// For a literal only mainSymbol counts; repeated distances have an extraCount of 0.
struct Token {
  std::uint16_t mainSymbol;
  std::uint8_t lengthSymbol;
  std::uint8_t extraCount;
  std::uint32_t extra;
};

// Writes one code's width section as the decoder reads it and returns the last symbol it
// describes (the decoder sorts exactly symbols 0..that one, so codes must be assigned so too).
int WriteWidthSection(BitWriter& out, const std::vector<std::uint8_t>& widths, int last) {
  int n = 0;
  int smallest = 0;
  for (int i = 0; i <= last; ++i) {
    if (widths[i] == 0) continue;
    n = i;
    if (smallest == 0 || widths[i] < smallest) smallest = widths[i];
  }
  // Subtracting low makes the smallest used width 1 and leaves 0 free for unused symbols.
  const int low = smallest > 0 ? smallest - 1 : 0;
  std::vector<int> shifted(n + 1);
  int largest = 0;
  for (int i = 0; i <= n; ++i) {
    shifted[i] = widths[i] ? widths[i] - low : 0;
    largest = std::max(largest, shifted[i]);
  }
  const int up = largest + 1;  // values stay below up; symbol up is the zero-run escape
  std::vector<int> delta(n + 1);
  delta[0] = shifted[0];
  // Differences are taken modulo up, so none is negative. Widths 5, 0, 6 have low 4, shift to 1,
  // 0, 2 with up = 3, and give 1, 2, 2.
  for (int i = 1; i <= n; ++i) delta[i] = (shifted[i] - shifted[i - 1] + up) % up;

  struct Item {
    int symbol;
    int run;  // for the escape: zeros - 4
  };
  std::vector<Item> items;
  for (int i = 0; i <= n;) {
    int zeros = 0;
    while (i + zeros <= n && delta[i + zeros] == 0) ++zeros;
    // The run field has 4 bits, so one escape covers 4 to 19 zeros; 23 zeros become escapes for 19
    // and 4. Shorter runs go out as single zeros.
    if (zeros >= 4) {
      int r = std::min(zeros, 19);
      items.push_back({up, r - 4});
      i += r;
    } else if (zeros > 0) {
      items.push_back({0, 0});
      ++i;
    } else {
      items.push_back({delta[i], 0});
      ++i;
    }
  }
  std::vector<std::uint32_t> freqs(up + 1, 0);
  for (const Item& item : items) ++freqs[item.symbol];
  std::vector<std::uint8_t> codeWidths = BuildWidths(freqs, WidthCodeLimit);
  std::vector<Code> codes = AssignCodes(codeWidths, up, WidthCodeLimit);

  // n is at most 282 and fits 9 bits; widths up to 11 keep up at 12 or less, within 4 bits, and
  // the 3-bit fields hold WidthCodeLimit, 7.
  out.Put(static_cast<std::uint32_t>(n), 9);
  out.Put(static_cast<std::uint32_t>(low), 4);
  out.Put(static_cast<std::uint32_t>(up), 4);
  for (int i = 0; i <= up; ++i) out.Put(codeWidths[i], 3);
  for (const Item& item : items) {
    out.Put(codes[item.symbol].bits, codes[item.symbol].width);
    if (item.symbol == up) out.Put(static_cast<std::uint32_t>(item.run), 4);
  }
  return n;
}

void WriteBlock(BitWriter& out, const std::vector<Token>& tokens) {
  std::vector<std::uint32_t> mainFreqs(MainSymbols, 0);
  std::vector<std::uint32_t> lengthFreqs(LengthSymbols, 0);
  for (const Token& t : tokens) {
    ++mainFreqs[t.mainSymbol];
    // Literals have no length symbol, so a block without matches leaves this table at zero; its
    // width section is written all the same.
    if (t.mainSymbol >= FirstRepeatSymbol) ++lengthFreqs[t.lengthSymbol];
  }
  std::vector<std::uint8_t> mainWidths = BuildWidths(mainFreqs, CodeWidthLimit);
  std::vector<std::uint8_t> lengthWidths = BuildWidths(lengthFreqs, CodeWidthLimit);
  int mainLast = WriteWidthSection(out, mainWidths, MainSymbols - 1);
  int lengthLast = WriteWidthSection(out, lengthWidths, LengthSymbols - 1);
  out.Put(static_cast<std::uint32_t>(tokens.size()), BlockSymbolBits);
  std::vector<Code> mainCodes = AssignCodes(mainWidths, mainLast, CodeWidthLimit);
  std::vector<Code> lengthCodes = AssignCodes(lengthWidths, lengthLast, CodeWidthLimit);
  for (const Token& t : tokens) {
    const Code& c = mainCodes[t.mainSymbol];
    out.Put(c.bits, c.width);
    if (t.mainSymbol < FirstRepeatSymbol) continue;
    // The extra distance bits come between the main code and the length code. For a repeated
    // distance the count is 0.
    out.Put(t.extra, t.extraCount);
    const Code& l = lengthCodes[t.lengthSymbol];
    out.Put(l.bits, l.width);
  }
}

}  // namespace

struct LzEncoder::Impl {
  LevelParams params;
  std::vector<std::uint32_t> head4 = std::vector<std::uint32_t>(1u << Hash4Bits, 0);
  std::vector<std::uint32_t> head3 = std::vector<std::uint32_t>(1u << Hash3Bits, 0);
  // Positions + 1, indexed by position modulo the ring. An entry is read only for a position
  // that has been inserted, which wrote it, so the table starts unset: its pages become
  // resident only as far as positions reach (a few KB for a small file).
  std::unique_ptr<std::uint32_t[]> prev = std::make_unique_for_overwrite<std::uint32_t[]>(WindowSize);

  // The bytes of positions [base, end): the dictionary's reach behind the parse and what is
  // given but not yet parsed.
  std::vector<std::uint8_t> bytes;
  std::size_t base = 0;
  std::size_t history = 0;  // first position the decoder's dictionary holds
  std::size_t end = 0;
  std::size_t inserted = 0;  // positions below this are in the hash tables (or were skipped)

  // The file being encoded.
  std::size_t pos = 0;
  Match cur;
  bool haveCur = false;
  DistanceHistory reps;
  std::uint32_t farthest = 1;
  std::vector<Token> tokens;
  std::vector<std::uint8_t> packed;
  std::optional<BitWriter> out;

  const std::uint8_t* At(std::size_t p) const { return bytes.data() + (p - base); }

  static std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  std::uint32_t Hash4(std::size_t p) const { return (Load32(At(p)) * 2654435761u) >> (32 - Hash4Bits); }
  std::uint32_t Hash3(std::size_t p) const { return ((Load32(At(p)) & 0xFFFFFF) * 2654435761u) >> (32 - Hash3Bits); }

  // Inserts the positions below `to`. A position whose four bytes run past `end` is passed over
  // for good, so `to` may lie within three bytes of `end` only once `end` is the file's end.
  void InsertUpTo(std::size_t to) {
    for (; inserted < to; ++inserted) {
      if (inserted + 4 > end) continue;
      auto tag = static_cast<std::uint32_t>(inserted + 1);
      std::uint32_t h = Hash4(inserted);
      prev[inserted & WindowMask] = head4[h];
      head4[h] = tag;
      head3[Hash3(inserted)] = tag;
    }
  }

  // Takes in the next bytes, first dropping what lies beyond the dictionary's reach behind
  // every position still to be looked from.
  void Append(const std::uint8_t* data, std::size_t count) {
    const std::size_t lookedFrom = std::min(pos, inserted);
    const std::size_t keep = lookedFrom - base > WindowSize ? lookedFrom - WindowSize : base;
    if (keep - base >= CompactionSlack) {
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep - base));
      base = keep;
    }
    bytes.insert(bytes.end(), data, data + count);
    end += count;
  }

  // Appends the bytes a piece at a time, calling then(last piece) after each.
  template <typename Then>
  void TakeIn(const std::uint8_t* data, std::size_t count, Then then) {
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(FeedPiece, count - done);
      Append(data + done, n);
      done += n;
      then(done == count);
    }
  }

  int MatchLength(std::size_t from, std::size_t at, int limit) const {
    const std::uint8_t* a = At(from);
    const std::uint8_t* b = At(at);
    int n = 0;
    while (n + 8 <= limit) {
      std::uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + std::countr_zero(x ^ y) / 8;
      n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  static int NewMatchScore(int length, std::uint32_t distance) {
    std::uint32_t coded = distance - 1;
    if (length < BaseLength(coded)) return 0;
    int c = DistanceCode(coded);
    // Estimated bits saved over literals. Three bytes at distance 1000 have coded 999 and code 10,
    // so 24 - 12 - 9 = 3.
    return length * LiteralBits - NewMatchBits - (c >= 2 ? c - 1 : 0);
  }

  void Consider(Match& best, int length, std::uint32_t distance, int repeat) const {
    int score = repeat >= 0 ? length * LiteralBits - RepeatMatchBits : NewMatchScore(length, distance);
    // The best score starts at 0, so a match that saves nothing is dropped. Ties keep the earlier
    // candidate, which favours repeated distances since they are tried first.
    if (score > best.score) best = {length, distance, repeat, score};
  }

  Match FindBest(std::size_t at) const {
    Match best;
    const int limit = static_cast<int>(std::min<std::size_t>(LongestMatch, end - at));
    const std::size_t reach = std::min<std::size_t>(MaxDistance, at - history);
    for (int k = 0; k < 4; ++k) {
      std::uint32_t distance = reps.At(k) + 1;
      if (distance > reach) continue;
      int length = MatchLength(at - distance, at, std::min(limit, RepeatBaseLength(k) + MaxLengthSymbol));
      if (length >= RepeatBaseLength(k)) Consider(best, length, distance, k);
    }
    if (best.length >= params.niceLength || limit < 4) return best;

    int longest = 0;
    const std::uint8_t* here = At(at);
    auto tryCandidate = [&](std::uint32_t tag) {
      std::size_t cand = tag - 1;
      auto distance = static_cast<std::uint32_t>(at - cand);
      if (longest < limit && At(cand)[longest] != here[longest]) return;
      int length = MatchLength(cand, at, limit);
      if (length <= longest) return;
      longest = length;
      int cap = BaseLength(distance - 1) + MaxLengthSymbol;
      Consider(best, std::min(length, cap), distance, -1);
    };
    std::uint32_t near = head3[Hash3(at)];
    if (near != 0 && at - (near - 1) <= std::min<std::size_t>(NearDistance, reach)) tryCandidate(near);

    std::uint32_t tag = head4[Hash4(at)];
    int depth = best.length >= params.goodLength ? params.chainDepth / 4 : params.chainDepth;
    bool shortened = depth < params.chainDepth;
    for (; tag != 0 && depth > 0; --depth) {
      std::size_t cand = tag - 1;
      if (at - cand > reach) break;
      tryCandidate(tag);
      if (longest >= params.niceLength) break;
      if (!shortened && longest >= params.goodLength) {
        depth = std::min(depth, params.chainDepth / 4);
        shortened = true;
      }
      std::uint32_t next = prev[cand & WindowMask];
      if (next == 0 || next - 1 >= cand) break;  // slot reused by a newer position
      tag = next;
    }
    return best;
  }

  void EmitToken(const Token& t) {
    tokens.push_back(t);
    if (tokens.size() == BlockSymbolLimit) {
      WriteBlock(*out, tokens);
      tokens.clear();
    }
  }
  void EmitLiteral(std::size_t at) { EmitToken({*At(at), 0, 0, 0}); }
  void EmitMatch(const Match& m) {
    farthest = std::max(farthest, m.distance);
    if (m.repeat >= 0) {
      reps.Reuse(m.repeat);
      EmitToken({static_cast<std::uint16_t>(FirstRepeatSymbol + m.repeat),
                 static_cast<std::uint8_t>(m.length - RepeatBaseLength(m.repeat)), 0, 0});
      return;
    }
    std::uint32_t coded = m.distance - 1;
    int c = DistanceCode(coded);
    Token t{static_cast<std::uint16_t>(FirstDistanceSymbol + c), static_cast<std::uint8_t>(m.length - BaseLength(coded)),
            0, 0};
    if (c >= 2) {
      t.extraCount = static_cast<std::uint8_t>(c - 1);
      t.extra = coded - (1u << (c - 1));
    }
    reps.Push(coded);
    EmitToken(t);
  }

  // Parses the positions below `limit`. Away from the file's end the limit stays Lookahead
  // bytes short of the bytes given, so that every look at a position sees what it would see with
  // the whole file at hand; the parse then goes on from the same state when more bytes come.
  void Parse(std::size_t limit) {
    while (pos < limit) {
      if (!haveCur) {
        cur = FindBest(pos);
        haveCur = true;
      }
      if (cur.length == 0) {
        EmitLiteral(pos++);
        InsertUpTo(pos);
        haveCur = false;
        continue;
      }
      if (cur.length < params.lazyLimit && pos + 1 < end) {
        InsertUpTo(pos + 1);
        Match next = FindBest(pos + 1);
        if (next.score > cur.score) {
          EmitLiteral(pos++);
          cur = next;
          continue;
        }
      }
      EmitMatch(cur);
      pos += static_cast<std::size_t>(cur.length);
      InsertUpTo(pos);
      haveCur = false;
    }
  }
};

LzEncoder::LzEncoder(int level) : impl_(std::make_unique<Impl>()) {
  impl_->params = LevelTable[std::clamp(level, MinLevel, MaxLevel)];
  impl_->bytes.reserve(WindowSize + CompactionSlack + FeedPiece);
  impl_->tokens.reserve(BlockSymbolLimit);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
LzEncoder::~LzEncoder() = default;

void LzEncoder::Forget(std::uint64_t position) {
  Impl& s = *impl_;
  std::fill(s.head4.begin(), s.head4.end(), 0);
  std::fill(s.head3.begin(), s.head3.end(), 0);
  s.bytes.clear();
  s.base = s.history = s.end = s.inserted = s.pos = static_cast<std::size_t>(position);
}

void LzEncoder::Remember(const std::uint8_t* bytes, std::size_t count) {
  Impl& s = *impl_;
  s.TakeIn(bytes, count, [&s](bool last) {
    // Until the file's last byte is in, the last three positions wait for their fourth byte.
    if (last) s.InsertUpTo(s.end);
    else if (s.end > s.inserted + 3) s.InsertUpTo(s.end - 3);
    s.pos = s.inserted;
  });
}

void LzEncoder::BeginFile() {
  Impl& s = *impl_;
  s.haveCur = false;
  s.reps = DistanceHistory{};
  s.farthest = 1;
  s.tokens.clear();
  s.out.emplace(s.packed);
}

void LzEncoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  Impl& s = *impl_;
  s.TakeIn(bytes, count, [&s](bool) {
    if (s.end > Lookahead) s.Parse(s.end - Lookahead);
  });
}

void LzEncoder::EndFile() {
  Impl& s = *impl_;
  s.Parse(s.end);
  s.InsertUpTo(s.end);
  if (!s.tokens.empty()) WriteBlock(*s.out, s.tokens);
  s.tokens.clear();
  s.out->Finish();
  s.out.reset();
}

void LzEncoder::TakeOutput(std::vector<std::uint8_t>& into) {
  into.insert(into.end(), impl_->packed.begin(), impl_->packed.end());
  impl_->packed.clear();
}

int LzEncoder::SmallestExponent() const {
  return std::max(MinDictionaryExponent, static_cast<int>(std::bit_width(impl_->farthest - 1)));
}

std::uint64_t LzEncoder::Position() const { return impl_->end; }

}  // namespace ace::encoding
