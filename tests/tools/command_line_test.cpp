// The texts of the tools' summaries and progress lines, and how option values are taken.
#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include "tools/common/progress.h"

namespace {

TEST(DescribeSize, CountsBytesThenOneDecimalOfThePowerOfThousand) {
  // The pairs sit on both sides of each change of form: 999949 rounds to 999.9 KB, but 999950
  // would round to 1000.0 KB and so must go up a unit, to 1.0 MB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},         {1, "1 byte"},
      {999, "999 bytes"},     {1000, "1.0 KB"},
      {12345, "12.3 KB"},     {999949, "999.9 KB"},
      {999950, "1.0 MB"},     {12300000, "12.3 MB"},
      {4294967295, "4.3 GB"}, {1000000000000, "1.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(tools::DescribeSize(bytes), text) << bytes;
}

TEST(FormatProgress, ShowsThePercentAndBothSizesOrTheSizeAlone) {
  EXPECT_EQ(tools::FormatProgress("extracting Product", 0, 3000000), "extracting Product: 0% (0 bytes of 3.0 MB)");
  // 1529999 of 3000000 is 50.99...%, so the percent is cut down, not rounded to 51, while the size
  // beside it is rounded.
  EXPECT_EQ(tools::FormatProgress("extracting Product", 1529999, 3000000),
            "extracting Product: 50% (1.5 MB of 3.0 MB)");
  EXPECT_EQ(tools::FormatProgress("x", 4000000, 3000000), "x: 100% (3.0 MB of 3.0 MB)") << "never past the total";
  // A total of 0 leaves nothing to take a percent of, so only the size is shown.
  EXPECT_EQ(tools::FormatProgress("writing p.ace", 2500000, 0), "writing p.ace: 2.5 MB");
}

TEST(ParseDecimal, TakesDigitsUpToTheLimitAndNothingElse) {
  EXPECT_EQ(tools::ParseDecimal("5", 5), 5ul);
  EXPECT_EQ(tools::ParseDecimal("0", 5), 0ul);
  // The twenty nines do not fit in 64 bits: they must be refused, not wrap to a small number
  // within the limit.
  for (const char* refused : {"", "6", "-1", "+1", "1x", " 1", "3.0", "99999999999999999999"})
    EXPECT_EQ(tools::ParseDecimal(refused, 5), std::nullopt) << refused;
}

TEST(TakeOptionValue, TakesTheNextArgumentOrWhatFollowsTheEqualsSign) {
  struct Case {
    std::vector<std::string> args;
    bool matched, missing;
    std::string value;
    std::size_t next;  // where the caller's index stands afterwards
  };
  // A separate value moves the index from 0 to 1, onto the value itself; after an equals sign it
  // stays. "--level=" gives an empty value, which is not a missing one.
  const Case cases[] = {
      {{"--level", "3"}, true, false, "3", 1},  {{"--level=3"}, true, false, "3", 0},
      {{"--level="}, true, false, "", 0},       {{"--level"}, true, true, "", 0},
      {{"--levelx", "3"}, false, false, "", 0}, {{"--leve", "3"}, false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::size_t i = 0;
    const tools::OptionValue v = tools::TakeOptionValue(c.args, &i, "--level");
    EXPECT_EQ(v.matched, c.matched);
    EXPECT_EQ(v.missing, c.missing);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(i, c.next);
  }
}

}  // namespace
