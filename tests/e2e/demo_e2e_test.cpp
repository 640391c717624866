// The demo product, laid out by demo/make_product.py and packed from demo/gleamwright.ini as a
// vendor would, installed with demo/express.answers the way the README's demo does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;

// Each preparing step is asserted before the next, since packing needs the laid-out package and
// the installation needs both the installer and a created system.
TEST(DemoProduct, ExpressInstallationOfTheDemoPackage) {
  e2e::TempDir dir;
  const fs::path source = GWQ_SOURCE_DIR;
  // The script gets 120 seconds in place of RunProcess's default of 60.
  const auto laidOut = e2e::RunProcess(
      {"/usr/bin/python3", (source / "demo" / "make_product.py").string(), (dir / "package").string()}, {}, 120);
  ASSERT_EQ(laidOut.exitCode, 0) << laidOut.err;
  const fs::path installer = dir / "INSTALL.EXE";
  // The description is the copy inside the laid-out package, so packing works on what the script
  // produced.
  const auto built = e2e::BuildInstaller(dir / "package" / "gleamwright.ini", installer);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  ASSERT_TRUE(e2e::CreateSystem(dir / "system"));
  const auto answers = e2e::ReadFile(source / "demo" / "express.answers");
  ASSERT_TRUE(answers.has_value());
  const fs::path system = dir / "system";

  const auto run = e2e::install::Install(installer, system, *answers);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  EXPECT_EQ(e2e::install::WriteTime(system, "C:\\GWQ\\qvoption.exe"), e2e::install::LocalTime(2026, 3, 14, 12, 30, 0));
  const auto config = e2e::install::TextLines(system, "C:\\CONFIG.SYS");
  // A count of exactly 1 fails for a missing line as well as for a doubled one.
  EXPECT_EQ(std::count(config.begin(), config.end(), "DEVICE=C:\\OS2\\GWQHELP.SYS"), 1);

  std::vector<std::pair<std::string, std::string>> objects;  // object ID, class
  // Fields 2 and 0 are swapped into ID and class here; the vector comparison below then also fixes
  // the order of the objects.
  for (const auto& o : e2e::install::DesktopObjects(system)) objects.emplace_back(o[2], o[0]);
  EXPECT_EQ(objects, (std::vector<std::pair<std::string, std::string>>{{"<GWQ_FOLDER>", "WPFolder"},
                                                                       {"<GWQ_OPTIONS>", "WPProgram"},
                                                                       {"<GWQ_SETUP>", "WPProgram"},
                                                                       {"<GWQ_README>", "WPShadow"},
                                                                       {"<GWQ_WEB>", "WPUrl"}}));

  const auto trace = e2e::ReadDriveFile(system, "C:\\GWQ\\disk\\ACTIVATE.LOG");
  ASSERT_TRUE(trace.has_value());
  // Only the first line is compared. In a trace without a line break the search gives npos and the
  // whole text is taken.
  EXPECT_EQ(trace->substr(0, trace->find_first_of("\r\n")), "Gleamwright setup ran for: gwq");
  const auto log = e2e::install::LogLines(system);
  // front() and back() are undefined on an empty vector, so the test has to stop here.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "[Korvath Gleamwright]");
  EXPECT_EQ(log.back(), "<End>");
}

}  // namespace
