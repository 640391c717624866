// A fresh emulated system in a temporary directory for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os2/emu/system.h"

namespace os2test {

namespace fs = std::filesystem;

class SystemFixture : public ::testing::Test {
 protected:
  // system.ini of the default test machine: boot C, C with the host's space, D with 100 MB.
  static constexpr const char* DefaultIni = "[system]\nboot = C\n[drives]\nC = host\nD = 100\n";

  void SetUp() override {
    char pattern[] = "/tmp/os2test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    Open(DefaultIni);
  }
  void TearDown() override {
    os2::emu::CloseSystem();
    std::error_code ec;
    // Read-only files need their write bit back before the tree can go.
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // (Re)writes system.ini, creates the drive directories it lists, and opens the system.
  void Open(const std::string& ini) {
    std::ofstream(root_ / "system.ini", std::ios::binary) << ini;
    os2::emu::IniFile parsed;
    parsed.parse(ini);
    for (const auto& [key, value] : parsed.entries("drives")) fs::create_directories(root_ / "drives" / key);
    fs::create_directories(root_ / "drives" / parsed.getString("system", "boot", "C"));
    ASSERT_TRUE(os2::emu::OpenSystem(root_));
  }

  fs::path Host(const std::string& relative) const { return root_ / "drives" / relative; }

  void WriteHost(const std::string& relative, const std::string& bytes) const {
    fs::path p = Host(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

}  // namespace os2test
