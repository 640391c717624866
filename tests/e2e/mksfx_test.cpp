// mksfx build / list / verify on small packages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::ArchiveEntry;
using e2e::PackageFixture;

// Opens the header text that follows the stub in an installer. The fields come after it with '-'
// between them and '~' at the end, which is why neither character can stand inside a field. The
// tests below use it to spell out the expected bytes and to build faulty installers by hand.
const std::string Magic = std::string("TARVEN") + "-HEADER";
// Stands before each archive, followed by the package's index, its number of file blocks, '-', the
// archive's size and '~'. Index and block count touch: package 0 with 1 block reads TARVEN-ACE01-,
// and package 1 with 3 blocks reads TARVEN-ACE13-.
const std::string MarkerMagic = std::string("TARVEN") + "-ACE";

// The directory entry counts as a file block, so this archive holds three blocks though it has two
// files.
std::vector<ArchiveEntry> ThreeBlocks() {
  return {{"USERDIR", "", true}, {"USERDIR\\a.txt", "alpha"}, {"USERDIR\\b.txt", "beta"}};
}

// The output is the path asked for; after a refused build no file is there.
struct Build {
  e2e::ProcessResult result;
  e2e::fs::path output;
};

class MksfxTest : public ::testing::Test {
 protected:
  // Writes the entries uncompressed, so their text can be found as it is in the finished
  // installer. The same name used twice in a test overwrites the first archive.
  e2e::fs::path Archive(const std::string& name, const std::vector<ArchiveEntry>& entries) {
    const e2e::fs::path path = dir_ / (name + ".ace");
    e2e::WriteFile(path, e2e::StoredArchive(entries));
    return path;
  }
  // Writes package.ini from the header and packages, then builds. Both file names are fixed, so a
  // test that calls this twice keeps just the last build.
  Build Run(const e2e::HeaderFields& header, const std::vector<PackageFixture>& packages,
            const std::vector<std::string>& extra = {}) {
    const e2e::fs::path ini = dir_ / "package.ini";
    e2e::WriteFile(ini, e2e::PackageIni(header, packages));
    Build build{{}, dir_ / "INSTALL.EXE"};
    // An installer left by an earlier call would otherwise pass for this build's output. Removing
    // a file that is not there is no error.
    e2e::fs::remove(build.output);
    build.result = e2e::BuildInstaller(ini, build.output, extra);
    return build;
  }
  // Writes both archives afresh on each call and returns the fixtures that point to them, so a
  // test can swap or alter one before Run.
  std::vector<PackageFixture> TwoPackages() {
    return {{"Support", Archive("support", {{"license.txt", "L"}}), {}, false},
            {"Product", Archive("product", ThreeBlocks()), {}, false}};
  }
  e2e::ProcessResult Tool(const std::string& command, const e2e::fs::path& file) {
    return e2e::RunProcess({e2e::Program("mksfx").string(), command, file.string()});
  }

  e2e::TempDir dir_;
};

TEST_F(MksfxTest, BuildsStubHeaderAndPackagesInOrder) {
  e2e::HeaderFields header;
  // Five items, the last one empty: the comma at the end is needed to reach a multiple of five.
  header.folders = "Folder,,<WP_DESKTOP>,<F>,";
  const Build build = Run(header, TwoPackages());
  ASSERT_EQ(build.result.exitCode, 0) << build.result.err;
  const auto image = e2e::ReadFile(build.output);
  const auto stub = e2e::ReadFile(e2e::Program("INSTALL"));
  ASSERT_TRUE(image && stub);
  // Must stop the test on failure, because the substr below throws when the image is shorter than
  // the stub.
  ASSERT_EQ(image->compare(0, stub->size(), *stub), 0) << "the stub comes first";
  const std::string support = e2e::StoredArchive({{"license.txt", "L"}});
  const std::string product = e2e::StoredArchive(ThreeBlocks());
  // The seven dashes after the folders enclose six empty fields; then come the picture's width and
  // height, the number of packages and their names.
  const std::string expected = Magic +
                               "Test Product-1.0-Test Installer-C:\\-Folder,,<WP_DESKTOP>,<F>,-------100-275-2-"
                               "Support-Product~" +
                               MarkerMagic + "0" + "1-" + std::to_string(support.size()) + "~" + support + MarkerMagic +
                               "1" + "3-" + std::to_string(product.size()) + "~" + product;
  EXPECT_EQ(image->substr(stub->size()), expected);
}

TEST_F(MksfxTest, ListShowsFieldsAndPackagesWithTheirFileBlocks) {
  e2e::HeaderFields header;
  // These are printf conversions. They must come out of list unchanged, which they would not if
  // the caption were ever used as a format string.
  header.caption = "%s%n%x";
  const Build build = Run(header, TwoPackages());
  ASSERT_EQ(build.result.exitCode, 0) << build.result.err;
  const e2e::ProcessResult list = Tool("list", build.output);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("caption = %s%n%x\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("root = C:\\\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("picture_height = 275\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("package 0 Support: 1 files"), std::string::npos) << list.out;
  // The directory entry is a file block too: extraction counts it in its progress.
  EXPECT_NE(list.out.find("package 1 Product: 3 files"), std::string::npos) << list.out;
  const e2e::ProcessResult verify = Tool("verify", build.output);
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
}

// Everything the format cannot carry is refused with a message naming the field.
struct RefusalCase {
  // A case spoils a valid header, its packages or the stub in one way. The message is searched for
  // as a part of the output, so it may stop before values that vary, such as an offset.
  const char* name;
  // The folder is handed over so that a case can write archives of its own, or a file named stub
  // that takes the place of the usual one.
  std::function<void(e2e::HeaderFields&, std::vector<PackageFixture>&, e2e::fs::path dir)> change;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class MksfxRefusalTest : public MksfxTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MksfxRefusalTest, RefusesNamingTheField) {
  const RefusalCase& c = GetParam();
  e2e::HeaderFields header;
  std::vector<PackageFixture> packages = TwoPackages();
  c.change(header, packages, dir_.path());
  std::vector<std::string> extra;
  // A case asks for its own stub just by leaving this file in the folder; the others build on the
  // default one.
  if (e2e::fs::exists(dir_ / "stub")) extra = {"--stub", (dir_ / "stub").string()};
  const Build build = Run(header, packages, extra);
  EXPECT_EQ(build.result.exitCode, 1);
  EXPECT_NE(build.result.err.find(c.message), std::string::npos) << build.result.err;
  EXPECT_FALSE(e2e::fs::exists(build.output));
}

// Writes count archives, p0.ace and on, and asks entries for the content of each by its index, so
// a single package can differ from the rest.
std::vector<PackageFixture> ManyPackages(const e2e::fs::path& dir, int count,
                                         std::function<std::vector<ArchiveEntry>(int)> entries) {
  std::vector<PackageFixture> packages;
  for (int i = 0; i < count; ++i) {
    const e2e::fs::path path = dir / ("p" + std::to_string(i) + ".ace");
    e2e::WriteFile(path, e2e::StoredArchive(entries(i)));
    packages.push_back({"P" + std::to_string(i), path, {}, false});
  }
  return packages;
}

// The names differ, f0, f1 and on, and each file holds one byte. Passed as it is to ManyPackages
// it gives package i exactly i files, so package 0 is empty.
std::vector<ArchiveEntry> Files(int n) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < n; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  return entries;
}

// Several cases sit just past a limit: "C:\" and 397 letters make 400 characters where 399 fit,
// and 21 packages stand against 20. In CommaInFolderItem the comma within the name splits it, so
// five intended items become six. PictureNotANumber has a capital letter O between its digits.
INSTANTIATE_TEST_SUITE_P(
    Format, MksfxRefusalTest,
    ::testing::Values(
        RefusalCase{"DashInCaption", [](auto& h, auto&, auto) { h.caption = "Gleam-wright"; },
                    "field 'caption' contains '-'"},
        RefusalCase{"TildeInTitle", [](auto& h, auto&, auto) { h.title = "Gleam~"; }, "field 'title' contains '~'"},
        RefusalCase{"DashInLines", [](auto& h, auto&, auto) { h.lines = "REM a-b"; }, "field 'lines' contains '-'"},
        RefusalCase{"CommaInFolderItem",
                    [](auto& h, auto&, auto) { h.folders = "Korvath, Gleamwright,,<WP_DESKTOP>,<F>,"; },
                    "field 'folders' has 6 items, not a multiple of 5"},
        RefusalCase{"SetWithFourItems", [](auto& h, auto&, auto) { h.set = "A,1,1,B"; },
                    "field 'set' has 4 items, not a multiple of 3"},
        RefusalCase{"PictureNotANumber", [](auto& h, auto&, auto) { h.pictureWidth = "1O0"; },
                    "field 'picture_width' must be a decimal number"},
        RefusalCase{"RootTooLong", [](auto& h, auto&, auto) { h.root = "C:\\" + std::string(397, 'r'); },
                    "field 'root' must hold 1 to 399 characters"},
        RefusalCase{"DashInPackageName", [](auto&, auto& p, auto) { p[1].name = "Pro-duct"; },
                    "package name 'Pro-duct' contains '-'"},
        RefusalCase{"TwentyOnePackages", [](auto&, auto& p, auto dir) { p = ManyPackages(dir, 21, Files); },
                    "more than 20 packages"},
        RefusalCase{"HeaderPastItsLimit", [](auto& h, auto&, auto) { h.lines = std::string(32400, 'L'); },
                    "the header text"},
        RefusalCase{"NotAnArchive",
                    [](auto&, auto& p, auto dir) {
                      e2e::WriteFile(dir / "junk.ace", "not an archive");
                      p[0].archive = dir / "junk.ace";
                    },
                    "[package Support] is not an ACE archive"},
        // The installer program with the magic text written over its first program header.
        RefusalCase{"StubHoldsTheMagic",
                    [](auto&, auto&, auto dir) {
                      std::string stub = e2e::ReadFile(e2e::Program("INSTALL")).value_or("");
                      // Replaces as many bytes as it writes, so the rest of the stub keeps its
                      // place and the magic sits at offset 64, ahead of the real header. An
                      // unreadable stub gives an empty string, on which replace throws.
                      e2e::WriteFile(dir / "stub", stub.replace(64, Magic.size(), Magic));
                    },
                    "the header magic is first found at offset 64"},
        RefusalCase{"LaterMarkerInsideAnArchive",
                    [](auto&, auto& p, auto dir) {
                      // The note is stored uncompressed in package 0, so its text TARVEN-ACE1
                      // comes before the true marker of package 1 and would be found first.
                      e2e::WriteFile(dir / "inside.ace", e2e::StoredArchive({{"note.txt", MarkerMagic + "1 here"}}));
                      p[0].archive = dir / "inside.ace";
                    },
                    "package 1 (Product): its marker is first found at offset"},
        // Package 1 with 11 file blocks: "...ACE1" + "11-..." holds the marker of package 11.
        RefusalCase{
            "CountTextHoldsALaterMarker",
            [](auto&, auto& p, auto dir) { p = ManyPackages(dir, 12, [](int i) { return Files(i == 1 ? 11 : 1); }); },
            "package 11 (P11): its marker is first found at offset"}),
    [](const auto& info) { return std::string(info.param.name); });

// verify reads a file made elsewhere the way the installer would.
TEST_F(MksfxTest, VerifyReportsWhatTheInstallerWouldFindWrongly) {
  // The note plants a marker for package 1 inside the archive of package 0, as a build would
  // refuse to do; the file is therefore put together by hand.
  const std::string inside = e2e::StoredArchive({{"note.txt", "see " + MarkerMagic + "1~"}});
  const std::string product = e2e::StoredArchive(ThreeBlocks());
  const std::string header = Magic + "t-v-c-C:\\--------100-275-2-A-B~";
  // The 4000 letters take the place of a stub. Package 1 announces 5 blocks where ThreeBlocks
  // holds 3, which gives verify a second thing to report.
  const std::string image = std::string(4000, 's') + header + MarkerMagic + "0" + "1-" + std::to_string(inside.size()) +
                            "~" + inside + MarkerMagic + "1" + "5-" + std::to_string(product.size()) + "~" + product;
  e2e::WriteFile(dir_ / "hand.exe", image);
  const e2e::ProcessResult verify = Tool("verify", dir_ / "hand.exe");
  EXPECT_EQ(verify.exitCode, 1);
  // The last occurrence is the true marker, since the product's archive contains none; the first,
  // found below, is the one in the note.
  const std::size_t marker1 = image.rfind(MarkerMagic + "1");
  EXPECT_NE(verify.out.find("package 1 (B): its marker is first found at offset " +
                            std::to_string(image.find(MarkerMagic + "1")) + ", before its place at " +
                            std::to_string(marker1)),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find("package 1 (B): the marker announces 5 files, the archive holds 3 "
                            "file blocks"),
            std::string::npos)
      << verify.out;
  // Package 0 is sound in itself, although its content causes the trouble, so the report must not
  // name it.
  EXPECT_EQ(verify.out.find("package 0"), std::string::npos) << verify.out;
}

// An archive size in the count text that the file cannot hold is refused, also one so large
// that offset plus size wraps around.
TEST_F(MksfxTest, ListRefusesAnArchiveSizeBeyondTheFile) {
  // The picture fields are empty here too, which makes nine empty fields between the root and the
  // package count of 1.
  const std::string header = Magic + "t-v-c-C:\\----------1-A~";
  const std::string archive = "xyz";
  // The archive has 3 bytes, so 4 is one too many. With a 20-digit size it starts at offset 770 of
  // a 773-byte file: adding 18446744073709551000 in 64 bits wraps to 154, and adding
  // 18446744073709551615 gives 769. Both sums lie within the file, so a check on the sum alone
  // would let them pass.
  for (const char* size : {"4", "18446744073709551000", "18446744073709551615"}) {
    SCOPED_TRACE(size);
    const std::string image = std::string(700, 's') + header + MarkerMagic + "0" + "1-" + size + "~" + archive;
    e2e::WriteFile(dir_ / "hand.exe", image);
    const e2e::ProcessResult list = Tool("list", dir_ / "hand.exe");
    EXPECT_EQ(list.exitCode, 1) << list.out;
    EXPECT_NE(list.err.find("package 0: the archive runs past the end of the file"), std::string::npos) << list.err;
  }
}

// A product tree of many files of varied sizes: text that compresses, noise that is stored,
// copies of earlier files, empty ones, nested folders.
void WriteVariedTree(const e2e::fs::path& root) {
  // The fixed seed gives the same tree in every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  // The arithmetic wraps at 32 bits. The callers shift the low bits away because in a generator of
  // this kind they repeat after short periods.
  auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
  const char* words[] = {"Gleamwright ", "driver ", "VANTROS ", "display ", "the ", "\r\n"};
  std::string previous;
  for (int i = 0; i < 90; ++i) {
    const e2e::fs::path dir = root / ("d" + std::to_string(i % 7)) / ("e" + std::to_string(i % 3));
    e2e::fs::create_directories(dir);
    // Every ninth file is empty, and this test comes first: file 81 would otherwise be one of the
    // large ones, which can reach 399999 bytes against 39999 for the rest.
    const std::size_t size = (i % 9 == 0) ? 0 : (next() >> 8) % (i % 10 == 1 ? 400000 : 40000);
    std::string bytes;
    if (i % 5 == 2) {
      while (bytes.size() < size) bytes += static_cast<char>(next() >> 24);
    } else if (i % 11 == 4) {
      // A copy ignores the size drawn for it, so file 81 has content although its size is 0. File
      // 37 fits both rules and becomes noise, as that branch comes first.
      bytes = previous;
    } else {
      while (bytes.size() < size) bytes += words[(next() >> 16) % 6];
    }
    bytes.resize(std::min(bytes.size(), size == 0 && i % 11 != 4 ? 0 : bytes.size()));
    e2e::WriteFile(dir / ("f" + std::to_string(i) + ".dat"), bytes);
    // Empty files are passed over, so a copy repeats the last file that had content.
    if (!bytes.empty()) previous = bytes;
  }
}

TEST_F(MksfxTest, OneEncoderOrManyBuildTheSameInstaller) {
  WriteVariedTree(dir_ / "tree");
  const e2e::fs::path ini = dir_ / "package.ini";
  // The same tree goes in twice, once not solid and once solid, so both ways of packing are
  // compared across the job counts.
  e2e::WriteFile(ini, e2e::PackageIni({}, {{"Support", {}, dir_ / "tree", false}, {"Product", {}, dir_ / "tree", true}}));
  // The archives' creation time fixed: two builds then compare byte for byte.
  const std::map<std::string, std::string> env = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  std::vector<std::string> images;
  for (const char* jobs : {"1", "4"}) {
    const e2e::fs::path output = dir_ / (std::string("INSTALL") + jobs + ".EXE");
    // Calls mksfx directly to set the environment and --jobs. The last option is needed when the
    // stub was built with the sanitizers, which build refuses otherwise.
    const e2e::ProcessResult build = e2e::RunProcess(
        {e2e::Program("mksfx").string(), "build", ini.string(), "-o", output.string(), "--jobs", jobs, e2e::AllowDebugStub},
        env, 240);
    ASSERT_EQ(build.exitCode, 0) << build.err;
    const e2e::ProcessResult verify = Tool("verify", output);
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    images.push_back(e2e::ReadFile(output).value_or(""));
  }
  // An unreadable output turns into an empty string above, and two of those would compare equal;
  // the least size rules that out.
  EXPECT_GT(images[0].size(), 1000000u);
  // Compared inside EXPECT_TRUE, so a failure prints the two sizes and not megabytes of binary.
  EXPECT_TRUE(images[0] == images[1]) << images[0].size() << " bytes against " << images[1].size();
  // Nothing of the packing is left beside the output.
  for (const auto& entry : e2e::fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
}

// Also shows that the stub does not hold the magic itself, which a build depends on, as the header
// is found by the first occurrence.
TEST_F(MksfxTest, VerifyFindsNoHeaderInTheBareStub) {
  const e2e::ProcessResult verify = Tool("verify", e2e::Program("INSTALL"));
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("no header magic in the file"), std::string::npos) << verify.err;
}

// A file whose bytes no longer match its check value, in an archive that is solid and in one
// that is not: verify decodes both.
TEST_F(MksfxTest, VerifyDecodesEveryFileAndReportsOneThatFailsItsCheck) {
  for (const bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    const e2e::fs::path product = dir_ / "changed.ace";
    e2e::WriteFile(product, e2e::StoredArchive({{"USERDIR\\a.txt", "alpha"}, {"USERDIR\\b.txt", "bravo"}}, solid));
    const Build build = Run({}, {TwoPackages()[0], {"Product", product, {}, solid}});
    ASSERT_EQ(build.result.exitCode, 0) << build.result.err;
    // Verified once before the change, so the later failure can come from the changed byte alone.
    EXPECT_EQ(Tool("verify", build.output).exitCode, 0);
    std::string image = e2e::ReadFile(build.output).value_or("");
    // Searched from the end because Product is the last package; an equal word in the stub or in
    // Support would not be hit.
    const std::size_t at = image.rfind("bravo");
    ASSERT_NE(at, std::string::npos);
    // One letter changes and the length stays, so markers, sizes and block counts still agree and
    // the check value alone is wrong.
    image[at] = 'B';
    e2e::WriteFile(build.output, image);
    const e2e::ProcessResult verify = Tool("verify", build.output);
    EXPECT_EQ(verify.exitCode, 1);
    // Exactly one file: a.txt still passes, in the solid archive as well.
    EXPECT_NE(verify.out.find("package 1 (Product): 1 files fail their check value"), std::string::npos) << verify.out;
  }
}

}  // namespace
