#include "ace/huffman.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <queue>

#include "ace/code_table.h"

namespace ace::encoding {

namespace {

// Plain Huffman depths of the used symbols, in the order of `order`.
std::vector<int> HuffmanDepths(const std::vector<std::uint32_t>& freqs, const std::vector<int>& order) {
  const int leaves = static_cast<int>(order.size());
  std::vector<std::uint64_t> weight(2 * leaves);
  std::vector<int> parent(2 * leaves, -1);
  using Node = std::pair<std::uint64_t, int>;
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
  for (int i = 0; i < leaves; ++i) {
    weight[i] = freqs[order[i]];
    heap.push({weight[i], i});
  }
  int next = leaves;
  while (heap.size() > 1) {
    Node a = heap.top();
    heap.pop();
    Node b = heap.top();
    heap.pop();
    weight[next] = a.first + b.first;
    parent[a.second] = parent[b.second] = next;
    heap.push({weight[next], next});
    ++next;
  }
  std::vector<int> depth(next, 0);
  for (int i = next - 2; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
  return std::vector<int>(depth.begin(), depth.begin() + leaves);
}

}  // namespace

std::vector<std::uint8_t> BuildWidths(const std::vector<std::uint32_t>& freqs, int maxWidth) {
  std::vector<std::uint8_t> widths(freqs.size(), 0);
  std::vector<int> used;
  for (int s = 0; s < static_cast<int>(freqs.size()); ++s)
    if (freqs[s] > 0) used.push_back(s);
  if (used.empty()) return widths;
  if (used.size() == 1) {
    widths[used[0]] = 1;
    return widths;
  }
  std::vector<int> depth = HuffmanDepths(freqs, used);

  // Move leaves deeper than the limit up, keeping the tree full (the classic bit-count fix):
  // a pair at the deepest level becomes one leaf there and one under a shallower leaf.
  int deepest = *std::max_element(depth.begin(), depth.end());
  std::vector<int> count(std::max(deepest, maxWidth) + 1, 0);
  for (int d : depth) ++count[d];
  for (int d = deepest; d > maxWidth; --d) {
    while (count[d] > 0) {
      int j = d - 2;
      while (count[j] == 0) --j;
      count[d] -= 2;
      count[d - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  // The most frequent symbols take the shortest widths.
  std::vector<int> byFreq = used;
  std::stable_sort(byFreq.begin(), byFreq.end(), [&](int a, int b) { return freqs[a] > freqs[b]; });
  std::size_t k = 0;
  for (int d = 1; d <= maxWidth; ++d)
    for (int c = 0; c < count[d]; ++c) widths[byFreq[k++]] = static_cast<std::uint8_t>(d);
  return widths;
}

std::vector<Code> AssignCodes(const std::vector<std::uint8_t>& widths, int last, int maxWidth) {
  std::vector<Code> codes(last + 1);
  ace::codes::SortArrays sort;
  int count = ace::codes::SortSymbols(sort, widths.data(), last);
  if (count < 2) {
    // The decoder gives the first sorted symbol width 1 and fills the table from 0.
    if (count == 1) codes[sort.symbols[0]] = {0, 1};
    return codes;
  }
  std::uint32_t pos = 0;
  for (int i = count - 1; i >= 0; --i) {
    int w = sort.widths[i];
    assert(w <= maxWidth && (i == 0 || sort.widths[i - 1] >= w));
    codes[sort.symbols[i]] = {pos >> (maxWidth - w), static_cast<std::uint8_t>(w)};
    pos += 1u << (maxWidth - w);
  }
  assert(pos <= (1u << maxWidth));
  return codes;
}

}  // namespace ace::encoding
