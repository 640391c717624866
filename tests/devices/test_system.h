// A throw-away emulated system for tests: a system root with system.ini and the boot drive,
// opened for this process while the object lives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "os2/devices/pci_space.h"
#include "os2/emu/system.h"

namespace testsys {

namespace fs = std::filesystem;

class TestSystem {
 public:
  // `sections` is appended to system.ini after [system] and [drives].
  explicit TestSystem(const std::string& sections = {}, char boot = 'C') : boot_(boot) {
    static int serial = 0;
    root_ = fs::path(::testing::TempDir()) / ("gwq_sys_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(root_);
    fs::create_directories(drive(boot));
    std::ofstream ini(root_ / "system.ini");
    ini << "[system]\nboot = " << boot << "\n[drives]\n" << boot << " = host\n" << sections;
    ini.close();
    EXPECT_TRUE(os2::emu::OpenSystem(root_)) << root_;
  }
  ~TestSystem() {
    os2::emu::CloseSystem();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TestSystem(const TestSystem&) = delete;
  TestSystem& operator=(const TestSystem&) = delete;

  const fs::path& root() const { return root_; }
  fs::path drive(char letter) const { return root_ / "drives" / std::string(1, letter); }
  fs::path boot() const { return drive(boot_); }

  // Writes a file below the boot drive's root (relative host path, '/'-separated).
  void writeBootFile(const std::string& relative, const std::string& bytes) const {
    fs::path file = boot() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

 private:
  fs::path root_;
  char boot_;
};

// One PCI function as a system.ini [pci] line: IDs, class and command register; the rest of
// the configuration header zero.
struct PciFunctionSpec {
  uint8_t bus, device, function;
  uint16_t vendor, deviceId;
  uint8_t baseClass, subClass;
  uint16_t command;
};

inline std::string PciSection(std::initializer_list<PciFunctionSpec> specs) {
  std::string text = "[pci]\n";
  for (const PciFunctionSpec& s : specs) {
    os2::devices::PciFunction f;
    f.bus = s.bus;
    f.device = s.device;
    f.function = s.function;
    f.config[0] = uint8_t(s.vendor);
    f.config[1] = uint8_t(s.vendor >> 8);
    f.config[2] = uint8_t(s.deviceId);
    f.config[3] = uint8_t(s.deviceId >> 8);
    f.config[4] = uint8_t(s.command);
    f.config[5] = uint8_t(s.command >> 8);
    f.config[10] = s.subClass;
    f.config[11] = s.baseClass;
    text += "function = " + os2::devices::FormatPciFunction(f) + "\n";
  }
  return text;
}

}  // namespace testsys
