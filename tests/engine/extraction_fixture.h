// A fresh emulated system for extraction and install-thread tests: drives C (boot) and E, the
// window system with an answer script playing the user, the transcript of what was shown, the
// install log captured in memory, and archives made by the encoder put in the archive window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ace/encoder.h"

namespace extraction_test {

namespace fs = std::filesystem;

// 2025-01-01 12:00:00, a day later and a year earlier, as DOS date and time.
inline constexpr std::uint32_t ArchivedTime = 0x5A216000;
inline constexpr std::uint32_t LaterTime = 0x5A226000;
inline constexpr std::uint32_t EarlierTime = 0x58216000;

ace::ArchiveEntry File(const std::string& name, const std::string& text, std::uint32_t dosTime = ArchivedTime);
ace::ArchiveEntry Directory(const std::string& name);

// Some kilobytes of text that compresses, different for each seed.
std::string SampleText(int seed, std::size_t size = 9000);

class ExtractionTest : public ::testing::Test {
 protected:
  // extraIni is added to system.ini, e.g. "[faults]\nfill_after.C = 1000\n".
  void StartSystem(const std::string& extraIni = "");
  void SetUp() override { StartSystem(); }
  void TearDown() override;

  // The bytes of an archive of entries.
  static std::vector<std::uint8_t> Archive(const std::vector<ace::ArchiveEntry>& entries, bool solid = false,
                                           bool store = false);
  // Puts bytes into the archive window (the file stays open until the next call or the end).
  void UseArchive(const std::vector<std::uint8_t>& bytes);
  // ResetExtraction and ExtractPackage(name, 2) over an archive of entries.
  void Extract(const std::vector<ace::ArchiveEntry>& entries, bool solid = false, const char* name = nullptr);

  // The answer script for what comes next (steps as in an answer script, one per line).
  void Answer(const std::string& script);
  // What the user was shown, in order: "box: TEXT" for each message box and "ask: TEXT" for
  // each question that was answered.
  std::vector<std::string> Shown();

  // The install log lines written so far, CR LF kept.
  std::string LogText();
  // Leaves the install log to the code under test (LogStream null, the log file on drive C).
  void UseLogFile();

  fs::path HostPath(char drive, const std::string& os2Relative) const;
  std::string ReadHost(char drive, const std::string& os2Relative) const;
  bool ExistsHost(char drive, const std::string& os2Relative) const;
  // Writes a file through the emulation and gives it a last-write time (DOS format).
  void PutFile(const std::string& os2Path, const std::string& text, std::uint32_t dosTime);
  // The file's creation, last-access and last-write date-time as DOS values.
  std::vector<std::uint32_t> Times(const std::string& os2Path) const;

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::FILE* archive_ = nullptr;
  char* logBuffer_ = nullptr;
  std::size_t logSize_ = 0;
};

}  // namespace extraction_test
