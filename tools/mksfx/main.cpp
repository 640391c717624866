// mksfx: builds a self-extracting installer from a package description, lists, verifies and
// unpacks one (the usage text below has the command line).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "package/header.h"
#include "tools/common/archive_ops.h"
#include "tools/common/archive_source.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/mksfx/archive_check.h"
#include "tools/mksfx/build.h"
#include "tools/mksfx/image.h"
#include "tools/mksfx/package_ini.h"
#include "tools/mksfx/product_checks.h"
#include "tools/mksfx/stub_identity.h"
#include "tools/mksfx/stub_kind.h"

namespace fs = std::filesystem;

namespace {

constexpr const char Usage[] =
    "usage: mksfx build PACKAGE.ini -o INSTALL.EXE [--stub FILE] [--jobs N] [--strict] [--allow-debug-stub] [-q]\n"
    "       mksfx list [-v] INSTALL.EXE\n"
    "       mksfx verify INSTALL.EXE\n"
    "       mksfx extract [-q] [--package N|NAME] INSTALL.EXE DIR\n"
    "       mksfx --help | -h | --version\n"
    "\n"
    "  build     append the header and packages of PACKAGE.ini to the installer program\n"
    "            and write INSTALL.EXE; prints \"wrote INSTALL.EXE: 2 packages, 42 files, 12.3 MB\"\n"
    "  --stub    the installer program (an ELF executable with the installer's note, no\n"
    "            package yet); default INSTALL beside mksfx\n"
    "  --jobs N  encoders at work at once (default one per core up to 3, which keeps a build\n"
    "            under 64 MB; each more costs about 10 MB; 1: one file after the other);\n"
    "            the installer is the same byte for byte whatever N is\n"
    "  --strict  refuse (instead of warn about) a product the installer would install wrongly\n"
    "  --allow-debug-stub\n"
    "            take a stub built with the sanitizers (refused otherwise: a shipped installer\n"
    "            would carry their run-time)\n"
    "  list      the header's fields and the packages; -v also every package's files (size,\n"
    "            packed size, method, time, attributes, check, name), as acepack l shows them\n"
    "  verify    read the installer the way the installer does and report what it would get\n"
    "            wrong\n"
    "  extract   unpack the packages without installing: each into DIR/<package name>/, or\n"
    "            with --package only that one (its index from 0, or its name) into DIR itself;\n"
    "            nothing is written outside DIR\n"
    "  -q        quiet: no summary line and no progress line\n"
    "\n"
    "A progress line shows on stderr, when it is a terminal, while a large package is packed or\n"
    "extracted.\n"
    "\n"
    "exit codes: 0 done; 1 failed (a refused description or stub, an unreadable or damaged\n"
    "installer, a problem verify found, a write error); 2 wrong command line (nothing done)\n";

using tools::Fail;

// More encoders than this would only wait on each other and the disk.
constexpr std::uint64_t MostJobs = 256;

// An empty file counts as read and gives an empty string; false means that the file could not be
// opened.
bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

// The link names the running program, so the stub is found whatever the current directory is. If
// the link cannot be read, ec takes the error instead of an exception and the result is the
// relative path "INSTALL".
fs::path DefaultStub() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / "INSTALL";
}

// The bytes of the files below dir, for the progress line.
std::uint64_t BytesBelow(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

struct BuildRequest {
  fs::path ini, output, stub = DefaultStub();
  bool quiet = false;
  bool strict = false;
  bool allowDebugStub = false;
  int jobs = 0;  // encoders at once; 0: the encoder's default
};

int Build(const BuildRequest& request) {
  const fs::path& output = request.output;
  const fs::path& stubPath = request.stub;
  mksfx::PackageDescription description;
  std::vector<std::string> errors;
  if (!mksfx::ReadPackageDescription(request.ini, &description, &errors)) {
    for (const std::string& e : errors) Fail(e);
    return 1;
  }
  std::string error;
  std::string stub;
  std::error_code ec;
  if (fs::is_directory(stubPath, ec)) return Fail("the stub " + stubPath.string() + " is a directory");
  if (!ReadWhole(stubPath, &stub)) return Fail("cannot read the stub " + stubPath.string());
  const std::string notAStub = mksfx::WhatIsNotAStub(stub);
  if (!notAStub.empty()) return Fail("the stub " + stubPath.string() + " is " + notAStub);
  const std::string refusal = mksfx::SanitizedStubRefusal(stubPath, mksfx::ReadStubKind(stub));
  if (!request.allowDebugStub && !refusal.empty()) return Fail(refusal);

  // The packages are packed side by side, so the line names them all while they are.
  tools::ProgressLine progress(!request.quiet);
  if (progress.active()) {
    std::uint64_t bytes = 0;
    std::string names;
    for (const mksfx::PackageSpec& package : description.packages) {
      if (!package.archive.empty()) continue;
      bytes += BytesBelow(package.dir);
      names += (names.empty() ? "" : ", ") + package.name;
    }
    if (!names.empty()) progress.Show("packing " + names, bytes);
  }
  const auto checkProduct = [&](const std::vector<mksfx::ArchiveCheck>& packages) {
    progress.Clear();
    std::vector<mksfx::PackageContents> contents;
    for (std::size_t i = 0; i < packages.size(); ++i) {
      contents.push_back({description.packages[i].name, packages[i].names, packages[i].solid});
    }
    return mksfx::ReportFindings(mksfx::CheckProduct(description.fields, contents), request.strict);
  };
  mksfx::BuiltInstaller built;
  const bool ok = mksfx::BuildInstaller(description, stub, output, request.jobs, checkProduct, &built, &error);
  progress.Clear();
  if (!ok) return error.empty() ? 1 : Fail(error);
  if (!request.quiet) {
    std::cout << "wrote " << output.string() << ": " << tools::Count(description.packages.size(), "package", "packages")
              << ", " << tools::Count(built.files, "file", "files") << ", " << tools::DescribeSize(built.size) << "\n";
  }
  return 0;
}

// Prints the reason itself and returns false; the callers turn that into exit status 1, so Fail's
// own result is not used.
bool LoadLayout(const fs::path& path, std::string* image, mksfx::ImageLayout* layout) {
  std::string error;
  if (!ReadWhole(path, image)) {
    Fail("cannot read " + path.string());
    return false;
  }
  if (!mksfx::ReadLayout(*image, layout, &error)) {
    Fail(path.string() + ": " + error);
    return false;
  }
  return true;
}

int ListFiles(const fs::path& path);

int List(const fs::path& path, bool verbose) {
  std::string image;
  mksfx::ImageLayout layout;
  if (!LoadLayout(path, &image, &layout)) return 1;
  const std::string_view stub = std::string_view(image).substr(0, layout.headerOffset);
  std::cout << "stub: " << mksfx::DescribeStubKind(mksfx::ReadStubKind(stub)) << "\n";
  std::cout << "header at offset " << layout.headerOffset << ", " << layout.headerTextLength << " bytes of text\n";
  for (std::size_t i = 0; i < 13; ++i) {
    std::cout << mksfx::HeaderFieldSpecs[i].key << " = " << layout.fields[i] << "\n";
  }
  std::cout << "packages = " << layout.fields[13] << "\n";
  for (std::size_t i = 0; i < layout.packages.size(); ++i) {
    const mksfx::ImagePackage& p = layout.packages[i];
    std::cout << "package " << i << " " << p.name << ": " << p.files << " files, " << p.archiveSize
              << " bytes at offset " << p.archiveOffset << "\n";
  }
  if (!verbose) return 0;
  std::cout.flush();
  return ListFiles(path);
}

// Opens an installer as the installer reads itself; false when it cannot or it is none.
bool OpenInstaller(const fs::path& path, tools::ArchiveFile* file) {
  std::string error;
  if (!file->Open(path.string(), &error)) {
    Fail(error);
    return false;
  }
  if (!file->installer()) {
    Fail(path.string() + " is not an installer (no package header); acepack reads an archive");
    return false;
  }
  tools::SendCodecMessagesToStandardError();
  return true;
}

// Every package's files, each package where the installer finds it.
int ListFiles(const fs::path& path) {
  tools::ArchiveFile file;
  if (!OpenInstaller(path, &file)) return 1;
  std::cout << "\nfiles, each package where the installer finds it:\n";
  std::cout.flush();
  return tools::ListFile(file);
}

struct ExtractRequest {
  fs::path installer, destination;
  std::string package;  // index or name; empty: all
  bool quiet = false;
};

// The index of the package named by `wanted` (its index or its name), or -1.
int ChoosePackage(const tools::ArchiveFile& file, const std::string& wanted) {
  const auto& spans = file.archives();
  if (const auto index = tools::ParseDecimal(wanted, spans.size() - 1); index && !spans.empty())
    return static_cast<int>(*index);
  for (const tools::ArchiveSpan& span : spans) {
    if (span.name == wanted) return span.package;
  }
  return -1;
}

int Extract(const ExtractRequest& request) {
  tools::ArchiveFile file;
  if (!OpenInstaller(request.installer, &file)) return 1;
  int package = -1;
  if (!request.package.empty()) {
    package = ChoosePackage(file, request.package);
    if (package < 0) {
      std::string names;
      for (const tools::ArchiveSpan& span : file.archives()) names += (names.empty() ? "" : ", ") + span.name;
      return tools::UsageError("no package " + request.package + " in " + request.installer.string() + ": it has " +
                               tools::Count(file.archives().size(), "package", "packages") + " (" + names + ")");
    }
  }
  tools::ProgressLine progress(!request.quiet);
  tools::ExtractTotals totals;
  const int rc = tools::ExtractFile(file, package, request.destination.string(), progress, &totals);
  if (rc == 0 && !request.quiet)
    std::cout << tools::DescribeExtraction(file, package, totals, request.destination.string()) << "\n";
  return rc;
}

// Unlike Build, this decodes the archives, so damage inside the packed data is found as well as
// damage to the headers.
int Verify(const fs::path& path) {
  std::string image;
  mksfx::ImageLayout layout;
  if (!LoadLayout(path, &image, &layout)) return 1;
  const std::vector<std::string> problems = mksfx::CheckImage(image, layout, true);
  for (const std::string& problem : problems) std::cout << "problem: " << problem << "\n";
  // ReadLayout keeps end within the file, so the subtraction cannot wrap. Extra bytes are a note
  // and leave the exit status as it is.
  if (layout.end != image.size()) {
    std::cout << "note: " << image.size() - layout.end << " bytes behind the last archive are never read\n";
  }
  if (!problems.empty()) return 1;
  std::cout << "ok: header and " << layout.packages.size() << " packages are found at their place\n";
  return 0;
}

// The operands and options of one command; a usage error's exit code when they are wrong.
struct Parsed {
  std::vector<std::string> operands;
  bool quiet = false, verbose = false, strict = false, allowDebugStub = false;
  std::string output, stub, package, jobs;
};

std::optional<int> Parse(const std::vector<std::string>& args, Parsed* parsed) {
  const std::string& command = args[0];
  struct Valued {
    const char* option;
    const char* command;
    std::string* value;
  };
  const Valued valued[] = {
      {"-o", "build", &parsed->output}, {"--stub", "build", &parsed->stub}, {"--package", "extract", &parsed->package},
      {"--jobs", "build", &parsed->jobs}};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool taken = false;
    for (const Valued& v : valued) {
      if (command != v.command) continue;
      const tools::OptionValue given = tools::TakeOptionValue(args, &i, v.option);
      if (!given.matched) continue;
      if (given.missing || given.value.empty()) return tools::UsageError(std::string(v.option) + " needs a value");
      *v.value = given.value;
      taken = true;
      break;
    }
    if (taken) continue;
    if (arg == "-q" && (command == "build" || command == "extract")) {
      parsed->quiet = true;
    } else if (arg == "-v" && command == "list") {
      parsed->verbose = true;
    } else if (arg == "--strict" && command == "build") {
      parsed->strict = true;
    } else if (arg == "--allow-debug-stub" && command == "build") {
      parsed->allowDebugStub = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return tools::UsageError("unknown option " + arg);
    } else {
      parsed->operands.push_back(arg);
    }
  }
  return std::nullopt;
}

// The operands a command takes, by the names the usage gives them.
std::optional<int> CheckOperands(const std::vector<std::string>& operands, const std::vector<const char*>& names) {
  if (operands.size() < names.size()) return tools::UsageError(std::string("missing ") + names[operands.size()]);
  if (operands.size() > names.size()) return tools::UsageError("unexpected argument " + operands[names.size()]);
  return std::nullopt;
}

int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  if (command != "build" && command != "list" && command != "verify" && command != "extract")
    return tools::UsageError("unknown command " + command);
  Parsed parsed;
  if (auto wrong = Parse(args, &parsed)) return *wrong;
  const std::vector<std::string>& operands = parsed.operands;
  if (command == "build") {
    if (auto wrong = CheckOperands(operands, {"PACKAGE.ini"})) return *wrong;
    if (parsed.output.empty()) return tools::UsageError("missing -o OUTPUT");
    BuildRequest request;
    request.ini = operands[0];
    request.output = parsed.output;
    if (!parsed.stub.empty()) request.stub = parsed.stub;
    request.quiet = parsed.quiet;
    request.strict = parsed.strict;
    request.allowDebugStub = parsed.allowDebugStub;
    if (!parsed.jobs.empty()) {
      const auto jobs = tools::ParseDecimal(parsed.jobs, MostJobs);
      if (!jobs || *jobs < 1) return tools::UsageError("--jobs must be 1 to " + std::to_string(MostJobs));
      request.jobs = static_cast<int>(*jobs);
    }
    return Build(request);
  }
  if (command == "extract") {
    if (auto wrong = CheckOperands(operands, {"INSTALL.EXE", "DIR"})) return *wrong;
    return Extract({operands[0], operands[1], parsed.package, parsed.quiet});
  }
  if (auto wrong = CheckOperands(operands, {"INSTALL.EXE"})) return *wrong;
  if (command == "list") return List(operands[0], parsed.verbose);
  return Verify(operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
  tools::SetToolName("mksfx");
  tools::FailWritesPastTheFileSizeLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto answered = tools::AnswerHelpOrVersion(Usage, args)) return *answered;
  if (args.empty()) return tools::UsageError("missing command (build, list, verify or extract)");
  return Run(args);
}
