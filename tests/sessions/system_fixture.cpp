/*
 * Gives each test its own emulated system in a new temporary directory. SetUp makes the drive
 * directories and system.ini under root_ before it opens the system, and TearDown closes the
 * system before it deletes the tree. The file helpers work on host paths, past the emulated file
 * calls.
 */
#include "system_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "os2/emu/system.h"

void EmulatedSystemTest::SetUp() {
  char pattern[] = "/tmp/gwq-sessions-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  std::filesystem::create_directories(root_ / "drives" / "C");
  std::filesystem::create_directories(root_ / "drives" / "E");
  // The temporary stream closes at the end of the statement, so OpenSystem finds the whole file.
  std::ofstream(root_ / "system.ini") << "[system]\nboot = C\n\n[drives]\nC = host\nE = host\n";
  ASSERT_TRUE(os2::emu::OpenSystem(root_));
}

void EmulatedSystemTest::TearDown() {
  os2::emu::CloseSystem();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path EmulatedSystemTest::drive(char letter) const { return root_ / "drives" / std::string(1, letter); }

void EmulatedSystemTest::WriteDriveFile(char letter, const std::string& relative, const std::string& text) const {
  std::filesystem::path path = drive(letter) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string EmulatedSystemTest::ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
