// The worked example of tools/mksfx/README.md ("Making your own product"), run as the README
// writes it: every `sh` block of the section in order, in one shell, in an empty folder, with the
// tools on PATH. The output the README shows (its `text` blocks) must be what the commands print,
// in that order, and the installation they make must hold what a vendor checks: the product's
// files in the product directory as packed, each in the install log, and desktop objects whose
// paths are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;

const char SectionHeading[] = "## Making your own product";

struct Example {
  std::vector<std::string> commands;  // the sh blocks
  std::vector<std::string> outputs;   // the text blocks
};

// The fenced blocks of the README's section, which runs to the next heading of its level.
Example ReadExample(const std::string& readme) {
  Example example;
  std::istringstream lines(readme);
  std::string line;
  bool inSection = false;
  std::vector<std::string>* block = nullptr;
  std::string text;
  while (std::getline(lines, line)) {
    if (block == nullptr && line.rfind("## ", 0) == 0) inSection = line == SectionHeading;
    if (!inSection) continue;
    if (block != nullptr) {
      if (line == "```") {
        block->push_back(text);
        block = nullptr;
      } else {
        text += line + "\n";
      }
    } else if (line == "```sh" || line == "```text") {
      block = line == "```sh" ? &example.commands : &example.outputs;
      text.clear();
    }
  }
  return example;
}

// The folders below dir with this name, or, when holding is given, with that file in them.
std::vector<fs::path> FoldersBelow(const fs::path& dir, const std::string& name, const std::string& holding = "") {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) continue;
    if ((holding.empty() && entry.path().filename() == name) ||
        (!holding.empty() && fs::exists(entry.path() / holding)))
      found.push_back(entry.path());
  }
  return found;
}

std::string Os2Name(const fs::path& relative) {
  std::string name;
  for (const auto& part : relative) name += (name.empty() ? "" : "\\") + part.string();
  return name;
}

// The settings of a setup string that name a path (KEY=C:\...).
std::vector<std::string> PathSettings(const std::string& setup) {
  std::vector<std::string> paths;
  std::istringstream settings(setup);
  std::string setting;
  while (std::getline(settings, setting, ';')) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos) continue;
    const std::string value = setting.substr(equals + 1);
    if (value.size() >= 3 && value[1] == ':' && value[2] == '\\') paths.push_back(value);
  }
  return paths;
}

TEST(ProductExample, TheReadmesCommandsBuildAndInstallTheProduct) {
  const auto readme = e2e::ReadFile(fs::path(GWQ_SOURCE_DIR) / "tools" / "mksfx" / "README.md");
  ASSERT_TRUE(readme.has_value());
  const Example example = ReadExample(*readme);
  ASSERT_FALSE(example.commands.empty()) << "no sh block below \"" << SectionHeading << "\"";
  ASSERT_FALSE(example.outputs.empty()) << "no text block below \"" << SectionHeading << "\"";

  e2e::TempDir dir;
  // The tools on PATH are this build's, whose stub carries the sanitizers when the tests are a
  // Debug build; a vendor following the README packs a Release stub, which needs no option.
  std::string script =
      "set -eu\n"
      "mksfx() { if [ \"${1:-}\" = build ]; then command mksfx \"$@\" --allow-debug-stub;"
      " else command mksfx \"$@\"; fi; }\n";
  for (const std::string& commands : example.commands) script += commands;
  const char* path = std::getenv("PATH");
  const auto run = e2e::RunProcess({"/bin/bash", "-c", script},
                                   {{"PATH", e2e::BinDir().string() + ":" + (path != nullptr ? path : "")}}, 300, "",
                                   {}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "stderr:\n" << run.err;
  EXPECT_EQ(run.err.find("mksfx:"), std::string::npos) << "the example builds without a warning:\n" << run.err;
  std::size_t from = 0;
  for (const std::string& shown : example.outputs) {
    const std::size_t at = run.out.find(shown, from);
    EXPECT_NE(at, std::string::npos) << "the README shows\n"
                                     << shown << "after what it showed before; the commands printed\n"
                                     << run.out;
    if (at != std::string::npos) from = at + shown.size();
  }

  const auto systems = FoldersBelow(dir.path(), "", "system.ini");
  const auto productDirs = FoldersBelow(dir.path(), "USERDIR");
  ASSERT_EQ(systems.size(), 1u);
  ASSERT_EQ(productDirs.size(), 1u);
  const fs::path& system = systems[0];
  const auto log = e2e::install::LogLines(system);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "<End>");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(productDirs[0])) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string installed = "C:\\GWQ\\" + Os2Name(fs::relative(entry.path(), productDirs[0]));
    EXPECT_EQ(e2e::ReadDriveFile(system, installed), e2e::ReadFile(entry.path())) << installed;
    EXPECT_NE(std::find(log.begin(), log.end(), "<FileInst>," + installed), log.end()) << installed;
  }
  EXPECT_GT(files, 0);

  const auto objects = e2e::install::DesktopObjects(system);
  ASSERT_FALSE(objects.empty());
  int paths = 0;
  for (const auto& object : objects) {
    for (const std::string& named : PathSettings(object[4])) {
      ++paths;
      EXPECT_TRUE(e2e::DriveFileExists(system, named)) << object[3] << " names " << named;
    }
  }
  EXPECT_GT(paths, 0);
  const auto trace = e2e::ReadDriveFile(system, "C:\\GWQ\\disk\\SETUP.LOG");
  ASSERT_TRUE(trace.has_value()) << "the setup command left no trace";
  EXPECT_NE(trace->find("gwq"), std::string::npos) << *trace;
}

}  // namespace
