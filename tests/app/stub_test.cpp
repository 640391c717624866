// The scan for the header and the markers starts at the executable's first byte, so the stub
// itself must not contain the texts it looks for.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

TEST(StubTest, TheInstallerProgramHoldsNoPlainMagicText) {
  const auto stub = e2e::ReadFile(e2e::Program("INSTALL"));
  ASSERT_TRUE(stub.has_value());
  ASSERT_GT(stub->size(), 10000u);
  // Built here from pieces so that this test program's own text does not matter.
  const std::string tarven = std::string("TARVEN") + "-";
  EXPECT_EQ(stub->find(tarven + "HEADER"), std::string::npos);
  EXPECT_EQ(stub->find(tarven + "ACE"), std::string::npos);
}

}  // namespace
