// A fresh emulated system for one test: drive C (the boot drive) and drive E, opened for this
// process, with helpers to reach its files from the host.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class EmulatedSystemTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path drive(char letter) const;
  // Writes a host file below the drive directory (parents created); relative is '/'-separated.
  void WriteDriveFile(char letter, const std::string& relative, const std::string& text) const;
  static std::string ReadHostFile(const std::filesystem::path& path);

 private:
  std::filesystem::path root_;
};
