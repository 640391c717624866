// The tools' command lines as processes: --help, -h and --version, and every kind of wrong
// argument named on stderr with the hint to --help and exit code 2, nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = e2e::fs;

// Runs mksfx, acepack and os2sys as real processes, one per table row, and holds each run to its
// exit code, its stderr text and either its whole stdout or a phrase in it. A row of this type
// travels as the test parameter: the single test body turns its arguments into a command line,
// starts the tool in a fresh directory of its own and compares the results. Rows for wrong command
// lines get their expected stderr from one helper, so the wording around the message is kept in
// one place. No state is shared between rows, so they can run in any order.
struct CliCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // The first element is the tool's bare name and must be there: the test reads it without
  // checking for an empty list.
  std::vector<std::string> args;  // after the program; "@" stands for a fresh directory
  int exitCode;
  // Rows that set outHolds leave this empty, and it is then not compared.
  std::string out;                 // exactly, unless outHolds is set
  // Compared for help rows too, so an empty string here demands that the tool prints nothing on
  // stderr.
  std::string err;                 // exactly
  const char* outHolds = nullptr;  // help texts: what they must hold
};
// GoogleTest finds this overload by the parameter's type, so it has to stay in the same namespace
// as CliCase; without it a failure would show the struct as raw bytes.
void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

// For "mksfx" and "missing DIR" this gives "mksfx: missing DIR", then "try 'mksfx --help'", each
// ended by a newline. The comparison is exact, so a further line on stderr fails the row.
std::string UsageError(const std::string& tool, const std::string& message) {
  return tool + ": " + message + "\ntry '" + tool + " --help'\n";
}

class ToolCommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(ToolCommandLine, AnswersOnItsStreamWithItsExitCode) {
  const CliCase& c = GetParam();
  e2e::TempDir dir;
  std::vector<std::string> argv;
  // Only an argument that is exactly "@" is replaced, and it becomes the same directory the tool
  // is started in.
  for (const std::string& arg : c.args) argv.push_back(arg == "@" ? dir.path().string() : arg);
  const std::string tool = argv[0];
  // The bare name is kept in tool for the lookup; what gets started is the path of the built
  // program.
  argv[0] = e2e::Program(tool).string();
  // Names such as x.ini or I.EXE in the rows are relative, so they resolve inside the empty
  // directory and a file written by mistake would turn up there.
  const e2e::ProcessResult r = e2e::RunProcess(argv, {}, 60, "", {}, dir.path());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(r.err, c.err);
  if (c.outHolds != nullptr) {
    EXPECT_NE(r.out.find(c.outHolds), std::string::npos) << r.out;
    // Every help text says what the exit codes mean.
    EXPECT_NE(r.out.find("xit codes: 0 done; 1 failed"), std::string::npos) << r.out;
    // Searched for apart from the codes 0 and 1, so a help text may break the line or put other
    // words between them.
    EXPECT_NE(r.out.find("2 wrong command line"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  // In the AcepackLevelTooHigh row, for example, a p.ace left behind would make this fail even if
  // the message and exit code were right.
  if (c.exitCode == 2) {
    // A wrong command line does nothing: the working directory stays empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// Taken from the build's macro, so the version rows need no edit when the number changes.
const std::string Version = GWQ_VERSION;

// Each wrong command line has a single mistake, so the expected message does not depend on which
// check comes first. MksfxHelpAfterACommand differs on purpose: it also lacks -o, which alone
// gives exit code 2 in MksfxMissingOutput, and so shows that --help wins.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolCommandLine,
    ::testing::Values(
        // Help and version, on stdout with exit code 0, wherever they stand.
        CliCase{"MksfxHelp", {"mksfx", "--help"}, 0, "", "", "usage: mksfx build PACKAGE.ini -o INSTALL.EXE"},
        CliCase{"MksfxShortHelp", {"mksfx", "-h"}, 0, "", "", "mksfx extract [-q] [--package N|NAME] INSTALL.EXE DIR"},
        CliCase{"MksfxHelpAfterACommand", {"mksfx", "build", "x.ini", "--help"}, 0, "", "", "mksfx list [-v]"},
        CliCase{"MksfxVersion", {"mksfx", "--version"}, 0, "mksfx " + Version + "\n", ""},
        CliCase{"AcepackHelp", {"acepack", "--help"}, 0, "", "", "acepack a [--solid] [--store] [--level N] [--jobs N] [-q]"},
        CliCase{"AcepackShortHelp", {"acepack", "-h"}, 0, "", "", "acepack x [-q] ARCHIVE DESTDIR"},
        CliCase{"AcepackVersion", {"acepack", "--version"}, 0, "acepack " + Version + "\n", ""},
        CliCase{"Os2sysHelp", {"os2sys", "--help"}, 0, "", "", "os2sys create DIR [options]"},
        CliCase{"Os2sysShortHelp", {"os2sys", "-h"}, 0, "", "", "--drive X[=MB]"},
        CliCase{"Os2sysCreateHelp", {"os2sys", "create", "--help"}, 0, "", "", "--pci VALUE"},
        CliCase{"Os2sysVersion", {"os2sys", "--version"}, 0, "os2sys " + Version + "\n", ""},
        // mksfx usage errors.
        CliCase{"MksfxNoCommand",
                {"mksfx"},
                2,
                "",
                UsageError("mksfx", "missing command (build, list, verify or extract)")},
        CliCase{"MksfxUnknownCommand", {"mksfx", "bild", "x.ini"}, 2, "", UsageError("mksfx", "unknown command bild")},
        CliCase{"MksfxMissingOutput", {"mksfx", "build", "x.ini"}, 2, "", UsageError("mksfx", "missing -o OUTPUT")},
        CliCase{"MksfxMissingDescription",
                {"mksfx", "build", "-o", "I.EXE"},
                2,
                "",
                UsageError("mksfx", "missing PACKAGE.ini")},
        CliCase{"MksfxUnknownOption",
                {"mksfx", "build", "x.ini", "-o", "I.EXE", "--levle"},
                2,
                "",
                UsageError("mksfx", "unknown option --levle")},
        CliCase{"MksfxOutputWithoutValue",
                {"mksfx", "build", "x.ini", "-o"},
                2,
                "",
                UsageError("mksfx", "-o needs a value")},
        CliCase{"MksfxStubWithoutValue",
                {"mksfx", "build", "x.ini", "-o", "I.EXE", "--stub="},
                2,
                "",
                UsageError("mksfx", "--stub needs a value")},
        CliCase{"MksfxOptionOfAnotherCommand",
                {"mksfx", "list", "-q", "I.EXE"},
                2,
                "",
                UsageError("mksfx", "unknown option -q")},
        CliCase{"MksfxExtraOperand",
                {"mksfx", "verify", "I.EXE", "J.EXE"},
                2,
                "",
                UsageError("mksfx", "unexpected argument J.EXE")},
        CliCase{"MksfxExtractWithoutDir", {"mksfx", "extract", "I.EXE"}, 2, "", UsageError("mksfx", "missing DIR")},
        CliCase{"MksfxPackageWithoutValue",
                {"mksfx", "extract", "I.EXE", "out", "--package"},
                2,
                "",
                UsageError("mksfx", "--package needs a value")},
        // acepack usage errors.
        CliCase{"AcepackNoCommand", {"acepack"}, 2, "", UsageError("acepack", "missing command (a, x, l or t)")},
        CliCase{"AcepackUnknownCommand", {"acepack", "e", "p.ace"}, 2, "", UsageError("acepack", "unknown command e")},
        CliCase{"AcepackUnknownOption",
                {"acepack", "a", "--levle", "3", "p.ace", "@"},
                2,
                "",
                UsageError("acepack", "unknown option --levle")},
        CliCase{"AcepackLevelTooHigh",
                {"acepack", "a", "--level", "6", "p.ace", "@"},
                2,
                "",
                UsageError("acepack", "level must be 1 to 5")},
        CliCase{"AcepackLevelZero",
                {"acepack", "a", "--level=0", "p.ace", "@"},
                2,
                "",
                UsageError("acepack", "level must be 1 to 5")},
        CliCase{"AcepackLevelNoNumber",
                {"acepack", "a", "--level", "fast", "p.ace", "@"},
                2,
                "",
                UsageError("acepack", "level must be 1 to 5")},
        CliCase{"AcepackMissingDir", {"acepack", "a", "p.ace"}, 2, "", UsageError("acepack", "missing DIR")},
        CliCase{
            "AcepackMissingDestination", {"acepack", "x", "p.ace"}, 2, "", UsageError("acepack", "missing DESTDIR")},
        CliCase{"AcepackMissingArchive", {"acepack", "t"}, 2, "", UsageError("acepack", "missing ARCHIVE")},
        CliCase{"AcepackExtraOperand",
                {"acepack", "l", "p.ace", "q.ace"},
                2,
                "",
                UsageError("acepack", "unexpected argument q.ace")},
        CliCase{
            "AcepackQuietListing", {"acepack", "l", "-q", "p.ace"}, 2, "", UsageError("acepack", "unknown option -q")},
        // os2sys usage errors.
        CliCase{"Os2sysNoCommand", {"os2sys"}, 2, "", UsageError("os2sys", "missing command (create or show)")},
        CliCase{"Os2sysUnknownCommand", {"os2sys", "make", "sys"}, 2, "", UsageError("os2sys", "unknown command make")},
        CliCase{"Os2sysUnknownOption",
                {"os2sys", "create", "sys", "--levle"},
                2,
                "",
                UsageError("os2sys", "unknown option --levle")},
        CliCase{"Os2sysBadFixpak",
                {"os2sys", "create", "sys", "--fixpak", "x"},
                2,
                "",
                UsageError("os2sys", "--fixpak needs a number")},
        CliCase{
            "Os2sysMissingDirectory", {"os2sys", "create"}, 2, "", UsageError("os2sys", "create needs a directory")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
