// Text from the host (UTF-8) in the system's code page 850, as the window driver hands it on.
#include <gtest/gtest.h>

#include <string>

#include "os2/pm/cp850.h"

namespace {

struct Case {
  const char* name;
  std::string utf8;
  std::string cp850;
};

TEST(Cp850, FromUtf8) {
  const Case cases[] = {
      {"ASCII stays", "D:\\Tools\\Gleamwright 2", "D:\\Tools\\Gleamwright 2"},
      {"two-byte letters", "\xC3\x84\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9", "\x8E\x94\x81\xE1\x82"},
      {"box drawing, three bytes", "\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB"},
      {"the last byte: no-break space", "\xC2\xA0", "\xFF"},
      {"not in the code page: dropped", "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c", "abc"},
      {"invalid UTF-8: dropped", "a\xC3" "b\x80" "c\xE2\x95", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::pm::Cp850FromUtf8(c.utf8), c.cp850) << c.name;
}

}  // namespace
