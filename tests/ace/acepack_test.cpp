// acepack as a program, and its rule that extraction writes only below the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/ace/support.h"
#include "tools/acepack/safe_path.h"

namespace ace_test {
namespace {

namespace fs = std::filesystem;

// Checks the archiver from two sides. The SafeTree tests call the path code directly, while the
// Acepack tests run the real program through a shell and judge its exit code, its output and the
// files it leaves. Those tests build a source tree or raw archive bytes inside a temporary
// directory, which is removed with its contents when the test's scope ends. Arguments reach the
// shell unquoted, so the paths used here must hold no spaces or shell characters.
struct TempDir {
  TempDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/acepack_test_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// The code stays -1 when the command could not be started or did not exit normally.
struct Output {
  int code = -1;
  std::string text;  // what stderr got, or stdout for a listing
};

// acepack with its stderr kept, or with its stdout.
Output RunAcepackForMessages(const std::string& args, bool listing = false) {
  // The order of the redirections matters: 2>&1 first points stderr at the pipe, and only then
  // does stdout go to /dev/null. The other way round, both would be discarded.
  std::string command = std::string(ACEPACK_PATH) + " " + args + (listing ? " 2>/dev/null" : " 2>&1 >/dev/null");
  Output r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.text.append(buffer, n);
  // Closing waits for the command and gives its wait status, so it comes after the output has been
  // read to its end.
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

int RunAcepack(const std::string& args) {
  std::string command = std::string(ACEPACK_PATH) + " " + args + " 2>/dev/null >/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Creates missing parent directories and replaces an existing file. Binary mode keeps bytes such
// as \r\n as they are, and the temporary stream closes at the end of its statement, so a program
// started next sees the whole file.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SafeTree, RefusesNamesThatLeaveTheDestination) {
  const char* refused[] = {"..\\up", "a\\..\\..\\b", "\\abs", "/abs", "C:\\x", "a\\\\b", ".", "a/./b", ""};
  for (const char* name : refused) {
    std::string problem;
    EXPECT_TRUE(acepack::SplitEntryName(name, &problem).empty()) << name;
    EXPECT_FALSE(problem.empty()) << name;
  }
  std::string problem;
  // Both separators split a name, even when mixed in one.
  EXPECT_EQ(acepack::SplitEntryName("USERDIR\\disk/setup.cmd", &problem),
            (std::vector<std::string>{"USERDIR", "disk", "setup.cmd"}));
}

TEST(SafeTree, DoesNotFollowLinksOutOfTheTree) {
  TempDir outside, dest;
  fs::create_directory_symlink(outside.path, dest.path / "link");
  acepack::SafeTree tree(dest.path.string());
  std::string problem;
  EXPECT_LT(tree.CreateFile("link\\evil", &problem), 0);
  EXPECT_TRUE(fs::is_empty(outside.path));
  // The link's target does not exist yet. An open that followed the link would create it outside
  // the tree, which the last check would notice.
  fs::create_symlink(outside.path / "target", dest.path / "file");
  EXPECT_LT(tree.CreateFile("file", &problem), 0);
  EXPECT_FALSE(fs::exists(outside.path / "target"));
}

TEST(Acepack, CreatesListsTestsAndExtracts) {
  TempDir work;
  WriteFile(work.path / "src" / "readme.txt", "Gleamwright\r\n");
  WriteFile(work.path / "src" / "OS2" / "gwqhelp.sys", std::string(20000, 'g'));
  // No file path implies this directory, so it comes back only if the archive records it by
  // itself.
  fs::create_directories(work.path / "src" / "empty");
  for (const char* flags : {"", "--solid", "--store", "--level 5"}) {
    std::string archive = (work.path / "p.ace").string();
    ASSERT_EQ(RunAcepack(std::string("a ") + flags + " " + archive + " " + (work.path / "src").string()), 0) << flags;
    EXPECT_EQ(RunAcepack("l " + archive), 0);
    EXPECT_EQ(RunAcepack("t " + archive), 0);
    // Each set of flags extracts into its own directory, so files left by an earlier round cannot
    // satisfy the checks. The hash also keeps the spaces in the flags out of the path.
    fs::path out = work.path / (std::string("out") + std::to_string(std::hash<std::string>{}(flags)));
    ASSERT_EQ(RunAcepack("x " + archive + " " + out.string()), 0) << flags;
    EXPECT_EQ(ReadFile(out / "OS2" / "gwqhelp.sys"), std::string(20000, 'g'));
    // The file lies directly below the output directory: names are stored relative to the source
    // directory, without "src".
    EXPECT_EQ(ReadFile(out / "readme.txt"), "Gleamwright\r\n");
    EXPECT_TRUE(fs::is_directory(out / "empty"));
  }
}

TEST(Acepack, BadArchivesFailWithNonZeroExit) {
  TempDir work;
  WriteFile(work.path / "src" / "a.txt", std::string(5000, 'a'));
  WriteFile(work.path / "src" / "b.txt", "bbbb");
  std::string archive = (work.path / "p.ace").string();
  ASSERT_EQ(RunAcepack("a " + archive + " " + (work.path / "src").string()), 0);
  std::string bytes = ReadFile(archive);

  // The damage is done to copies, because the intact bytes are needed again at the end.
  std::string damagedData = bytes;
  damagedData[damagedData.size() - 2] ^= 0x55;  // inside the last file's data
  WriteFile(work.path / "data.ace", damagedData);
  EXPECT_NE(RunAcepack("t " + (work.path / "data.ace").string()), 0);
  EXPECT_NE(RunAcepack("x " + (work.path / "data.ace").string() + " " + (work.path / "o1").string()), 0);

  std::string damagedHeader = bytes;
  damagedHeader[40] ^= 0x01;  // inside the first file header
  WriteFile(work.path / "head.ace", damagedHeader);
  EXPECT_NE(RunAcepack("t " + (work.path / "head.ace").string()), 0);

  WriteFile(work.path / "none.ace", std::string(3000, 'x'));
  EXPECT_NE(RunAcepack("l " + (work.path / "none.ace").string()), 0);
  EXPECT_NE(RunAcepack("t " + (work.path / "missing.ace").string()), 0);

  // An archive behind other bytes is still found.
  WriteFile(work.path / "behind.ace", std::string(1000, 'M') + bytes);
  EXPECT_EQ(RunAcepack("t " + (work.path / "behind.ace").string()), 0);
}

// A later volume of a multi-volume archive: its main header with the volume number, then a file.
Bytes LaterVolume(std::uint8_t volume) {
  using namespace ace::format;
  Bytes rest(AceSignature, AceSignature + sizeof AceSignature);
  rest.insert(rest.end(), {10, 12, 1, volume});
  rest.insert(rest.end(), 13, 0);  // creation time, reserved fields, no authenticity text
  return Concat({BlockHeader(MainBlock, MultiVolume, rest), StoredFile("part.txt", ToBytes("continued"))});
}

TEST(Acepack, SaysAnArchiveIsALaterVolumeInsteadOfDamaged) {
  TempDir work;
  for (const char* command : {"t", "l", "x"}) {
    for (std::uint8_t volume : {1, 2}) {
      SCOPED_TRACE(std::string(command) + " volume number " + std::to_string(volume));
      const fs::path archive = work.path / ("v" + std::to_string(volume) + ".ace");
      const Bytes bytes = LaterVolume(volume);
      WriteFile(archive, std::string(bytes.begin(), bytes.end()));
      const std::string dest = std::string(command) == "x" ? " " + (work.path / "out").string() : "";
      const Output r = RunAcepackForMessages(std::string(command) + " " + archive.string() + dest);
      EXPECT_EQ(r.code, 1);
      // Volume numbers count from 0 but the message counts from 1, so number 1 is reported as
      // volume 2. Comparing the whole text also rules out any further message on stderr.
      EXPECT_EQ(r.text, "acepack: " + archive.string() + ": volume " + std::to_string(volume + 1) +
                           " of a multi-volume archive (volume number " + std::to_string(volume) +
                           "); only single archives are supported\n");
      EXPECT_FALSE(fs::exists(work.path / "out" / "part.txt"));
    }
  }
}

// A name cannot drive the terminal that shows a listing: its control characters are shown as
// \xNN in l and t.
TEST(Acepack, ShowsControlCharactersOfNamesAsEscapes) {
  TempDir work;
  // The name holds an escape sequence that clears a terminal's screen, and a carriage return that
  // would let later text overwrite the line.
  const Bytes archive = Concat({MainHeader(), StoredFile("a\x1b[2Jb\rc", ToBytes("x"))});
  WriteFile(work.path / "names.ace", std::string(archive.begin(), archive.end()));
  for (const char* command : {"l", "t"}) {
    SCOPED_TRACE(command);
    const Output r = RunAcepackForMessages(std::string(command) + " " + (work.path / "names.ace").string(), true);
    EXPECT_EQ(r.code, 0);
    // Each control character becomes four visible characters with upper-case digits, so 0x1b shows
    // as \x1B. The leading space and the newline pin down the whole name at the end of its line.
    EXPECT_NE(r.text.find(" a\\x1B[2Jb\\x0Dc\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find('\x1b'), std::string::npos) << r.text;
  }
}

TEST(Acepack, ExtractionRefusesEntriesOutsideTheDestination) {
  TempDir work;
  // The refused entry comes first, so finding "ok" afterwards shows that extraction goes on past a
  // refusal, although the exit code still reports failure.
  Bytes archive = Concat({MainHeader(), StoredFile("..\\escaped", ToBytes("x")), StoredFile("ok", ToBytes("y"))});
  std::ofstream(work.path / "evil.ace", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  EXPECT_NE(RunAcepack("x " + (work.path / "evil.ace").string() + " " + (work.path / "dest").string()), 0);
  // From "dest", the name ..\escaped would land here, one level up.
  EXPECT_FALSE(fs::exists(work.path / "escaped"));
  EXPECT_EQ(ReadFile(work.path / "dest" / "ok"), "y");
}

}  // namespace
}  // namespace ace_test
