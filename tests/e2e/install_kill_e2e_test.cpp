// kill -9 at random moments of an installation over an earlier one. After every kill: every
// file the installer created is named in the install log, the log holds whole lines only,
// CONFIG.SYS is either the old file or the complete new one, no earlier file is lost (it is in
// its place or kept beside the log), and the next run of the installer installs the product.
//
// The property must hold at every moment, so the outcome does not depend on where a kill lands;
// the moments come from a seeded generator whose seed is printed, so a failure can be replayed.
//   GWQ_KILL_RUNS=N   number of kills (default 3, well under a minute)
//   GWQ_KILL_SEED=S   replay the moments of an earlier run
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"
#include "tests/e2e/leftovers.h"

namespace {

namespace fs = e2e::fs;

constexpr int DefaultRuns = 3;
constexpr int BulkFiles = 400;
constexpr std::size_t BulkFileSize = 24 * 1024;
constexpr int EarlierEvery = 4;  // every fourth bulk file is there from an earlier installation

// 2036-01-01 12:00: later than anything on the test systems, so no file on disk is newer and no
// question can come up, also for a file a killed run left half written.
constexpr uint32_t ArchivedTime = (((2036u - 1980u) << 9 | 1u << 5 | 1u) << 16) | (12u << 11);

unsigned long EnvNumber(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
}

std::string BulkName(int i) { return "USERDIR\\bulk\\file" + std::to_string(i) + ".dat"; }
std::string BulkPath(int i) { return "C:\\GWQ\\bulk\\file" + std::to_string(i) + ".dat"; }

struct Product {
  e2e::TempDir dir;
  fs::path installer;
  std::vector<std::pair<std::string, std::string>> files;  // OS/2 path, content
};

const Product& BigProduct() {
  static Product* product = [] {
    auto* p = new Product;
    std::vector<e2e::ArchiveEntry> support, files;
    for (const auto& file : e2e::install::SupportPackage().files) support.push_back({file.name, file.data});
    for (const auto& file : e2e::install::ProductPackage().files) {
      if (file.name.back() == '\\') continue;
      files.push_back({file.name, file.data, false, ArchivedTime});
      const bool inProduct = file.name.rfind("USERDIR\\", 0) == 0;
      p->files.emplace_back(inProduct ? "C:\\GWQ\\" + file.name.substr(8) : "C:\\" + file.name, file.data);
    }
    for (int i = 0; i < BulkFiles; ++i) {
      files.push_back(
          {BulkName(i), e2e::install::RandomBytes(BulkFileSize, static_cast<uint32_t>(i)), false, ArchivedTime});
      p->files.emplace_back(BulkPath(i), files.back().data);
    }
    p->installer =
        e2e::MakeInstaller(p->dir.path(), e2e::install::ProductHeader(), {{"Support", support}, {"Product", files}});
    return p;
  }();
  return *product;
}

std::string EarlierContent(int i) { return "earlier file " + std::to_string(i) + "\r\n"; }

// A system with the earlier installation; made once and copied for every run.
void MakeEarlierSystem(const fs::path& system) {
  ASSERT_TRUE(e2e::CreateSystem(system));
  const std::time_t earlier = e2e::install::LocalTime(2020, 2, 3, 4, 5, 6);
  for (int i = 0; i < BulkFiles; i += EarlierEvery)
    e2e::install::PlaceFile(system, BulkPath(i), EarlierContent(i), earlier);
}

std::string Answers() { return e2e::install::ExpressToProgress() + e2e::install::FinishLater(); }

std::vector<long long> TitleLineOffsets(const std::string& log) {
  std::vector<long long> offsets;
  for (std::size_t at = 0; at < log.size();) {
    if (log[at] == '[') offsets.push_back(static_cast<long long>(at));
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return offsets;
}

class KillDuringInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BigProduct().installer.empty());
    MakeEarlierSystem(template_);
    configBefore_ = e2e::ReadDriveFile(template_, "C:\\CONFIG.SYS").value_or("");
    filesBefore_ = e2e::leftovers::FilesOnDrives(template_);
  }

  fs::path FreshCopy(const std::string& name) {
    const fs::path system = dir_ / name;
    fs::copy(template_, system, fs::copy_options::recursive);
    return system;
  }

  // Everything that must hold after a kill (or after a run that ended).
  void ExpectNothingLost(const fs::path& system, const std::string& configAfter) {
    const auto rawLog = e2e::ReadDriveFile(system, "C:\\OS2\\INSTALL\\TVINST.LOG").value_or("");
    EXPECT_TRUE(rawLog.empty() || (rawLog.size() >= 2 && rawLog.compare(rawLog.size() - 2, 2, "\r\n") == 0))
        << "the log ends inside a line";
    const auto lines = rawLog.empty() ? std::vector<std::string>{} : e2e::install::LogLines(system);
    const auto logged = e2e::leftovers::LoggedFiles(lines);
    for (const std::string& file : e2e::leftovers::CreatedFiles(filesBefore_, e2e::leftovers::FilesOnDrives(system)))
      EXPECT_EQ(logged.count(file), 1u) << file << " was created but is not in the log";

    const auto config = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS");
    ASSERT_TRUE(config.has_value()) << "CONFIG.SYS is gone";
    EXPECT_TRUE(*config == configBefore_ || *config == configAfter) << "CONFIG.SYS is neither old nor new:\n"
                                                                    << *config;

    const auto kept = e2e::leftovers::KeptCopies(system);
    std::set<std::string> keptContents;
    const auto offsets = TitleLineOffsets(rawLog);
    for (const auto& [block, copies] : kept) {
      EXPECT_NE(std::find(offsets.begin(), offsets.end(), std::atoll(block.c_str())), offsets.end())
          << "kept copies of no block: " << block;
      for (const auto& [name, data] : copies) keptContents.insert(data);
    }
    // Until the installation has ended its block, what it replaced is still to be had.
    const bool ended = !lines.empty() && lines.back() == "<End>";
    for (int i = 0; i < BulkFiles && !ended; i += EarlierEvery) {
      const auto now = e2e::ReadDriveFile(system, BulkPath(i));
      EXPECT_TRUE(now == EarlierContent(i) || keptContents.count(EarlierContent(i)) == 1)
          << BulkPath(i) << "'s earlier content is lost";
    }
  }

  // configAgain: CONFIG.SYS after a second installation, which moves the product's whole line to
  // the end again (the state after a kill that came once CONFIG.SYS was written).
  void ExpectTheNextRunInstalls(const fs::path& system, const std::string& configAfter,
                                const std::string& configAgain) {
    const auto run = e2e::install::Install(BigProduct().installer, system, Answers(), 300);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
    for (const auto& [path, data] : BigProduct().files) {
      if (path.find("\\disk\\") != std::string::npos) continue;  // the setup command reads it
      EXPECT_EQ(e2e::ReadDriveFile(system, path), data) << path;
    }
    const auto config = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
    EXPECT_TRUE(config == configAfter || config == configAgain) << config;
    const auto lines = e2e::install::LogLines(system);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "<End>");
  }

  e2e::TempDir dir_;
  fs::path template_ = dir_ / "template";
  std::string configBefore_;
  std::set<std::string> filesBefore_;
};

TEST_F(KillDuringInstallation, LeavesEveryCreatedFileLoggedAndTheNextRunWorks) {
  // The moments lie between the "Start Install" page and the end of an uninterrupted run: a
  // run whose answers stop on that page, and a whole one, which also shows what CONFIG.SYS
  // becomes.
  const auto Elapsed = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count();
  };
  auto started = std::chrono::steady_clock::now();
  const std::string toReady = e2e::install::ExpressToProgress();
  e2e::RunOptions ready;
  ready.installer = BigProduct().installer;
  ready.system = FreshCopy("ready");
  ready.answers = toReady.substr(0, toReady.rfind("click 371\n"));
  const auto stopped = e2e::RunInstaller(ready);
  const long long installStart = Elapsed(started);
  ASSERT_EQ(stopped.exitCode, 90) << "the answers were to run out on the Start Install page";
  const fs::path reference = FreshCopy("reference");
  started = std::chrono::steady_clock::now();
  const auto whole = e2e::install::Install(BigProduct().installer, reference, Answers(), 300);
  const long long duration = Elapsed(started);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string configAfter = e2e::ReadDriveFile(reference, "C:\\CONFIG.SYS").value_or("");
  ASSERT_NE(configAfter, configBefore_);
  ExpectNothingLost(reference, configAfter);
  ASSERT_EQ(e2e::install::Install(BigProduct().installer, reference, Answers(), 300).exitCode, 0);
  const std::string configAgain = e2e::ReadDriveFile(reference, "C:\\CONFIG.SYS").value_or("");

  const unsigned long runs = EnvNumber("GWQ_KILL_RUNS", DefaultRuns);
  const unsigned long seed = EnvNumber("GWQ_KILL_SEED", std::random_device{}());
  std::cout << "kill moments: GWQ_KILL_SEED=" << seed << ", " << runs << " runs between " << installStart << " and "
            << duration << " us\n";
  std::mt19937_64 moments(seed);
  std::uniform_int_distribution<long long> moment(std::min(installStart, duration), duration);
  int endedFirst = 0;
  for (unsigned long i = 0; i < runs; ++i) {
    const long long at = moment(moments);
    SCOPED_TRACE("run " + std::to_string(i) + ": kill -9 after " + std::to_string(at) +
                 " us; replay with GWQ_KILL_SEED=" + std::to_string(seed));
    const fs::path system = FreshCopy("run" + std::to_string(i));
    e2e::RunOptions options;
    options.installer = BigProduct().installer;
    options.system = system;
    options.answers = Answers();
    options.timeoutSeconds = 300;
    options.killAfterMicroseconds = at;
    const auto killed = e2e::RunInstaller(options);
    if (killed.exitCode != 128 + 9) {
      // It ran to its end before its moment came, the leak check at its exit included.
      ++endedFirst;
      EXPECT_EQ(killed.exitCode, 0) << killed.err;
    }
    const auto rawLog = e2e::ReadDriveFile(system, "C:\\OS2\\INSTALL\\TVINST.LOG").value_or("");
    std::cout << "run " << i << ": kill -9 after " << at << " us: exit " << killed.exitCode << ", "
              << std::count(rawLog.begin(), rawLog.end(), '\n') << " log lines\n";
    ExpectNothingLost(system, configAfter);
    ExpectTheNextRunInstalls(system, configAfter, configAgain);
    fs::remove_all(system);
    if (HasFailure()) break;
  }
  std::cout << runs - static_cast<unsigned long>(endedFirst) << " runs killed, " << endedFirst
            << " ended before their moment\n";
}

}  // namespace
