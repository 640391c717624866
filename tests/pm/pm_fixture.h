// Shared set-up of the window-system tests: an anchor block and queue on the test's thread, a
// message log, and a transcript file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "os2/pm/display.h"
#include "os2/pm/resources.h"
#include "os2/pmwin.h"

namespace pmtest {

// What a window procedure saw, in order, across threads.
struct MessageLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(const std::string& e) {
    std::lock_guard lock(mutex);
    entries.push_back(e);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::move(entries);
  }
};
MessageLog& Log();

// A readable name of the messages the tests follow ("WM_INITDLG", "0x1000", ...).
std::string MessageName(ULONG msg);

class PmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string ReadTranscript() const;
  std::vector<std::string> TranscriptLines() const;

  HAB hab_ = 0;
  HMQ hmq_ = 0;
  std::filesystem::path transcript_;
};

// Lines of the transcript that contain `needle`.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& needle);

}  // namespace pmtest
