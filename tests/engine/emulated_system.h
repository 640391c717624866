// A fresh emulated OS/2 system for one test: a temporary system root with system.ini and an
// empty boot drive C (with \OS2\INSTALL), opened for this process and removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "os2/emu/system.h"

namespace records_test {

namespace fs = std::filesystem;

class EmulatedSystem {
 public:
  // extraIni is appended to system.ini (for example a [faults] section).
  explicit EmulatedSystem(const std::string& extraIni = "") {
    std::string pattern = (fs::temp_directory_path() / "gwq-records-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "drives" / "C" / "OS2" / "INSTALL");
    Write(root_ / "system.ini", "[system]\nboot = C\n[drives]\nC = 500\n" + extraIni);
    os2::emu::OpenSystem(root_);
  }
  ~EmulatedSystem() {
    os2::emu::CloseSystem();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  EmulatedSystem(const EmulatedSystem&) = delete;
  EmulatedSystem& operator=(const EmulatedSystem&) = delete;

  const fs::path& root() const { return root_; }

  // Host path of a path on drive C written with backslashes ("OS2\INSTALL\TVINST.LOG").
  fs::path OnC(const std::string& relative) const {
    std::string host = relative;
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    return root_ / "drives" / "C" / host;
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path root_;
};

}  // namespace records_test
