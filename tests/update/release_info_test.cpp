// The key=value reader of the release information file, line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "update/release_info.h"

namespace {

// Feeds text from memory to ReadInfoLine and compares the key, value and remainder of each call
// with the expected ones. ReadLines makes a given number of calls on one stream, so a case can
// also cover what comes after the last line. The table holds ordinary and odd lines; the two tests
// after it fill the line buffer completely.
struct Split {
  std::string key, value, remainder;
  bool operator==(const Split&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Split& s) {
  return out << "{key=\"" << s.key << "\" value=\"" << s.value << "\" rest=\"" << s.remainder << "\"}";
}

// Reads `calls` lines of text the way the update check does.
std::vector<Split> ReadLines(const std::string& text, int calls) {
  // fmemopen takes a writable buffer, so the stream works on a copy that outlives it.
  std::string copy = text;
  FILE* stream = fmemopen(copy.data(), copy.size(), "r");
  std::vector<Split> lines;
  // The count comes from the caller because a comment, an empty line and the end of the text all
  // give three empty fields, so the result cannot mark the end.
  for (int i = 0; i < calls; ++i) {
    InfoField key, value, remainder;
    ReadInfoLine(stream, '#', '=', '"', key, value, remainder);
    lines.push_back({key, value, remainder});
  }
  std::fclose(stream);
  return lines;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<Split> expected;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ReadInfoLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReadInfoLineTable, SplitsAsTheFileSays) {
  const Case& c = GetParam();
  // The number of expected entries sets the number of reads: one entry more than there are lines
  // reads past the end.
  EXPECT_EQ(ReadLines(c.text, int(c.expected.size())), c.expected);
}

// With "k=" in front this makes a line of 300 characters. The first read takes 254 of them, "k="
// and 252 x; the other 46 come back as a line of their own and, having no separator, as a key.
const std::string LongValue(298, 'x');

// In "a=b==c=d" the first separator ends the key, the run of two ends the value, and "c=d" stays
// whole as the remainder. Separators between quotes do not split, and the quotes themselves are
// dropped, even a single one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadInfoLineTable,
    ::testing::Values(
        Case{"plain", "version=7.0.0\n", {{"version", "7.0.0", ""}}},
        Case{"crlf", "version=7.0.0\r\ndate=May\r\n", {{"version", "7.0.0", ""}, {"date", "May", ""}}},
        Case{"cr_cuts_the_line", "version=7.0\rjunk\n", {{"version", "7.0", ""}}},
        Case{"comment", "#version=8.0.0\nversion=7.0.0\n", {{"", "", ""}, {"version", "7.0.0", ""}}},
        Case{"quotes_protect_separator", "location1=\"ftp://x/?a=b\"\n", {{"location1", "ftp://x/?a=b", ""}}},
        Case{"quotes_in_key", "\"a=b\"=c\n", {{"a=b", "c", ""}}},
        Case{"unbalanced_quote", "a=\"b=c\n", {{"a", "b=c", ""}}},
        Case{"second_separator", "date=2024-05-01=noon\n", {{"date", "2024-05-01", "noon"}}},
        Case{"remainder_keeps_later_separators", "a=b==c=d\n", {{"a", "b", "c=d"}}},
        Case{"separator_run", "version===7.0.0\n", {{"version", "7.0.0", ""}}},
        Case{"separator_run_at_end", "a==\n", {{"a", "", ""}}},
        Case{"spaces_belong_to_key_and_value", "version = 7.0.0 \n", {{"version ", " 7.0.0 ", ""}}},
        Case{"no_separator", "justakey\n", {{"justakey", "", ""}}},
        Case{"empty_line_then_end", "\n", {{"", "", ""}, {"", "", ""}}},
        Case{"last_line_without_end", "version=7.0.0", {{"version", "7.0.0", ""}, {"", "", ""}}},
        Case{"long_line_split_at_254",
             "k=" + LongValue + "\n",
             {{"k", std::string(252, 'x'), ""}, {std::string(46, 'x'), "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadInfoLine, LineOfOnlySeparatorsLongerThanTheBufferStaysInBounds) {
  // 254 separators: the run skip must stop at the terminator of the line buffer.
  auto lines = ReadLines(std::string(600, '=') + "\n", 3);
  // The 600 separators are read in pieces of 254, 254 and 92, so the first two have no other
  // character before the terminator.
  EXPECT_EQ(lines[0], (Split{"", "", ""}));
  EXPECT_EQ(lines[1], (Split{"", "", ""}));
}

TEST(ReadInfoLine, QuoteRemovalOnAFullLineStaysInBounds) {
  // 254 quotes fill one read exactly, and nothing remains once they are taken out.
  auto lines = ReadLines(std::string(254, '"') + "\n", 1);
  EXPECT_EQ(lines[0], (Split{"", "", ""}));
}

}  // namespace
