// Test fixture: a file standing in for the installer's own executable, opened as OwnExecutable.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "package/header.h"

namespace package_test {

// The plain magic texts; test programs are no installer stubs, so they may hold them.
inline const std::string HeaderMagic = "TARVEN-HEADER";
inline const std::string MarkerMagic = "TARVEN-ACE";

class OwnExecutableFile {
 public:
  explicit OwnExecutableFile(const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("gwq-package-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::ofstream(path_, std::ios::binary).write(bytes.data(), bytes.size());
    OwnExecutable = std::fopen(path_.c_str(), "rb");
  }
  ~OwnExecutableFile() {
    std::fclose(OwnExecutable);
    OwnExecutable = nullptr;
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
  static inline int counter_ = 0;
};

// Frees the loaded header so that every test starts from an unloaded one.
inline void ForgetHeader() {
  SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  for (char* text : {h.Title, h.HeaderVersion, h.Caption, h.InstallRoot, h.Folders, h.Programs, h.Shadows, h.Objects,
                     h.ConfigSettings, h.ConfigListAdditions, h.ConfigLines}) {
    std::free(text);
  }
  for (PackageEntry& p : h.Packages) std::free(p.Name);
  h = SelfinstallerHeaderRecord{};
}

}  // namespace package_test
