// mksfx build on products the installer would install wrongly: one small product per warning,
// each also refused under --strict; and the package description's errors, every one with its
// line, in the order of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = e2e::fs;
using e2e::ArchiveEntry;

// A product as a test describes it: CleanProduct makes a faultless one, a warning case changes it,
// and Build writes it out as archives or a folder, with a package.ini, for mksfx to read. The
// place in packages has a meaning: the findings expect the support files in package 0 and the
// files to be installed in package 1.
struct Product {
  e2e::HeaderFields header;
  std::vector<std::vector<ArchiveEntry>> packages;  // package 0, 1, ...
  // Reaches package 0 alone; Build writes the other packages as not solid.
  bool solidSupport = false;
  bool productFromFolder = false;  // package 1 packed from a folder (dir =) instead of an archive
};

// The names carry no folder because the findings ask for these files at the top of package 0. The
// warning cases drop, move or double them.
std::vector<ArchiveEntry> SupportFiles() {
  return {{"driver.tab", "0 1234:1111 GWQBOCHS.DLL ; Emulated VGA\r\n"},
          {"license.txt", "You may install it."},
          {"readme.txt", "About the product."}};
}

// A product without a fault. Its header names installed files in the ways that must not warn:
// in other capitals than stored, a folder that holds files, a quoted path with a blank.
Product CleanProduct() {
  // %USERPATH% in a header field stands for USERDIR in package 1, so each path named below needs a
  // match among that package's entries.
  Product p;
  // BIN\tool.exe is stored as USERDIR\bin\tool.exe, so a comparison that minded case would warn
  // here. STARTUPDIR names the folder USERDIR\bin itself.
  p.header.programs = "Tool,%USERPATH%\\BIN\\tool.exe,,<WP_DESKTOP>,<T_TOOL>,STARTUPDIR=%USERPATH%\\bin;";
  p.header.shadows = "Read Me,%USERPATH%\\readme.txt,<WP_DESKTOP>,<T_README>";
  // The quotes keep the blank inside the path: cut at the blank it would read %USERPATH%\my, which
  // package 1 does not hold.
  p.header.lines = "RUN=\"%USERPATH%\\my tools\\run.exe\" /q";
  p.header.set = "T_HOME,%USERPATH%,1";
  // USERDIR\my tools has no directory entry of its own, just a file below it. The entry USERDIR
  // answers the bare %USERPATH% in the field set.
  p.packages = {SupportFiles(),
                {{"USERDIR", "", true},
                 {"USERDIR\\bin", "", true},
                 {"USERDIR\\bin\\tool.exe", "MZ"},
                 {"USERDIR\\my tools\\run.exe", "MZ"},
                 {"USERDIR\\readme.txt", "Read me."}}};
  return p;
}

// Compares the whole stored name, case included. A name that is not there removes nothing and
// gives no sign, so a case must spell it as SupportFiles does.
void Drop(std::vector<ArchiveEntry>& entries, const std::string& name) {
  std::erase_if(entries, [&](const ArchiveEntry& e) { return e.name == name; });
}

// The change is made to a fresh CleanProduct, so a case states just its own fault. The finding
// serves both runs; under --strict the prefix in front of it turns from warning to error.
struct WarningCase {
  const char* name;
  std::function<void(Product&)> change;
  // Must run to the end of the message, since the test puts a line end after it.
  std::string finding;  // the text after "mksfx: warning: " or "mksfx: error: "
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter; without
// it a failure would show the struct's raw bytes.
void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

class MksfxProductTest : public ::testing::Test {
 protected:
  // Writes the product into dir_ and runs mksfx on it. A second call in the same test writes the
  // input files again under the same names, so the two outputs need different names to stay apart.
  e2e::ProcessResult Build(const Product& product, const std::string& output, bool strict) {
    std::vector<e2e::PackageFixture> fixtures;
    for (std::size_t i = 0; i < product.packages.size(); ++i) {
      // The findings quote these names, as in "package 0 (Support)". A third package, at index 2,
      // is called Extra2.
      const std::string name = i == 0 ? "Support" : i == 1 ? "Product" : "Extra" + std::to_string(i);
      const bool solid = i == 0 && product.solidSupport;
      if (i == 1 && product.productFromFolder) {
        for (const ArchiveEntry& e : product.packages[i]) {
          std::string host = e.name;
          // Archive names separate folders with a backslash, which a POSIX host takes for part of
          // a file name: bin\tool.exe has to become bin/tool.exe.
          std::replace(host.begin(), host.end(), '\\', '/');
          // Entries are taken in their order, so a folder listed ahead of its files is there when
          // they are written.
          if (e.directory) fs::create_directories(dir_ / "folder" / host);
          else e2e::WriteFile(dir_ / "folder" / host, e.data);
        }
        fixtures.push_back({name, {}, dir_ / "folder", false});
        continue;
      }
      const fs::path archive = dir_ / (name + ".ace");
      e2e::WriteFile(archive, e2e::StoredArchive(product.packages[i], solid));
      fixtures.push_back({name, archive, {}, solid});
    }
    e2e::WriteFile(dir_ / "package.ini", e2e::PackageIni(product.header, fixtures));
    std::vector<std::string> extra;
    if (strict) extra.push_back("--strict");
    return e2e::BuildInstaller(dir_ / "package.ini", dir_ / output, extra);
  }

  // GoogleTest makes a new fixture object for each test, so each has its own TempDir, while the
  // two builds of one warning test share theirs.
  e2e::TempDir dir_;
};

// Built with --strict, so a false finding would cost the exit code and the installer as well as
// the silence. The warning cases rest on this result, since they start from the same product.
TEST_F(MksfxProductTest, ACleanProductBuildsWithoutAWord) {
  const e2e::ProcessResult build = Build(CleanProduct(), "INSTALL.EXE", true);
  EXPECT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "INSTALL.EXE"));
}

class MksfxWarningTest : public MksfxProductTest, public ::testing::WithParamInterface<WarningCase> {};

// Builds one faulty product twice: the plain run must warn and still write the installer, the
// strict run must report the same finding as an error and write nothing.
TEST_P(MksfxWarningTest, WarnsAndUnderStrictRefuses) {
  const WarningCase& c = GetParam();
  Product product = CleanProduct();
  c.change(product);

  const e2e::ProcessResult warned = Build(product, "WARNED.EXE", false);
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  // Searched for within the output, so a case may draw further warnings. The line end closes the
  // text: the short USERDIR finding would not match the one that goes on with a remark about
  // capitals.
  EXPECT_NE(warned.err.find("mksfx: warning: " + c.finding + "\n"), std::string::npos) << warned.err;
  EXPECT_TRUE(fs::exists(dir_ / "WARNED.EXE"));

  // The output gets a new name because WARNED.EXE already lies in dir_ and would hide whether this
  // run wrote anything.
  const e2e::ProcessResult refused = Build(product, "REFUSED.EXE", true);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("mksfx: error: " + c.finding + "\n"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("mksfx: --strict: nothing built\n"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("warning"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "REFUSED.EXE"));
  // Looks for the name anywhere in a file name, so a work file called REFUSED.EXE.tmp would fail
  // the test too.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find("REFUSED"), std::string::npos) << entry.path();
}

// The lambda at the end turns each case's name into part of the test's name, so the names must be
// unique and hold no blanks or dashes.
INSTANTIATE_TEST_SUITE_P(
    Product, MksfxWarningTest,
    ::testing::Values(
        WarningCase{"OnlyOnePackage", [](Product& p) { p.packages.pop_back(); },
                    "only 1 package: the installer takes driver.tab, license.txt and readme.txt out of package 0 "
                    "and installs package 1, so a product needs two packages"},
        WarningCase{"NoDriverTable", [](Product& p) { Drop(p.packages[0], "driver.tab"); },
                    "package 0 (Support) lacks driver.tab (at the top of the package): the welcome page checks the "
                    "display adapter against it"},
        WarningCase{"NoLicence", [](Product& p) { Drop(p.packages[0], "license.txt"); },
                    "package 0 (Support) lacks license.txt (at the top of the package): the licence page shows it"},
        WarningCase{"NoReadme", [](Product& p) { Drop(p.packages[0], "readme.txt"); },
                    "package 0 (Support) lacks readme.txt (at the top of the package): the description button "
                    "shows it"},
        WarningCase{"LicenceInAFolder",
                    [](Product& p) {
                      // The file is still in the package, but below docs, and the finding is the
                      // same as for NoLicence: a copy in a folder does not count.
                      Drop(p.packages[0], "license.txt");
                      p.packages[0].push_back({"docs\\license.txt", "You may."});
                    },
                    "package 0 (Support) lacks license.txt (at the top of the package): the licence page shows it"},
        WarningCase{"SolidSupport", [](Product& p) { p.solidSupport = true; },
                    "package 0 (Support) is solid: the wizard takes its files out one at a time, passing over the "
                    "others undecoded, and every file after the first then fails its check (solid = no)"},
        WarningCase{"NoUserdirInTheFolder",
                    [](Product& p) {
                      // The clean header names paths below %USERPATH%, which a package without
                      // USERDIR cannot match; an empty header keeps findings about fields out of
                      // this case.
                      p.header = {};
                      p.packages[1] = {{"bin", "", true}, {"bin\\tool.exe", "MZ"}};
                      // Has Build write a real folder tree, so the check is also seen to work on
                      // files that mksfx packs itself.
                      p.productFromFolder = true;
                    },
                    "package 1 (Product) has no USERDIR entry: nothing lands in the product directory (%USERPATH%, "
                    "C:\\GWQ by default); its names are taken below the installation root instead"},
        WarningCase{"UserdirNotInCapitals",
                    [](Product& p) {
                      p.header = {};
                      // There is no directory entry here; the folder shows just as the start of a
                      // file's name, and the finding quotes that name in its closing remark.
                      p.packages[1] = {{"UserDir\\tool.exe", "MZ"}};
                    },
                    "package 1 (Product) has no USERDIR entry: nothing lands in the product directory (%USERPATH%, "
                    "C:\\GWQ by default); its names are taken below the installation root instead (USERDIR counts "
                    "only in capitals and followed by \\ or nothing, not as in UserDir\\tool.exe)"},
        WarningCase{"ShadowOfAFileNotInstalled",
                    [](Product& p) { p.header.shadows = "Guide,%USERPATH%\\guide.inf,<WP_DESKTOP>,<T_GUIDE>"; },
                    "field 'shadows' names %USERPATH%\\guide.inf, but no package installs USERDIR\\guide.inf (only "
                    "package 1 is installed)"},
        WarningCase{"ConfigLineOfADriverNotInstalled",
                    [](Product& p) { p.header.lines = "DEVICE=%USERPATH%\\drv\\t.sys /Q"; },
                    "field 'lines' names %USERPATH%\\drv\\t.sys, but no package installs USERDIR\\drv\\t.sys (only "
                    "package 1 is installed)"},
        WarningCase{"ListAdditionOfAFolderNotInstalled", [](Product& p) { p.header.lists = "LIBPATH,%USERPATH%\\dll"; },
                    "field 'lists' names %USERPATH%\\dll, but no package installs USERDIR\\dll (only package 1 is "
                    "installed)"},
        WarningCase{"ProgramOnlyInPackageTwo",
                    [](Product& p) {
                      // The file does exist under the right name, but in package 2, which is not
                      // installed, so the field that names it still draws the finding.
                      p.packages.push_back({{"USERDIR\\extra.exe", "MZ"}});
                      p.header.objects = "Extra,WPProgram,<WP_DESKTOP>,<T_X>,EXENAME=%USERPATH%\\extra.exe;";
                    },
                    "field 'objects' names %USERPATH%\\extra.exe, but no package installs USERDIR\\extra.exe (only "
                    "package 1 is installed)"},
        WarningCase{"NamesThatDifferOnlyInCase",
                    [](Product& p) {
                      // CleanProduct already holds USERDIR\readme.txt; the finding names the two
                      // in their stored order.
                      p.packages[1].push_back({"USERDIR\\README.TXT", "READ ME."});
                    },
                    "package 1 (Product) holds USERDIR\\readme.txt and USERDIR\\README.TXT, which differ only in "
                    "case: an OS/2 drive keeps one of them"},
        WarningCase{"SupportNamesThatDifferOnlyInCase",
                    [](Product& p) {
                      p.packages[0].push_back({"License.TXT", "Other terms."});
                    },
                    "package 0 (Support) holds license.txt and License.TXT, which differ only in case: an OS/2 "
                    "drive keeps one of them"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every error of the description, each with its line, in the order of the file; missing keys at
// the line of their section.
TEST_F(MksfxProductTest, DescriptionErrorsComeWithTheirLinesInFileOrder) {
  e2e::WriteFile(dir_ / "a.ace", e2e::StoredArchive(SupportFiles()));
  const std::string ini =
      "; a description with one mistake after another\n"  // 1
      "[header]\n"                                        // 2
      "title = Tinter\n"                                  // 3
      "caption = Tinter-Setup\n"                          // 4
      "root = C:\\\n"                                     // 5
      "folders = T,,<WP_DESKTOP>\n"                       // 6
      "colour = blue\n"                                   // 7
      "title = Tinter again\n"                            // 8
      "picture_width = wide\n"                            // 9
      "\n"                                                // 10
      "[package Support]\n"                               // 11
      "archive = a.ace\n"                                 // 12
      "solid = perhaps\n"                                 // 13
      "[packages]\n"                                      // 14
      "dir = ignored\n"                                   // 15
      "[package Product]\n"                               // 16
      "solid = yes\n"                                     // 17
      "just some words\n";                                // 18
  e2e::WriteFile(dir_ / "PACKAGE.ini", ini);
  const e2e::ProcessResult build = e2e::BuildInstaller(dir_ / "PACKAGE.ini", dir_ / "INSTALL.EXE");
  EXPECT_EQ(build.exitCode, 1);
  const std::string file = (dir_ / "PACKAGE.ini").string();
  const std::vector<std::string> expected = {
      file + ":2: [header] is missing the key 'version'",
      file + ":4: field 'caption' contains '-', which the header format cannot carry",
      file + ":6: field 'folders' has 3 items, not a multiple of 5 (an item cannot contain ',')",
      file + ":7: unknown key 'colour' in [header]",
      file + ":8: key 'title' is given twice in [header] (first at line 3)",
      file + ":9: field 'picture_width' must be a decimal number",
      file + ":13: [package Support] solid must be yes or no",
      file + ":14: unknown section [packages]",
      file + ":16: [package Product] is missing the key 'dir' (or 'archive')",
      file + ":18: expected key = value inside a section",
  };
  std::string wanted;
  for (const std::string& line : expected) wanted += "mksfx: " + line + "\n";
  // Compares the whole output, so an extra message, a lost one or a changed order fails.
  EXPECT_EQ(build.err, wanted);
  EXPECT_FALSE(fs::exists(dir_ / "INSTALL.EXE"));
}

// With no section to point at, these messages carry the file but no line number. Both come from
// one run, so the first missing section does not end the reading.
TEST_F(MksfxProductTest, MissingSectionsAreNamed) {
  e2e::WriteFile(dir_ / "PACKAGE.ini", "; nothing but a comment\n");
  const e2e::ProcessResult build = e2e::BuildInstaller(dir_ / "PACKAGE.ini", dir_ / "INSTALL.EXE");
  EXPECT_EQ(build.exitCode, 1);
  const std::string file = (dir_ / "PACKAGE.ini").string();
  EXPECT_EQ(build.err, "mksfx: " + file + ": missing section [header]\nmksfx: " + file +
                           ": missing section [package NAME]: no package\n");
}

}  // namespace
