// mksfx: builds a self-extracting installer from a package description, lists and verifies one.
//
//   mksfx build PACKAGE.ini -o INSTALL.EXE [--stub FILE] [--strict] [--allow-debug-stub]
//   mksfx list INSTALL.EXE
//   mksfx verify INSTALL.EXE
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "package/header.h"
#include "tools/common/output_file.h"
#include "tools/mksfx/archive_check.h"
#include "tools/mksfx/image.h"
#include "tools/mksfx/pack.h"
#include "tools/mksfx/package_ini.h"
#include "tools/mksfx/product_checks.h"
#include "tools/mksfx/stub_kind.h"

namespace fs = std::filesystem;

namespace {

constexpr const char Usage[] =
    "usage: mksfx build PACKAGE.ini -o INSTALL.EXE [--stub FILE] [--strict] [--allow-debug-stub]\n"
    "       mksfx list INSTALL.EXE\n"
    "       mksfx verify INSTALL.EXE\n"
    "The stub (the installer program) is taken from INSTALL beside mksfx unless --stub names one;\n"
    "a stub built with the sanitizers is refused unless --allow-debug-stub is given.\n";

int Fail(const std::string& message) {
  std::cerr << "mksfx: " << message << "\n";
  return 1;
}

bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

fs::path DefaultStub() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / "INSTALL";
}

bool ArchiveOf(const mksfx::PackageSpec& package, std::string* archive, std::string* error) {
  if (!package.archive.empty()) {
    if (ReadWhole(package.archive, archive)) return true;
    *error = "[package " + package.name + "] cannot read archive " + package.archive.string();
    return false;
  }
  if (mksfx::PackDirectory(package.dir, package.solid, archive, error)) return true;
  *error = "[package " + package.name + "] " + *error;
  return false;
}

// The installer takes the output's name only when it has been written whole, so a failed build
// (a full disk, a file-size limit) leaves an installer that was there before as it was.
int WriteInstaller(const fs::path& output, const std::string& image) {
  constexpr mode_t ExecutableMode = 0755;
  tools::ReplacementFile file(output);
  std::string error;
  if (!file.Open(&error)) return Fail(error);
  if (int failed = tools::WriteAll(file.fd(), image.data(), image.size()))
    return Fail("cannot write " + output.string() + ": " + std::strerror(failed));
  if (!file.Commit(ExecutableMode, &error)) return Fail(error);
  return 0;
}

int Build(const fs::path& ini, const fs::path& output, const fs::path& stubPath, bool strict,
          bool allowDebugStub) {
  mksfx::PackageDescription description;
  std::vector<std::string> errors;
  if (!mksfx::ReadPackageDescription(ini, &description, &errors)) {
    for (const std::string& e : errors) Fail(e);
    return 1;
  }
  std::string error;
  std::string stub;
  if (!ReadWhole(stubPath, &stub)) return Fail("cannot read the stub " + stubPath.string());
  const std::string refusal = mksfx::SanitizedStubRefusal(stubPath, mksfx::ReadStubKind(stub));
  if (!allowDebugStub && !refusal.empty()) return Fail(refusal);

  std::vector<std::string> names, archives;
  std::vector<std::size_t> files;
  std::vector<mksfx::PackageContents> contents;
  for (const mksfx::PackageSpec& package : description.packages) {
    std::string archive;
    if (!ArchiveOf(package, &archive, &error)) return Fail(error);
    const mksfx::ArchiveCheck check = mksfx::CheckArchive(archive, false);
    if (!check.opened) return Fail("[package " + package.name + "] is not an ACE archive");
    names.push_back(package.name);
    files.push_back(check.fileBlocks);
    contents.push_back({package.name, check.names, check.solid});
    archives.push_back(std::move(archive));
  }

  if (!mksfx::ReportFindings(mksfx::CheckProduct(description.fields, contents), strict)) return 1;

  const std::string image = mksfx::AssembleImage(stub, description.fields, names, archives, files);
  // No field holds a '~', so the first one behind the stub ends the header text.
  const std::size_t textLength = image.find('~', stub.size()) - stub.size() - std::strlen(mksfx::HeaderMagic) + 1;
  if (textLength > static_cast<std::size_t>(HeaderTextLimit)) {
    return Fail("the header text (" + std::to_string(textLength) + " bytes with its '~') is longer than " +
                std::to_string(HeaderTextLimit) + " bytes");
  }
  mksfx::ImageLayout layout;
  if (!mksfx::ReadLayout(image, &layout, &error)) return Fail(error);
  if (layout.headerOffset != stub.size()) {
    return Fail("the header would not be found at its place behind the stub");
  }
  for (const std::string& problem : mksfx::CheckImage(image, layout, false)) return Fail(problem);

  return WriteInstaller(output, image);
}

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

int List(const fs::path& path) {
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
  return 0;
}

int Verify(const fs::path& path) {
  std::string image;
  mksfx::ImageLayout layout;
  if (!LoadLayout(path, &image, &layout)) return 1;
  const std::vector<std::string> problems = mksfx::CheckImage(image, layout, true);
  for (const std::string& problem : problems) std::cout << "problem: " << problem << "\n";
  if (layout.end != image.size()) {
    std::cout << "note: " << image.size() - layout.end << " bytes behind the last archive are never read\n";
  }
  if (!problems.empty()) return 1;
  std::cout << "ok: header and " << layout.packages.size() << " packages are found at their place\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::FailWritesPastTheFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 2 && args[0] == "verify") return Verify(args[1]);
  if (!args.empty() && args[0] == "build") {
    fs::path ini, output, stub = DefaultStub();
    bool strict = false;
    bool allowDebugStub = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-o" && i + 1 < args.size()) {
        output = args[++i];
      } else if (args[i] == "--strict") {
        strict = true;
      } else if (args[i] == "--stub" && i + 1 < args.size()) {
        stub = args[++i];
      } else if (args[i] == "--allow-debug-stub") {
        allowDebugStub = true;
      } else if (ini.empty() && args[i][0] != '-') {
        ini = args[i];
      } else {
        std::cerr << Usage;
        return 2;
      }
    }
    if (!ini.empty() && !output.empty()) return Build(ini, output, stub, strict, allowDebugStub);
  }
  std::cerr << Usage;
  return 2;
}
