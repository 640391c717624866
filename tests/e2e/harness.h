// End-to-end test harness: builds installers with the real mksfx, creates emulated systems with
// the real os2sys, runs the installer as a process under an answer script and reads back what it
// showed (the transcript) and what it left on the emulated drives.
//
// Programs are taken from the build's bin directory (compile definition GWQ_BIN_DIR).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

fs::path BinDir();
fs::path Program(const std::string& name);  // BinDir() / name

// A fresh directory below the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

bool WriteFile(const fs::path& path, const std::string& bytes);
std::optional<std::string> ReadFile(const fs::path& path);

// ---- processes ----------------------------------------------------------------------------

struct ProcessResult {
  int exitCode = -1;  // the exit code, or 128 + signal number
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with argv; argv0, when given, replaces what the program sees as its first
// argument. env entries are added to (or replace) the test's own environment.
// limits: what the child is given before it starts the program, and when it is killed;
// workingDirectory, when given, is where the program starts (else the test's own).
struct ProcessLimits {
  long long fileSize = -1;               // RLIMIT_FSIZE in bytes; -1 leaves the test's own
  bool ignoreFileSizeSignal = false;     // SIGXFSZ ignored, so a write past the limit gives EFBIG
  long long killAfterMicroseconds = -1;  // >= 0: SIGKILL to its process group this long after the start
};
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                         int timeoutSeconds = 60, const std::string& argv0 = "", const ProcessLimits& limits = {},
                         const fs::path& workingDirectory = {});

// ---- emulated systems -----------------------------------------------------------------------

// `os2sys create root options...`; a failure is reported to GoogleTest and returns false.
bool CreateSystem(const fs::path& root, const std::vector<std::string>& options = {});

// The host path of an OS/2 path ("C:\OS2\INSTALL\TVINST.LOG") in system root, components matched
// without regard to case as the emulation does; for a missing file the last components are
// taken as written.
fs::path DrivePath(const fs::path& root, const std::string& os2Path);
std::optional<std::string> ReadDriveFile(const fs::path& root, const std::string& os2Path);
bool WriteDriveFile(const fs::path& root, const std::string& os2Path, const std::string& bytes);
bool DriveFileExists(const fs::path& root, const std::string& os2Path);

// ---- archives and installers ----------------------------------------------------------------

struct ArchiveEntry {
  std::string name;  // backslash-separated relative path
  std::string data;  // ignored for directories
  bool directory = false;
  uint32_t dosTime = 0x5A216000;  // 2025-01-01 12:00:00
  // What the header says beyond a plain stored file, for entries a reader must refuse.
  uint16_t extraFlags = 0;            // e.g. 0x4000, encrypted
  uint8_t method = 0;                 // 0 stored
  uint16_t methodParameter = 0x000A;  // dictionary exponent 20
};

// An ACE archive of stored (uncompressed) file blocks, built byte by byte.
std::string StoredArchive(const std::vector<ArchiveEntry>& entries, bool solid = false);

// The header fields of a package description, keyed as mksfx reads them.
struct HeaderFields {
  std::string title = "Test Product";
  std::string version = "1.0";
  std::string caption = "Test Installer";
  std::string root = "C:\\";
  std::string folders, programs, shadows, objects, set, lists, lines;
  std::string pictureWidth = "100";
  std::string pictureHeight = "275";
};

struct PackageFixture {
  std::string name;
  fs::path archive;  // a ready archive, or
  fs::path dir;      // a directory for the encoder
  bool solid = false;
};

std::string PackageIni(const HeaderFields& header, const std::vector<PackageFixture>& packages);

// `mksfx build ini -o output --allow-debug-stub extra...`: the tests pack the stub of their own
// build, which in the Debug build carries the sanitizers that mksfx otherwise refuses.
inline constexpr char AllowDebugStub[] = "--allow-debug-stub";
ProcessResult BuildInstaller(const fs::path& ini, const fs::path& output, const std::vector<std::string>& extra = {});

// Writes the stored archives and the description into dir and builds dir/INSTALL.EXE; a failure
// is reported to GoogleTest and gives an empty path.
fs::path MakeInstaller(const fs::path& dir, const HeaderFields& header,
                       const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>>& packages);

// ---- transcripts --------------------------------------------------------------------------

struct JsonMember;

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // of an object, in their order

  const JsonValue* Get(const std::string& key) const;
  std::string Str(const std::string& key) const;  // "" when absent or no string
  long Int(const std::string& key, long otherwise = -1) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Parses one JSON text; nullopt when it is not valid JSON.
std::optional<JsonValue> ParseJson(const std::string& text);

struct InstallerRun {
  int exitCode = -1;
  bool timedOut = false;
  std::vector<JsonValue> events;      // one per transcript line
  std::vector<std::string> badLines;  // transcript lines that were not JSON
  std::string out, err;

  std::vector<const JsonValue*> Events(const std::string& kind) const;
};

struct RunOptions {
  fs::path installer;
  fs::path system;
  std::string answers;  // the answer script's text
  std::map<std::string, std::string> env;
  std::string argv0;  // what the installer sees as its own name; default the installer path
  int timeoutSeconds = 60;
  fs::path workingDirectory{};  // where the installer starts; empty: the test's own
  // Leak reports at the installer's exit make it end with 1 under the sanitizers; everything the
  // installer keeps for the whole run stays reachable, so a report is a real leak. Every run
  // checks (a killed one simply never reaches the check).
  // >= 0: kill -9 the installer this long after its start (see RunProcess).
  long long killAfterMicroseconds = -1;
  // The run's texts may show cut off (a test that takes the font away on purpose).
  bool textsMayBeCut = false;
};

// Runs the installer with OS2_SYSTEM, OS2_DISPLAY=script:FILE and OS2_TRANSCRIPT=FILE set.
// Every text the run showed must have shown in full: a control of a dialog or a message box
// that the transcript marks "clipped" (the renderer could not fit its text into its box) fails
// the test, unless it is one of KnownClippedTexts (or the options allow it).
InstallerRun RunInstaller(const RunOptions& options);

// The texts a run showed cut off: "dialog 332 control 356", "message box \"TEXT\"".
std::vector<std::string> ClippedTexts(const InstallerRun& run);

// Dialog 332's first text gets 14 dialog units (28 pixels, two lines) from its template for a
// text of three lines in the system font; no legible face fits it. The walk of every page
// (probes_e2e_test.cpp) checks that it is still cut, so this list cannot outlive a fix.
inline const std::vector<std::string> KnownClippedTexts = {"dialog 332 control 356"};

}  // namespace e2e
