/*
 * Builds installers for a small made-up product, runs them under scripted answers and reads back
 * what they leave on an OS/2 system kept in a host folder. ProductPackage and ProductHeader define
 * the product; BuildInstaller lays it out on disk and packs it, and ProductInstallerWithRoot keeps
 * the result for later tests. The expected log lines, objects and configuration lines are separate
 * literals, so a change to the product has to be repeated there. Answer scripts are text pieces
 * joined in page order, ExpressToProgress or CustomToProgress first and FinishLater after it, then
 * handed to Install.
 */
#include "tests/e2e/install_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>

namespace e2e::install {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date; 0
  // would shift summer dates by an hour in zones that have it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::time_t ProductStamp() { return LocalTime(2024, 5, 6, 7, 8, 10); }

// ---- the test product -------------------------------------------------------------------

std::string RandomBytes(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    // Seed 0 first becomes 1013904223, whose top byte is 60, the character '<'.
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

namespace {

std::string Prose(int paragraphs, int first) {
  static const char* const words[] = {"display", "driver", "mode",   "palette", "screen",
                                      "refresh", "window", "colour", "pixel",   "monitor"};
  std::string text;
  for (int p = 0; p < paragraphs; ++p) {
    // A step of 3 through ten words visits all of them before repeating, so words 11 and 12 of a
    // paragraph equal its first two. Paragraph 0 with first = 0 takes indices 0, 3, 6, 9, 2, 5, 8,
    // 1, 4, 7, 0, 3.
    for (int w = 0; w < 12; ++w) text += std::string(words[(p * 7 + w * 3 + first) % 10]) + " ";
    text += "end of paragraph " + std::to_string(p) + ".\r\n";
  }
  return text;
}

// The opening comment is what makes the OS/2 command processor treat a .cmd file as REXX. The
// second lineout has no text and closes SETUP.LOG.
const char SetupScript[] =
    "/* Test product setup: leaves a trace in the directory it is run in. */\r\n"
    "parse arg product .\r\n"
    "call lineout 'SETUP.LOG', 'setup ran for:' product\r\n"
    "call lineout 'SETUP.LOG'\r\n"
    "exit 0\r\n";

void WriteTree(const fs::path& dir, const PackageTree& tree) {
  fs::create_directories(dir);
  for (const ProductFile& file : tree.files) {
    std::string relative = file.name;
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    const fs::path host = dir / relative;
    // A trailing separator marks a directory entry, whose data is ignored. The empty check must
    // come first, since back() is undefined on an empty string.
    if (!relative.empty() && relative.back() == '/') {
      fs::create_directories(host);
    } else {
      WriteFile(host, file.data);
    }
  }
  // Times are set in a second pass because creating an entry changes the write time of the folder
  // that holds it. The pass covers everything below dir, but not dir itself.
  const std::time_t stamp = ProductStamp();
  const struct utimbuf times = {stamp, stamp};
  for (const auto& entry : fs::recursive_directory_iterator(dir)) ::utime(entry.path().c_str(), &times);
}

}  // namespace

PackageTree SupportPackage() {
  return {"Support",
          {{"driver.tab", "0 1234:1111 GWQTEST.DLL ; emulated VGA\r\n"}, {"license.txt", "Test licence\r\n"}},
          false};
}

PackageTree ProductPackage() {
  return {"Product",
          {{"OS2\\", ""},
           {"OS2\\DRIVERS\\", ""},
           {"OS2\\DRIVERS\\VANTROS\\", ""},
           {"OS2\\DRIVERS\\VANTROS\\CONFIG\\", ""},
           {"OS2\\DRIVERS\\VANTROS\\CONFIG\\vantros.cfg", "[vantros]\r\ndriver=GWQTEST\r\n"},
           {"OS2\\gwqtest.sys", RandomBytes(3000, 1)},
           {"USERDIR\\", ""},
           {"USERDIR\\DLL\\", ""},
           {"USERDIR\\DLL\\GWQTEST.DLL", RandomBytes(5000, 2)},
           {"USERDIR\\disk\\", ""},
           {"USERDIR\\disk\\setup.cmd", SetupScript},
           {"USERDIR\\docs\\", ""},
           {"USERDIR\\docs\\guide.txt", Prose(60, 0)},
           {"USERDIR\\readme.txt", Prose(20, 0) + Prose(10, 3)},
           {"USERDIR\\tool.exe", RandomBytes(4000, 3)}},
          true};
}

std::vector<std::string> ProductBlocks() {
  std::vector<std::string> names;
  for (const ProductFile& file : ProductPackage().files) {
    std::string name = file.name;
    // Directory names lose their final backslash here: "OS2\DRIVERS\" becomes "OS2\DRIVERS". Every
    // name in the product list is non-empty, as back() requires.
    if (name.back() == '\\') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// The name must match exactly, including the final backslash of a directory. An unknown name fails
// the test but still returns an empty string, so the caller goes on.
std::string ProductData(const std::string& name) {
  for (const ProductFile& file : ProductPackage().files) {
    if (file.name == name) return file.data;
  }
  ADD_FAILURE() << "no product file " << name;
  return {};
}

// In the expected results for drive C, %USERPATH% appears as C:\GWQ and %BOOTDRIVE% as C. The
// colon after %BOOTDRIVE% belongs to the line itself.
HeaderFields ProductHeader() {
  HeaderFields header;
  header.title = "Test Product";
  header.version = "1.0";
  header.caption = "Test Installer";
  header.root = "C:\\";
  header.folders = "Test Folder,,<WP_DESKTOP>,<TP_FOLDER>,ICONVIEW=NONFLOWED;";
  header.programs = "Test^Tool,%USERPATH%\\tool.exe,,<TP_FOLDER>,<TP_TOOL>,STARTUPDIR=%USERPATH%;";
  header.shadows = "Read Me,%USERPATH%\\readme.txt,<TP_FOLDER>,<TP_README>";
  header.objects = "Test on the Web,WPUrl,<TP_FOLDER>,<TP_WEB>,URL=ftp://ftp.example/;";
  header.set = "TP_HOME,%USERPATH%,1";
  header.lists = "LIBPATH,%USERPATH%\\DLL";
  header.lines = "DEVICE=%BOOTDRIVE%:\\OS2\\gwqtest.sys";
  return header;
}

fs::path BuildInstaller(const fs::path& dir, const HeaderFields& header, const std::vector<PackageTree>& packages) {
  std::vector<PackageFixture> fixtures;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // Folders are numbered by position, so packages that share a name do not overwrite each other.
    const fs::path folder = dir / ("package" + std::to_string(i));
    WriteTree(folder, packages[i]);
    fixtures.push_back({packages[i].name, {}, folder, packages[i].solid});
  }
  const fs::path ini = dir / "product.ini";
  WriteFile(ini, PackageIni(header, fixtures));
  const fs::path output = dir / "INSTALL.EXE";
  // The qualifier is needed: inside this namespace the plain name finds this three-argument
  // function and hides the outer one.
  const ProcessResult built = e2e::BuildInstaller(ini, output);
  if (built.exitCode != 0) {
    ADD_FAILURE() << "mksfx build failed (" << built.exitCode << "): " << built.err;
    return {};
  }
  return output;
}

// root must not end in a backslash, since one is added here: "C:" gives "C:\OS2\DRIVERS". The
// order follows the archive, with each folder ahead of its contents.
std::vector<std::string> OsFolderLines(const std::string& root) {
  return {"<NewDir>," + root + "\\OS2\\DRIVERS", "<NewDir>," + root + "\\OS2\\DRIVERS\\VANTROS",
          "<NewDir>," + root + "\\OS2\\DRIVERS\\VANTROS\\CONFIG",
          "<FileInst>," + root + "\\OS2\\DRIVERS\\VANTROS\\CONFIG\\vantros.cfg",
          "<FileInst>," + root + "\\OS2\\gwqtest.sys"};
}

std::vector<std::string> FreshExpressExtraction() {
  std::vector<std::string> lines = OsFolderLines("C:");
  lines.insert(lines.end(), {"<NewDir>,C:\\GWQ", "<NewDir>,C:\\GWQ\\DLL", "<FileInst>,C:\\GWQ\\DLL\\GWQTEST.DLL",
                             "<NewDir>,C:\\GWQ\\disk", "<FileInst>,C:\\GWQ\\disk\\setup.cmd", "<NewDir>,C:\\GWQ\\docs",
                             "<FileInst>,C:\\GWQ\\docs\\guide.txt", "<FileInst>,C:\\GWQ\\readme.txt",
                             "<FileInst>,C:\\GWQ\\tool.exe"});
  return lines;
}

std::vector<std::string> ExpressObjectLines() {
  return {"<WPSFolderAdd>,Test Folder,,<WP_DESKTOP>,<TP_FOLDER>,ICONVIEW=NONFLOWED;",
          "<WPSProgramAdd>,Test^Tool,C:\\GWQ\\tool.exe,,<TP_FOLDER>,<TP_TOOL>,STARTUPDIR=C:\\GWQ;",
          "<WPSShadowAdd>,Read Me,C:\\GWQ\\readme.txt,<TP_FOLDER>,<TP_README>",
          "<WPSObjectAdd>,Test on the Web,WPUrl,<TP_FOLDER>,<TP_WEB>,URL=ftp://ftp.example/;"};
}

// Setup strings are whole strings, so key order and semicolons count: the folder's begins with a
// semicolon, and the program has EXENAME before OBJECTID.
std::vector<ObjectFields> ExpressObjects() {
  return {{"WPFolder", "<WP_DESKTOP>", "<TP_FOLDER>", "Test Folder", ";OBJECTID=<TP_FOLDER>;ICONVIEW=NONFLOWED;"},
          {"WPProgram", "<TP_FOLDER>", "<TP_TOOL>", "Test^Tool",
           "EXENAME=C:\\GWQ\\tool.exe;OBJECTID=<TP_TOOL>;STARTUPDIR=C:\\GWQ;"},
          {"WPShadow", "<TP_FOLDER>", "<TP_README>", "Read Me", "SHADOWID=C:\\GWQ\\readme.txt;OBJECTID=<TP_README>;"},
          {"WPUrl", "<TP_FOLDER>", "<TP_WEB>", "Test on the Web", "OBJECTID=<TP_WEB>;URL=ftp://ftp.example/;"}};
}

// libpath is the complete old line and should end in a semicolon, because the new directory is
// appended directly. "LIBPATH=C:\OS2\DLL;" is expected to be removed and added again as
// "LIBPATH=C:\OS2\DLL;C:\GWQ\DLL;".
std::vector<std::string> FreshExpressConfigLines(const std::string& libpath) {
  return {"<CFAddLine>,C:\\CONFIG.SYS,DEVICE=C:\\OS2\\gwqtest.sys", "<CFAddLine>,C:\\CONFIG.SYS,SET TP_HOME=C:\\GWQ",
          "<CFRemLine>,C:\\CONFIG.SYS," + libpath, "<CFAddLine>,C:\\CONFIG.SYS," + libpath + "C:\\GWQ\\DLL;"};
}

const fs::path& ProductInstaller() { return ProductInstallerWithRoot(ProductHeader().root); }

const fs::path& ProductInstallerWithRoot(const std::string& root) {
  // Both statics live until the program ends, which keeps the installers on disk and the returned
  // references valid; adding to a std::map does not move its existing elements.
  static TempDir dir;
  static std::map<std::string, fs::path> built;
  auto found = built.find(root);
  if (found != built.end()) return found->second;
  HeaderFields header = ProductHeader();
  header.root = root;
  // The count before insertion names the folder root0, root1 and so on, so the colon and
  // backslashes of root stay out of the host path.
  const fs::path folder = dir / ("root" + std::to_string(built.size()));
  // A failed build is stored as well, as an empty path, and later calls for the same root return
  // it without building again.
  return built[root] = BuildInstaller(folder, header, {SupportPackage(), ProductPackage()});
}

// ---- answer scripts -----------------------------------------------------------------------

namespace {

// Stops after expecting page 336 without answering it, so that the caller can append its own
// choice there.
const char ToInstallationType[] =
    "expect 330\nclick 371\n"
    "expect 331\ncheck 361\nclick 371\n"
    "expect 332\nclick 363\nclick 371\n"
    "expect 336\n";

}  // namespace

std::string ExpressToProgress() {
  // The final "click 371" must stay last: the kill test cuts the script at its last occurrence to
  // stop before the installation starts.
  return std::string(ToInstallationType) + "click 362\nclick 371\nexpect 339\nclick 371\n";
}

// destination is the rest of a "type" line, so it must not contain a line break.
std::string CustomToProgress(const std::string& destination, bool activateDriver) {
  return std::string(ToInstallationType) + "click 363\nclick 371\nexpect 337\ntype 367 " + destination +
         "\nclick 371\nexpect 338\nclick " + (activateDriver ? "362" : "363") + "\nclick 371\nexpect 339\nclick 371\n";
}

std::string FinishLater() { return "expect 341\nclick 368\nclick 371\n"; }

// ---- what the installation leaves -----------------------------------------------------------

namespace {

// Splits at CR LF only. "a\r\nb\r\n" gives "a" and "b" with no empty line at the end, and empty
// text gives no lines. Badly ended lines are reported but still returned, so later comparisons can
// show them.
std::vector<std::string> CrLfLines(const std::string& text, const std::string& what) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << what << ": last line without CR LF: " << text.substr(at);
      lines.push_back(text.substr(at));
      break;
    }
    const std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << what << ": a lone CR or LF inside " << line;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

}  // namespace

std::vector<std::string> LogLines(const fs::path& system) { return TextLines(system, "C:\\OS2\\INSTALL\\TVINST.LOG"); }

// A line starting with '[' counts as a title. Without one, start stays 0 and all lines are
// returned; an empty list stays empty.
std::vector<std::string> LastBlock(const std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '[') start = i;
  }
  return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
}

// A missing file fails the test, while an existing empty one gives the same empty list without a
// failure.
std::vector<std::string> TextLines(const fs::path& system, const std::string& os2Path) {
  const auto text = ReadDriveFile(system, os2Path);
  if (!text) {
    ADD_FAILURE() << os2Path << " is missing";
    return {};
  }
  return CrLfLines(*text, os2Path);
}

std::vector<ObjectFields> DesktopObjects(const fs::path& system) {
  std::vector<ObjectFields> objects;
  for (const os2::wps::DesktopObject& o : os2::wps::ListObjects(system))
    objects.push_back({o.className, o.location, o.objectId, o.title, o.setup});
  return objects;
}

std::time_t WriteTime(const fs::path& system, const std::string& os2Path) {
  struct stat st {};
  if (::stat(DrivePath(system, os2Path).c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

// stat comes before any read because reading can move the access time, so a second check of the
// same file may see a different one. The ASSERT leaves this function only, not the calling test.
void ExpectAsPacked(const fs::path& system, const std::string& archived, const std::string& os2Path) {
  struct stat st {};
  ASSERT_EQ(::stat(DrivePath(system, os2Path).c_str(), &st), 0) << os2Path << " is missing";
  EXPECT_EQ(st.st_mtime, ProductStamp()) << os2Path;
  if (archived != "USERDIR\\disk\\setup.cmd") {
    EXPECT_EQ(st.st_atime, ProductStamp()) << os2Path;
  }
  EXPECT_EQ(ReadDriveFile(system, os2Path), ProductData(archived)) << os2Path;
}

void PlaceFile(const fs::path& system, const std::string& os2Path, const std::string& bytes, std::time_t time) {
  ASSERT_TRUE(WriteDriveFile(system, os2Path, bytes)) << os2Path;
  // Set after the write, which would otherwise put the current time on the file.
  const struct utimbuf times = {time, time};
  ASSERT_EQ(::utime(DrivePath(system, os2Path).c_str(), &times), 0) << os2Path;
}

// Looks at the owner's write bit, not at whether this process could write: mode 0444 gives true,
// 0644 false. A missing file also gives false.
bool IsReadOnly(const fs::path& system, const std::string& os2Path) {
  struct stat st {};
  if (::stat(DrivePath(system, os2Path).c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0;
}

void AddSystemSetting(const fs::path& system, const std::string& section, const std::string& line) {
  const fs::path ini = system / "system.ini";
  std::string text = ReadFile(ini).value_or("");
  const std::string heading = "[" + section + "]\n";
  const std::size_t at = text.find(heading);
  if (at == std::string::npos) {
    // Ends an unfinished last line so the heading starts its own: "[a]\nx=1" with section b and
    // line y=2 becomes "[a]\nx=1\n[b]\ny=2\n".
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += heading + line + "\n";
  } else {
    // The line goes directly below the heading, ahead of existing settings; an older line with the
    // same key is not removed.
    text.insert(at + heading.size(), line + "\n");
  }
  ASSERT_TRUE(WriteFile(ini, text));
}

std::vector<Shown> ShownToUser(const InstallerRun& run) {
  std::vector<Shown> shown;
  std::string lastQuestion;
  for (const JsonValue& event : run.events) {
    const std::string kind = event.Str("event");
    if (kind == "msgbox") {
      shown.emplace_back("msgbox", event.Str("text"));
      lastQuestion.clear();
      continue;
    }
    if (kind != "dialog") continue;
    if (event.Int("id") != 269) {
      lastQuestion.clear();
      continue;
    }
    // A dialog is written again before each step taken on it: one question, one entry.
    const JsonValue* controls = event.Get("controls");
    if (controls == nullptr) continue;
    for (const JsonValue& control : controls->items) {
      if (control.Int("id") != 270) continue;
      const std::string text = control.Str("text");
      // Successive questions are told apart by text alone. A message box or another dialog clears
      // lastQuestion, so question A, A, message box, A yields A, the message box and A again.
      if (text != lastQuestion) shown.emplace_back("question", text);
      lastQuestion = text;
    }
  }
  return shown;
}

std::vector<std::pair<std::string, std::string>> Sessions(const InstallerRun& run) {
  std::vector<std::pair<std::string, std::string>> sessions;
  for (const JsonValue* e : run.Events("session")) sessions.emplace_back(e->Str("inputs"), e->Str("directory"));
  return sessions;
}

namespace {

// The last events of a transcript, one line each, to show where a script and a run parted.
std::string TranscriptTail(const InstallerRun& run) {
  std::ostringstream out;
  const std::size_t shown = 8;
  // The comparison keeps the unsigned subtraction from wrapping: 20 events start at 12, 5 events
  // at 0.
  const std::size_t from = run.events.size() > shown ? run.events.size() - shown : 0;
  for (std::size_t i = from; i < run.events.size(); ++i) {
    const JsonValue& e = run.events[i];
    out << "  " << e.Str("event") << " id=" << e.Int("id") << " line=" << e.Int("line") << " " << e.Str("text")
        << e.Str("inputs") << "\n";
  }
  return out.str();
}

}  // namespace

InstallerRun Install(const fs::path& installer, const fs::path& system, const std::string& answers,
                     int timeoutSeconds) {
  RunOptions options;
  options.installer = installer;
  options.system = system;
  options.answers = answers;
  options.timeoutSeconds = timeoutSeconds;
  return Install(options);
}

// The exit code is not required to be 0; callers check that themselves. All checks here are
// non-fatal, so the run is returned even after a failure.
InstallerRun Install(const RunOptions& options) {
  InstallerRun run = RunInstaller(options);
  EXPECT_FALSE(run.timedOut) << "the installer did not end";
  // The error output is searched because the undefined-behaviour sanitizer by default reports and
  // lets the program continue, which the exit code need not show.
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error:"})
    EXPECT_EQ(run.err.find(report), std::string::npos) << run.err;
  // A test that means its answers to run out calls RunInstaller directly, as the kill test does
  // when it expects 90.
  if (run.exitCode == 90 || run.exitCode == 91)
    ADD_FAILURE() << "the answer script did not fit:\n" << TranscriptTail(run);
  return run;
}

}  // namespace e2e::install
