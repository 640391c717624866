// The tools as processes when writing fails: a file-size limit (as `ulimit -f` sets it) during
// `mksfx build` and `acepack x`, entries acepack refuses, names with control characters. Nothing
// partial is left behind, a good file already there is kept, and the message names the cause.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = e2e::fs;
using e2e::ArchiveEntry;

// Every entry below dir, by its path relative to dir, with the size of each file.
std::set<std::pair<std::string, std::uintmax_t>> Listing(const fs::path& dir) {
  std::set<std::pair<std::string, std::uintmax_t>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::uintmax_t size = entry.is_regular_file() ? entry.file_size() : 0;
    entries.emplace(fs::relative(entry.path(), dir).string(), size);
  }
  return entries;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

fs::perms Permissions(const fs::path& path) { return fs::status(path).permissions(); }

// ---- mksfx build ----------------------------------------------------------------------------

struct LimitCase {
  const char* name;
  long long limit;    // bytes; -1: the whole image less one byte
  bool ignoreSignal;  // SIGXFSZ ignored by the test, or left to the tool
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class MksfxUnderALimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override {
    // A product mksfx has nothing to warn about: the limit holds for the captured standard error
    // too, and the write's message has to fit.
    const fs::path support = dir_ / "support.ace";
    ASSERT_TRUE(
        e2e::WriteFile(support, e2e::StoredArchive({{"driver.tab", ""}, {"license.txt", ""}, {"readme.txt", ""}})));
    const fs::path archive = dir_ / "product.ace";
    ASSERT_TRUE(e2e::WriteFile(archive, e2e::StoredArchive({{"USERDIR\\a.txt", RandomBytes(20000, 1)}})));
    ASSERT_TRUE(
        e2e::WriteFile(ini_, e2e::PackageIni({}, {{"Support", support, {}, false}, {"Product", archive, {}, false}})));
    // A good installer of another description stands at the output name.
    const fs::path other = dir_ / "other.ini";
    ASSERT_TRUE(
        e2e::WriteFile(other, e2e::PackageIni({}, {{"Support", support, {}, false}, {"Other", archive, {}, false}})));
    const e2e::ProcessResult good = e2e::BuildInstaller(other, output_);
    ASSERT_EQ(good.exitCode, 0) << good.err;
    good_ = e2e::ReadFile(output_).value_or("");
    ASSERT_FALSE(good_.empty());
  }

  e2e::ProcessResult Build(const e2e::ProcessLimits& limits) {
    return e2e::RunProcess(
        {e2e::Program("mksfx").string(), "build", ini_.string(), "-o", output_.string(), e2e::AllowDebugStub}, {}, 60,
        "", limits);
  }

  e2e::TempDir dir_;
  fs::path ini_ = dir_ / "product.ini";
  fs::path output_ = dir_ / "INSTALL.EXE";
  std::string good_;
};

TEST_P(MksfxUnderALimit, FailsWithTheCauseAndKeepsTheInstallerThatWasThere) {
  const LimitCase& c = GetParam();
  const auto before = Listing(dir_.path());
  const long long limit = c.limit >= 0 ? c.limit : static_cast<long long>(good_.size()) - 1;
  ASSERT_LT(limit, static_cast<long long>(good_.size()));

  const e2e::ProcessResult r = Build({limit, c.ignoreSignal});

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write " + output_.string() + ": File too large"), std::string::npos) << r.err;
  // (Compared as a whole, not printed: the image holds the whole installer program.)
  EXPECT_TRUE(e2e::ReadFile(output_) == good_) << "the installer at the output name has changed";
  EXPECT_EQ(Permissions(output_) & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(Listing(dir_.path()), before);  // no temporary file is left
}

INSTANTIATE_TEST_SUITE_P(Limits, MksfxUnderALimit,
                         // The limit holds for the captured standard error too: it takes the message.
                         ::testing::Values(LimitCase{"less_than_the_stub", 512, true},
                                           LimitCase{"one_block", 4096, true},
                                           LimitCase{"all_but_the_last_byte", -1, true},
                                           LimitCase{"the_signal_left_to_the_tool", 4096, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MksfxUnderALimit, ABuildThatSucceedsReplacesTheInstallerWithAnExecutableOne) {
  fs::permissions(output_, static_cast<fs::perms>(0600));
  const auto before = Listing(dir_.path());

  const e2e::ProcessResult r = Build({});

  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto built = e2e::ReadFile(output_);
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE(*built == good_);
  EXPECT_NE(built->find("Product"), std::string::npos);
  EXPECT_EQ(Permissions(output_) & fs::perms::all, static_cast<fs::perms>(0755));
  auto after = Listing(dir_.path());
  EXPECT_EQ(after.size(), before.size());  // the output replaced, nothing beside it
  EXPECT_EQ(e2e::RunProcess({e2e::Program("mksfx").string(), "verify", output_.string()}).exitCode, 0);
}

// ---- acepack x ----------------------------------------------------------------------------

class AcepackExtract : public ::testing::Test {
 protected:
  e2e::ProcessResult Extract(const std::vector<ArchiveEntry>& entries, const e2e::ProcessLimits& limits = {},
                             bool solid = false) {
    const fs::path archive = dir_ / "archive.ace";
    EXPECT_TRUE(e2e::WriteFile(archive, e2e::StoredArchive(entries, solid)));
    return e2e::RunProcess({e2e::Program("acepack").string(), "x", archive.string(), out_.string()}, {}, 60, "",
                           limits);
  }

  e2e::TempDir dir_;
  fs::path out_ = dir_ / "out";
};

// An entry the decoder refuses gets no file; what came before it is extracted, the walk ends.
struct RefusedCase {
  const char* name;
  ArchiveEntry entry;
  std::string message;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class AcepackRefuses : public AcepackExtract, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AcepackRefuses, AnEntryItCannotDecodeAndCreatesNoFileForIt) {
  const RefusedCase& c = GetParam();
  const e2e::ProcessResult r = Extract({{"first.txt", "first"}, c.entry, {"third.txt", "third"}});

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(out_ / "first.txt"), "first");
  EXPECT_EQ(Listing(out_), (std::set<std::pair<std::string, std::uintmax_t>>{{"first.txt", 5}}));
}

ArchiveEntry Refused(uint16_t flags, uint8_t method, uint16_t parameter) {
  ArchiveEntry entry{"second.bin", "second"};
  entry.extraFlags = flags;
  entry.method = method;
  entry.methodParameter = parameter;
  return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AcepackRefuses,
    ::testing::Values(RefusedCase{"encrypted", Refused(0x4000, 0, 0x000A), "Found passworded file"},
                      RefusedCase{"unknown_method", Refused(0, 2, 0x000A), "unknown method"},
                      // exponent 21: a dictionary of 2 MiB, more than the decoder allocates
                      RefusedCase{"dictionary_too_large", Refused(0, 1, 0x000B), "dictionary of archive too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that meets a file-size limit is removed again, and the message says why.
struct FileLimitCase {
  const char* name;
  bool solid;
  bool ignoreSignal;
};
void PrintTo(const FileLimitCase& c, std::ostream* out) { *out << c.name; }

class AcepackUnderALimit : public AcepackExtract, public ::testing::WithParamInterface<FileLimitCase> {};

TEST_P(AcepackUnderALimit, RemovesTheFileItCouldNotWriteWholeAndNamesTheCause) {
  const FileLimitCase& c = GetParam();
  const std::string small = RandomBytes(3000, 2), big = RandomBytes(100000, 3);
  const e2e::ProcessResult r =
      Extract({{"dir", "", true}, {"dir\\small.bin", small}, {"dir\\big.bin", big}, {"after.txt", "after"}},
              {50000, c.ignoreSignal}, c.solid);

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("write error on dir\\big.bin: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(out_ / "dir" / "small.bin"), small);
  EXPECT_EQ(Listing(out_), (std::set<std::pair<std::string, std::uintmax_t>>{{"dir", 0}, {"dir/small.bin", 3000}}));
}

INSTANTIATE_TEST_SUITE_P(Limits, AcepackUnderALimit,
                         ::testing::Values(FileLimitCase{"per_file", false, true}, FileLimitCase{"solid", true, true},
                                           FileLimitCase{"the_signal_left_to_the_tool", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names the emulated OS/2 system refuses are refused by acepack too, each with its own message
// (control characters shown escaped); the other entries are extracted.
TEST_F(AcepackExtract, RefusesNamesWithCharactersOS2DoesNotAllow) {
  const e2e::ProcessResult r = Extract({{"ok.txt", "ok"},
                                        {"bad\x01name.txt", "one"},
                                        {"dir\\tab\tname", "two"},
                                        {std::string("nul\0name", 8), "three"},
                                        {"esc\x1b[2Jname", "four"},
                                        {"pipe|name", "five"},
                                        {"last.txt", "last"}});

  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const char* shown : {"bad\\x01name.txt", "dir\\tab\\x09name", "esc\\x1B[2Jname", "pipe|name"}) {
    EXPECT_NE(r.err.find(std::string("refused entry \"") + shown + "\": a character OS/2 does not allow in a name"),
              std::string::npos)
        << shown << "\n"
        << r.err;
  }
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  // A stored name is cut at a zero byte, as the installer reads it: "nul" is an ordinary name.
  EXPECT_EQ(Listing(out_),
            (std::set<std::pair<std::string, std::uintmax_t>>{{"ok.txt", 2}, {"nul", 5}, {"last.txt", 4}}));
}

// acepack a the same way: the archive takes its name only when written whole.
TEST_F(AcepackExtract, ArchivingUnderALimitKeepsTheArchiveThatWasThere) {
  const fs::path source = dir_ / "source", archive = dir_ / "kept.ace";
  ASSERT_TRUE(e2e::WriteFile(source / "big.bin", RandomBytes(100000, 4)));
  const std::string good = e2e::StoredArchive({{"old.txt", "old"}});
  ASSERT_TRUE(e2e::WriteFile(archive, good));
  const auto before = Listing(dir_.path());

  const e2e::ProcessResult r = e2e::RunProcess(
      {e2e::Program("acepack").string(), "a", archive.string(), source.string()}, {}, 60, "", {50000, false});

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(archive), good);
  EXPECT_EQ(Listing(dir_.path()), before);
}

}  // namespace
