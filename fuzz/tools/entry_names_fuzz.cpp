// acepack's placing of archive entries below a destination, over arbitrary names. The
// destination holds planted links (to its parent, to a directory outside, to a file outside);
// whatever the name, nothing may be created or changed outside the destination. The input is
// one name per line; a line starting with '/' makes a directory, any other a file. Names are
// cut at their first NUL, as the archive walk gives them.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "tools/acepack/safe_path.h"

namespace {

namespace fs = std::filesystem;
using fuzz_support::Fail;

constexpr const char OutsideText[] = "outside the destination\n";

struct Layout {
  fs::path top;          // holds the destination and what lies outside it
  fs::path destination;  // top/dest
  fs::path outsideDir;   // top/outside
  fs::path outsideFile;  // top/outside.txt
};
Layout* Places;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PlantDestination() {
  std::error_code ignored;
  fs::remove_all(Places->destination, ignored);
  fs::create_directories(Places->destination / "sub");
  fs::create_symlink("..", Places->destination / "up");
  fs::create_symlink(Places->outsideDir, Places->destination / "sub" / "away");
  fs::create_symlink(Places->outsideFile, Places->destination / "file");
}

void CheckOutsideUntouched() {
  if (ReadFile(Places->outsideFile) != OutsideText) Fail("a file outside the destination changed");
  if (!fs::is_empty(Places->outsideDir)) Fail("something was created in a directory outside");
  for (const fs::directory_entry& entry : fs::directory_iterator(Places->top)) {
    const fs::path name = entry.path().filename();
    if (name != "dest" && name != "outside" && name != "outside.txt") {
      Fail("something was created beside the destination", name.string());
    }
  }
}

void CheckSplit(const std::string& name, const std::vector<std::string>& parts, const std::string& problem) {
  if (parts.empty()) {
    if (problem.empty()) Fail("a refusal without a reason");
    return;
  }
  if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) Fail("an absolute name was placed");
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find_first_of("\\/") != std::string::npos) {
      Fail("a component that leaves its place", part);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Places = new Layout;
  std::string pattern = (fs::temp_directory_path() / "gwq-fuzz-entries-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  Places->top = pattern;
  Places->destination = Places->top / "dest";
  Places->outsideDir = Places->top / "outside";
  Places->outsideFile = Places->top / "outside.txt";
  fs::create_directories(Places->outsideDir);
  std::ofstream(Places->outsideFile, std::ios::binary) << OutsideText;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Places->top, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PlantDestination();
  acepack::SafeTree tree(Places->destination.string());
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (int n = 0; n < 16 && std::getline(lines, line); ++n) {
    const bool directory = !line.empty() && line[0] == '/';
    std::string name = directory ? line.substr(1) : line;
    name.resize(std::char_traits<char>::length(name.c_str()));
    std::string problem;
    CheckSplit(name, acepack::SplitEntryName(name, &problem), problem);
    problem.clear();
    if (directory) {
      tree.MakeDirectory(name, &problem);
    } else {
      const int fd = tree.CreateFile(name, &problem);
      if (fd >= 0) {
        if (::write(fd, "x", 1) != 1) Fail("an entry created cannot be written");
        ::close(fd);
      }
    }
  }
  CheckOutsideUntouched();
  return 0;
}
