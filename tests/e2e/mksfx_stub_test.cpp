// mksfx tells a stub built with the sanitizers from a release one by the symbols in its bytes:
// `build` refuses a sanitized stub unless asked, and `list` names the kind an installer carries.
// The reading itself, on hand-made programs of every kind, is tested in tests/tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = e2e::fs;

class MksfxStub : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path archive = dir_ / "product.ace";
    ASSERT_TRUE(e2e::WriteFile(archive, e2e::StoredArchive({{"a.txt", "alpha"}})));
    ASSERT_TRUE(e2e::WriteFile(ini_, e2e::PackageIni({}, {{"Product", archive, {}, false}})));
  }

  e2e::ProcessResult Build(const fs::path& stub, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {
        e2e::Program("mksfx").string(), "build", ini_.string(), "-o", output_.string(), "--stub", stub.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return e2e::RunProcess(argv);
  }

  // The stub line of `mksfx list`, without its line end.
  std::string ListedKind() {
    const e2e::ProcessResult list = e2e::RunProcess({e2e::Program("mksfx").string(), "list", output_.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::size_t at = list.out.find("stub: ");
    if (at == std::string::npos) return "(no stub line in: " + list.out + ")";
    return list.out.substr(at + 6, list.out.find('\n', at) - at - 6);
  }

  // A refused build names the stub and the sanitizers, writes nothing, and the option lets it
  // through; any other stub is taken as it is.
  void ExpectBuild(const fs::path& stub, const std::string& sanitizers) {
    const e2e::ProcessResult refused = Build(stub);
    if (sanitizers.empty()) {
      ASSERT_EQ(refused.exitCode, 0) << refused.err;
      return;
    }
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("mksfx: the stub " + stub.string() + " was built with " + sanitizers +
                               "; a shipped installer would carry the sanitizer run-time."),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("or --allow-debug-stub to build anyway"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(output_));
    const e2e::ProcessResult allowed = Build(stub, {e2e::AllowDebugStub});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
  }

  e2e::TempDir dir_;
  fs::path ini_ = dir_ / "product.ini";
  fs::path output_ = dir_ / "INSTALL.EXE";
};

// The build's own stub, as its configuration made it (the Debug build has the sanitizers).
TEST_F(MksfxStub, TheBuildsOwnStubIsToldFromItsBytes) {
  const bool sanitized = GWQ_SANITIZED_BUILD;
  ExpectBuild(e2e::Program("INSTALL"), sanitized ? "AddressSanitizer+UBSan" : "");
  EXPECT_EQ(ListedKind(), sanitized ? "debug, with AddressSanitizer+UBSan" : "release");
}

}  // namespace
