// mksfx: builds a self-extracting installer from a package description, lists and verifies one.
//
//   mksfx build PACKAGE.ini -o INSTALL.EXE [--stub FILE] [--jobs N]
//   mksfx list INSTALL.EXE
//   mksfx verify INSTALL.EXE
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "package/header.h"
#include "tools/common/output_file.h"
#include "tools/mksfx/image.h"
#include "tools/mksfx/build.h"
#include "tools/mksfx/package_ini.h"

namespace fs = std::filesystem;

namespace {

constexpr const char Usage[] =
    "usage: mksfx build PACKAGE.ini -o INSTALL.EXE [--stub FILE] [--jobs N]\n"
    "       mksfx list INSTALL.EXE\n"
    "       mksfx verify INSTALL.EXE\n"
    "The stub (the installer program) is taken from INSTALL beside mksfx unless --stub names one.\n"
    "--jobs N: encoders at work at once (default: one per core; 1 encodes one file after the other).\n";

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

// The installer takes the output's name only when it has been written whole, so a failed build
// (a full disk, a file-size limit) leaves an installer that was there before as it was.
int Build(const fs::path& ini, const fs::path& output, const fs::path& stubPath, int jobs) {
  mksfx::PackageDescription description;
  std::string error;
  if (!mksfx::ReadPackageDescription(ini, &description, &error)) return Fail(error);
  std::string stub;
  if (!ReadWhole(stubPath, &stub)) return Fail("cannot read the stub " + stubPath.string());
  if (!mksfx::BuildInstaller(description, stub, output, jobs, &error)) return Fail(error);
  return 0;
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
    int jobs = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-o" && i + 1 < args.size()) {
        output = args[++i];
      } else if (args[i] == "--jobs" && i + 1 < args.size() && std::atoi(args[i + 1].c_str()) > 0) {
        jobs = std::atoi(args[++i].c_str());
      } else if (args[i] == "--stub" && i + 1 < args.size()) {
        stub = args[++i];
      } else if (ini.empty() && args[i][0] != '-') {
        ini = args[i];
      } else {
        std::cerr << Usage;
        return 2;
      }
    }
    if (!ini.empty() && !output.empty()) return Build(ini, output, stub, jobs);
  }
  std::cerr << Usage;
  return 2;
}
