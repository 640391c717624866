// Inspecting and unpacking an installer without installing it: `mksfx list -v`, `mksfx extract`
// and `acepack l/t/x` on installers built by mksfx from host trees, a solid and a per-file
// package; the stub check of `mksfx build`; verify decoding per-file packages; the progress
// line on a terminal (a pseudo-terminal the test holds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ace/check.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;

// Every entry below dir by its path relative to dir: a file's bytes, or "<dir>".
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // A std::map compares whole with ==, so a missing, extra or changed entry makes two trees differ
  // whatever order the iterator gives. A directory that doesn't exist makes the iterator throw,
  // which fails the test.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // The two markers keep cases apart: an empty directory still counts as an entry, and a file
    // that can't be read doesn't pass for an empty one.
    tree[name] = entry.is_directory() ? "<dir>" : e2e::ReadFile(entry.path()).value_or("<unreadable>");
  }
  return tree;
}

using e2e::install::RandomBytes;

// The number runs from 0 to 16 and starts again, so the text repeats every 17 lines and packs
// well. The listing test relies on this: it expects the method "lz" for Text(2000).
std::string Text(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "Gleamwright line " + std::to_string(i % 17) + "\r\n";
  return text;
}

// ASSERT_TRUE returns from Put alone, so after a failed write the test is marked failed but its
// caller carries on.
void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(e2e::WriteFile(path, bytes));
}

// The check value as the listing prints it: the result of CheckUpdate over the whole content, with
// no further step, as eight lower-case hex digits with leading zeros. The ninth char of the buffer
// is for the terminator.
std::string Check(const std::string& bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", CheckUpdate(CheckStart, bytes.data(), bytes.size()));
  return text;
}

// What a terminal showed on stderr, and the ordinary output.
struct TerminalRun {
  // Stays -1 when no pseudo-terminal could be opened, and is -1 as well for a program ended by a
  // signal.
  int exitCode = -1;
  std::string terminal;
  std::string out;
};

// Runs argv with stderr on a pseudo-terminal and stdout in a file; reads the terminal until the
// program has closed it.
TerminalRun RunWithTerminalStderr(const std::vector<std::string>& argv, const fs::path& outFile) {
  // The child gets the slave end as its stderr, and the parent collects what arrives at the
  // master. The parent closes its own copy of the slave after the fork: while any process holds
  // that end open, the master reports no end and the read loop would wait for its timeout.
  TerminalRun run;
  int master = -1, slave = -1;
  struct winsize size {};
  // The terminal gets a fixed size, so a program that asks for its width finds 100 columns here
  // whatever terminal the tests themselves run in.
  size.ws_col = 100;
  size.ws_row = 24;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  // execv wants a null-terminated array of non-const pointers. They point into argv's strings,
  // which outlive the call, and the array is built before the fork so that the child has only
  // system calls left to make.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // From here to _exit the child runs. O_TRUNC lets two runs in one test directory use the same
    // output file, and /dev/null as stdin gives a program that reads input an end of file at once.
    // Exit code 127 means that execv failed.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(slave);
  constexpr int ReadTimeoutMs = 120000;  // a hung program fails the test instead of hanging it
  char buffer[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    // The time limit holds for each wait, not for the whole run: a program that keeps drawing may
    // take longer. A closed terminal also wakes poll, and the read below then ends the loop.
    if (::poll(&p, 1, ReadTimeoutMs) <= 0) {
      ADD_FAILURE() << "the program did not close its terminal";
      ::kill(pid, SIGKILL);
      // Leaves only the loop: the killed child is still reaped below, and its exit code becomes
      // -1.
      break;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program's side is closed
    run.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  // The program may close its terminal before it exits, so the wait is needed before the exit code
  // and the output file can be read as final.
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = e2e::ReadFile(outFile).value_or("");
  return run;
}

// Two packages packed by mksfx from host trees: Support per file, Product solid.
class InstallerUnpacking : public ::testing::Test {
 protected:
  // The numbers other tests expect come from these trees. Support has 2 files. Product has 4 files
  // and the 3 directories USERDIR, bin and emptydir, which makes 7 file blocks. Together that is 6
  // files, since directories aren't counted as files.
  void SetUp() override {
    Put(support_ / "license.txt", Text(300));
    Put(support_ / "driver.tab", "1234 1111 Vantros\r\n");
    Put(product_ / "USERDIR" / "readme.txt", Text(2000));
    Put(product_ / "USERDIR" / "bin" / "gwq.dll", RandomBytes(70000, 3));
    // An empty file and, below, an empty directory have no content to unpack, and no other entry's
    // path implies them. They come back only if the tools create them from their own entries.
    Put(product_ / "USERDIR" / "empty.txt", "");
    fs::create_directories(product_ / "USERDIR" / "emptydir");
    Put(product_ / "top.cmd", "/* setup */\r\n");
    // The second field names a ready archive, the third a host tree to pack, and the last asks for
    // a solid package. One of the two sources is left empty.
    Build({{"Support", {}, support_, false}, {"Product", {}, product_, true}});
  }

  // Writes over ini_ and installer_, so a test that calls it again works on the new installer, not
  // on the one from SetUp.
  void Build(const std::vector<e2e::PackageFixture>& packages, const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(e2e::WriteFile(ini_, e2e::PackageIni({}, packages)));
    const e2e::ProcessResult r = e2e::BuildInstaller(ini_, installer_, extra);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  e2e::ProcessResult Run(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {e2e::Program(tool).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::RunProcess(argv);
  }

  // Must stay the first member: the paths below are initialized from it, and members are
  // initialized in the order they are declared.
  e2e::TempDir dir_;
  fs::path support_ = dir_ / "support";
  fs::path product_ = dir_ / "product";
  fs::path ini_ = dir_ / "package.ini";
  fs::path installer_ = dir_ / "INSTALL.EXE";
};

// `mksfx extract` and `acepack x` give back each package's tree in a folder of its name.
struct UnpackCase {
  const char* name;
  const char* tool;
  const char* command;
};
// GoogleTest finds this overload by the argument's type and shows the case by its name instead of
// dumping its bytes.
void PrintTo(const UnpackCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class UnpackAll : public InstallerUnpacking, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P(UnpackAll, GivesBackEveryPackageTreeInAFolderOfItsName) {
  const UnpackCase& c = GetParam();
  const fs::path out = dir_ / "out";
  const e2e::ProcessResult r = Run(c.tool, {c.command, installer_.string(), out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Tree(out / "Support"), Tree(support_));
  EXPECT_EQ(Tree(out / "Product"), Tree(product_));
  // The 2 stands for the package folders themselves: 2 + 2 + 7 = 11 entries.
  EXPECT_EQ(Tree(out).size(), 2 + Tree(support_).size() + Tree(product_).size()) << "nothing else is written";
  std::uintmax_t bytes = 0;
  for (const fs::path& tree : {support_, product_}) {
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      bytes += entry.is_regular_file() ? entry.file_size() : 0;
  }
  char size[32];
  // A KB is 1000 bytes here. The trees hold 6120 + 19 + 40820 + 70000 + 13 = 116972 bytes, which
  // is shown as 117.0 KB.
  std::snprintf(size, sizeof size, "%.1f KB", static_cast<double>(bytes) / 1000);
  EXPECT_EQ(r.out,
            "extracted " + installer_.string() + ": 2 packages, 6 files, " + size + " into " + out.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Tools, UnpackAll,
                         ::testing::Values(UnpackCase{"MksfxExtract", "mksfx", "extract"},
                                           UnpackCase{"AcepackExtract", "acepack", "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerUnpacking, ExtractsOnePackageChosenByIndexOrNameIntoTheFolderItself) {
  // Indexes start at 0, so "1" and "Product" choose the same package. Its tree must land directly
  // in the output folder, with no Product folder in between.
  for (const char* chosen : {"1", "Product"}) {
    SCOPED_TRACE(chosen);
    const fs::path out = dir_ / (std::string("out-") + chosen);
    const e2e::ProcessResult r =
        Run("mksfx", {"extract", "-q", "--package", chosen, installer_.string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "-q prints no summary";
    EXPECT_EQ(Tree(out), Tree(product_));
  }
  // The first index past the end, given in the --package=N form. It counts as a usage error, hence
  // exit code 2 and the hint at --help, and it is found before the output folder is created.
  const e2e::ProcessResult wrong = Run("mksfx", {"extract", "--package=2", installer_.string(), (dir_ / "x").string()});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.err, "mksfx: no package 2 in " + installer_.string() +
                           ": it has 2 packages (Support, Product)\ntry 'mksfx --help'\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// The listing has one row per entry with its size, method, attributes, check and name, under
// each package's line, in mksfx list -v as in acepack l.
TEST_F(InstallerUnpacking, ListsEveryPackagesFilesWithSizeMethodAttributesAndCheck) {
  const e2e::ProcessResult verbose = Run("mksfx", {"list", "-v", installer_.string()});
  const e2e::ProcessResult acepack = Run("acepack", {"l", installer_.string()});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  ASSERT_EQ(acepack.exitCode, 0) << acepack.err;
  const e2e::ProcessResult plain = Run("mksfx", {"list", installer_.string()});
  EXPECT_EQ(verbose.out.substr(0, plain.out.size()), plain.out) << "-v adds to the listing";
  // Everything from the first package's table on. If that heading is missing, find gives npos and
  // substr throws, which fails the test.
  const std::string files = verbose.out.substr(verbose.out.find("package 0 Support: 2 file blocks"));
  EXPECT_NE(acepack.out.find(files), std::string::npos) << "the same table:\n" << acepack.out;

  const std::string readme = Text(2000);
  const std::string dll = RandomBytes(70000, 3);
  struct Row {
    std::string size, method, attributes, check, name;
  };
  // One row for each kind: repeating text is packed, random bytes don't shrink and are stored, and
  // a directory has size 0. An empty check field means that the column isn't compared.
  const Row rows[] = {
      {std::to_string(readme.size()), "lz", "----a", Check(readme), "USERDIR\\readme.txt"},
      {"70000", "stored", "----a", Check(dll), "USERDIR\\bin\\gwq.dll"},
      {"0", "stored", "d----", "", "USERDIR\\emptydir"},
  };
  // Row searches start at this offset, so an entry listed under Support can't be taken for one of
  // Product's.
  const std::size_t product = files.find("package 1 Product: 7 file blocks");
  ASSERT_NE(product, std::string::npos) << files;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The name is the last column, so a space, the name and a newline mark the end of its row.
    const std::size_t end = files.find(" " + row.name + "\n", product);
    ASSERT_NE(end, std::string::npos) << files;
    // Cuts out the row from after the previous newline up to the space before the name, which
    // leaves the seven columns ahead of the name.
    const std::string line = files.substr(files.rfind('\n', end) + 1, end - files.rfind('\n', end) - 1);
    char size[16], packed[16], method[16], date[16], time[16], attributes[16], check[16];
    // %15s leaves room for the terminator in each 16-byte buffer. A result of 7 means that no
    // column is blank, so the directory's row needs something in its check column too.
    ASSERT_EQ(std::sscanf(line.c_str(), "%15s %15s %15s %15s %15s %15s %15s", size, packed, method, date, time,
                          attributes, check),
              7)
        << line;
    EXPECT_EQ(size, row.size);
    EXPECT_EQ(method, row.method);
    EXPECT_EQ(attributes, row.attributes);
    if (!row.check.empty()) {
      EXPECT_EQ(check, row.check);
    }
  }
  EXPECT_NE(files.find("7 entries\n"), std::string::npos) << files;
}

TEST_F(InstallerUnpacking, AcepackTestsEveryPackage) {
  const e2e::ProcessResult r = Run("acepack", {"t", installer_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("package 0 Support: 2 file blocks"), std::string::npos) << r.out;
  // A file from the second, solid package: the test run has to go on past the first one.
  EXPECT_NE(r.out.find("ok      USERDIR\\bin\\gwq.dll\n"), std::string::npos) << r.out;
  const e2e::ProcessResult quiet = Run("acepack", {"t", "-q", installer_.string()});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

TEST_F(InstallerUnpacking, BuildPrintsOneSummaryLineUnlessQuiet) {
  const e2e::ProcessResult r = e2e::BuildInstaller(ini_, dir_ / "B.EXE");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string size = std::to_string(fs::file_size(dir_ / "B.EXE"));
  ASSERT_GE(size.size(), 7u) << "the stub alone is megabytes";
  // Puts a decimal point six digits from the end and keeps one digit after it, so 5260000 becomes
  // "5.2". The check above makes sure that a digit is left before the point.
  const std::string megabytes = size.substr(0, size.size() - 6) + "." + size.substr(size.size() - 6, 1);
  // Files of the packages, not their directory entries; the size rounded as printf does,
  // checked to be near the truncated figure.
  EXPECT_EQ(r.out.rfind("wrote " + (dir_ / "B.EXE").string() + ": 2 packages, 6 files, ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" MB\n"), std::string::npos) << r.out;
  // Rounding and cutting off can differ by up to 0.1: 5260000 bytes print as 5.3 but give 5.2
  // here. The extra 0.01 absorbs floating-point error. stod stops at the space before "MB".
  EXPECT_NEAR(std::stod(r.out.substr(r.out.rfind(", ") + 2)), std::stod(megabytes), 0.11) << r.out;
  const e2e::ProcessResult quiet = e2e::BuildInstaller(ini_, dir_ / "Q.EXE", {"-q"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

// Two packages whose names differ only in case would share a folder: extracting all of them is
// refused, one at a time works.
TEST_F(InstallerUnpacking, RefusesPackagesThatWouldShareAFolder) {
  // Replaces the installer from SetUp. The trees differ, so the last check can tell which of the
  // two packages was extracted.
  Build({{"Data", {}, support_, false}, {"data", {}, product_, false}});
  const fs::path out = dir_ / "out";
  const e2e::ProcessResult all = Run("mksfx", {"extract", installer_.string(), out.string()});
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_NE(all.err.find("packages 0 and 1 would both go into the folder 'data'"), std::string::npos) << all.err;
  EXPECT_FALSE(fs::exists(out));
  // The name is matched with its case: "data" picks package 1, which was packed from product_, and
  // not "Data".
  const e2e::ProcessResult one = Run("mksfx", {"extract", "--package", "data", installer_.string(), out.string()});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(Tree(out), Tree(product_));
}

TEST_F(InstallerUnpacking, ExtractRefusesAFileThatIsNoInstaller) {
  const fs::path archive = dir_ / "plain.ace";
  // A well-formed archive, so what is refused is the lack of a package header and not damaged
  // data.
  ASSERT_TRUE(e2e::WriteFile(archive, e2e::StoredArchive({{"a.txt", "alpha"}})));
  const e2e::ProcessResult r = Run("mksfx", {"extract", archive.string(), (dir_ / "out").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "mksfx: " + archive.string() + " is not an installer (no package header); acepack reads an archive\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// verify decodes the files of a per-file package too, not only those of a solid one.
TEST_F(InstallerUnpacking, VerifyFindsADamagedFileOfAPerFilePackage) {
  std::string archive = e2e::StoredArchive({{"a.txt", std::string(400, 'a')}, {"b.txt", std::string(300, 'b')}});
  // Turns one 'b' (0x62) into 'B' (0x42). The length stays the same, so only the check value can
  // show the change.
  archive[archive.size() - 10] ^= 0x20;  // inside b.txt's stored bytes; the headers stay whole
  ASSERT_TRUE(e2e::WriteFile(dir_ / "damaged.ace", archive));
  // The damaged archive goes in ready-made, and the build is expected to succeed with it. The
  // damage comes to light only when verify decodes the file.
  Build({{"Support", {}, support_, false}, {"Product", dir_ / "damaged.ace", {}, false}});
  const e2e::ProcessResult r = Run("mksfx", {"verify", installer_.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("package 1 (Product): 1 files fail their check value"), std::string::npos) << r.out;
}

// --stub takes only the bare installer program and says what it was given instead.
struct StubCase {
  const char* name;
  // A function rather than a path, because the cases are created before any test has its temporary
  // directory. The test calls it once SetUp has built INSTALL.EXE and the support tree.
  std::function<fs::path(const fs::path& dir)> make;
  std::string says;  // after "the stub PATH is "
};
void PrintTo(const StubCase& c, std::ostream* out) { *out << c.name; }

class StubCheck : public InstallerUnpacking, public ::testing::WithParamInterface<StubCase> {};

TEST_P(StubCheck, RefusesWhatIsNotTheInstallerProgram) {
  const StubCase& c = GetParam();
  const fs::path stub = c.make(dir_.path());
  const fs::path output = dir_ / "OUT.EXE";
  const e2e::ProcessResult r = e2e::BuildInstaller(ini_, output, {"--stub", stub.string()});
  EXPECT_EQ(r.exitCode, 1);
  std::string says = c.says;
  // "@installer" is a placeholder for a message that holds a number known only at run time. The
  // package header follows directly after the bare program, so its offset is that program's file
  // size.
  if (says == "@installer") {
    says = "an installer already (its package header is at offset " +
           std::to_string(fs::file_size(e2e::Program("INSTALL"))) + "); give the bare installer program";
  }
  EXPECT_EQ(r.err, "mksfx: the stub " + stub.string() + " is " + says + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(output));
}

// Returns the path so that a case can create its stub and name it in one expression. Put can't
// serve here, as ASSERT_TRUE needs a function that returns void.
fs::path Write(const fs::path& path, const std::string& bytes) {
  e2e::WriteFile(path, bytes);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, StubCheck,
    ::testing::Values(
        StubCase{"AnotherElfProgram", [](const fs::path&) { return e2e::Program("acepack"); },
                 "an ELF executable, but not the installer program (it has no .note.gwq.installer note; the "
                 "installer is built as bin/INSTALL)"},
        // The installer program with its type changed to a relocatable object's (e_type 1).
        StubCase{"AnElfObjectFile",
                 [](const fs::path& dir) {
                   std::string program = e2e::ReadFile(e2e::Program("INSTALL")).value_or("");
                   // The explicit length 2 matters: without it the string would end at its zero
                   // byte, and replacing two bytes by one would shift the rest of the file.
                   program.replace(16, 2, std::string("\x01\x00", 2));
                   return Write(dir / "object.o", program);
                 },
                 "an ELF file that is no program (an object file?)"},
        StubCase{"AnInstallerAlreadyBuilt", [](const fs::path& dir) { return dir / "INSTALL.EXE"; }, "@installer"},
        StubCase{"AScript", [](const fs::path& dir) { return Write(dir / "s.sh", "#!/bin/sh\necho hi\n"); },
                 "a script, not the installer program"},
        StubCase{"AnArchive",
                 [](const fs::path& dir) {
                   return Write(dir / "a.ace", e2e::StoredArchive({{"x", "y"}}));
                 },
                 "an ACE archive, not the installer program"},
        StubCase{"AnEmptyFile", [](const fs::path& dir) { return Write(dir / "empty", ""); }, "empty"},
        StubCase{"SomeText", [](const fs::path& dir) { return Write(dir / "t.txt", "hello"); },
                 "a file of 5 bytes that is no executable, not the installer program"},
        StubCase{"ADirectory", [](const fs::path& dir) { return dir / "support"; }, "a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the progress line ----------------------------------------------------------------------

// A product of 3 MB: large enough for a progress line.
class ProgressOnATerminal : public InstallerUnpacking {
 protected:
  void SetUp() override {
    // Has to come first: it creates the trees, and the installer it builds is replaced by the
    // Build below.
    InstallerUnpacking::SetUp();
    // A product mksfx has nothing to warn about, so that the terminal holds the progress alone.
    Put(support_ / "readme.txt", Text(200));
    // Random bytes again, so the data can't shrink. The round size gives the figures the extract
    // test looks for: 1.5 MB of 3.0 MB at 50%.
    Put(dir_ / "big" / "USERDIR" / "data.bin", RandomBytes(3000000, 5));
    Build({{"Support", {}, support_, false}, {"Big", {}, dir_ / "big", false}});
  }
};

// The line is redrawn over itself with '\r' and wiped at the end: the terminal holds no newline,
// and the last write is spaces over the last text drawn.
void ExpectLineDrawnAndCleared(const std::string& terminal, const std::string& first) {
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(terminal.rfind("\r" + first, 0), 0u) << terminal;
  EXPECT_EQ(terminal.find('\n'), std::string::npos) << terminal;
  // Guards the size() - 2 below, which would wrap around on a shorter string.
  ASSERT_GE(terminal.size(), 2u);
  EXPECT_EQ(terminal.back(), '\r');
  // Works backwards from the final '\r'. For "\rabc\r   \r", with 9 bytes, lastStart is 4 and wipe
  // is the 3 spaces at 5 to 7. The '\r' before that is at 0, so the text drawn last has 4 - 0 - 1
  // = 3 characters, as many as the wipe.
  const std::size_t lastStart = terminal.rfind('\r', terminal.size() - 2);
  const std::string wipe = terminal.substr(lastStart + 1, terminal.size() - lastStart - 2);
  EXPECT_EQ(wipe.find_first_not_of(' '), std::string::npos) << "the last write wipes the line";
  // The text the line showed last: the wipe covers it.
  const std::size_t previous = terminal.rfind('\r', lastStart - 1);
  ASSERT_NE(previous, std::string::npos) << terminal;
  EXPECT_EQ(wipe.size(), lastStart - previous - 1) << terminal;
}

TEST_F(ProgressOnATerminal, ExtractDrawsALineForTheLargePackageOnlyAndClearsIt) {
  const TerminalRun run = RunWithTerminalStderr(
      {e2e::Program("mksfx").string(), "extract", installer_.string(), (dir_ / "out").string()}, dir_ / "stdout");
  EXPECT_EQ(run.exitCode, 0);
  ExpectLineDrawnAndCleared(run.terminal, "extracting Big: 0% (0 bytes of 3.0 MB)");
  EXPECT_NE(run.terminal.find("\rextracting Big: 50% (1.5 MB of 3.0 MB)"), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find("\rextracting Big: 100% (3.0 MB of 3.0 MB)"), std::string::npos) << run.terminal;
  // Support is unpacked in the same run, so its name would be on the terminal if it had drawn a
  // line.
  EXPECT_EQ(run.terminal.find("Support"), std::string::npos) << "a small package draws no line";
  EXPECT_EQ(run.out.rfind("extracted ", 0), 0u) << "the summary goes to stdout: " << run.out;
  EXPECT_EQ(e2e::ReadFile(dir_ / "out" / "Big" / "USERDIR" / "data.bin"), RandomBytes(3000000, 5));
}

TEST_F(ProgressOnATerminal, BuildShowsThePackageBeingPacked) {
  // Started directly and not through BuildInstaller, since stderr has to be the pseudo-terminal.
  // That is why the option e2e::AllowDebugStub is passed here by hand.
  const TerminalRun run = RunWithTerminalStderr(
      {e2e::Program("mksfx").string(), "build", ini_.string(), "-o", (dir_ / "B.EXE").string(), e2e::AllowDebugStub},
      dir_ / "stdout");
  EXPECT_EQ(run.exitCode, 0);
  ExpectLineDrawnAndCleared(run.terminal, "packing Support, Big");
}

TEST_F(ProgressOnATerminal, QuietOrNoTerminalDrawsNothing) {
  // Each half takes away one condition for drawing: first -q on a real terminal, then no -q but
  // stderr that is no terminal. The package is the large one that draws a line in the extract
  // test, so silence isn't due to its size.
  const TerminalRun quiet = RunWithTerminalStderr(
      {e2e::Program("acepack").string(), "x", "-q", installer_.string(), (dir_ / "q").string()}, dir_ / "stdout");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.terminal, "");
  EXPECT_EQ(quiet.out, "");
  const e2e::ProcessResult piped = Run("acepack", {"x", installer_.string(), (dir_ / "p").string()});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "") << "stderr is a file here";
}

}  // namespace
