// The write walk: the demo product's express installation, ended at its Nth write as kill -9
// would end it (crash_at_write), or with its Nth write failing on a full disk (fail_at_write),
// for writes spread over the whole run, each on a fresh copy of the system. After each: the
// state that must hold at every moment (crash_walk.h), the rollback where the installer offered
// one, and a next run that installs the product.
//
// Two systems: a fresh one, and one with an earlier installation whose files differ from the
// product's (other content, an older time, some read-only or hidden), so that every file is
// replaced and a rollback has something to restore.
//
// Each test is one shard of one walk. Without GWQ_CRASH_WALK a shard tries a few writes spread
// over the run (CI); GWQ_CRASH_WALK=full tries every write, GWQ_CRASH_WALK=N an even spread of
// N writes per walk, shared among the walk's shards:
//   GWQ_CRASH_WALK=full ctest --test-dir build -R CrashWalk -j 15 --output-on-failure
//   GWQ_CRASH_WALK_AT=9 build/bin/crash_walk_e2e_tests --gtest_filter='*FailAtOverEarlier_0'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/crash_walk.h"
#include "tests/e2e/install_fixture.h"
#include "tests/e2e/leftovers.h"

namespace {

namespace fs = e2e::fs;
namespace walk = e2e::walk;

constexpr int ShardsPerWalk = 4;
constexpr int CiPointsPerShard = 2;
constexpr int RunTimeoutSeconds = 180;
constexpr int KilledExitCode = 128 + 9;

// The question about a newer file is answered All: a file a cut-off run left carries the
// moment it was written, later than the product's time stamp.
constexpr const char QuestionRule[] = "whenever 269 => click 268\n";
constexpr const char RollbackRule[] = "whenever msgbox Do you wish to delete => answer yes\n";
constexpr const char AnyBoxRule[] = "whenever msgbox => answer ok\n";
constexpr const char LogOpenFailed[] = "open failed! Installation aborted!";

// The earlier installation's files: older than the product's, a different content, and some
// with attributes a restore must bring back.
const FDATE EarlierDate = e2e::leftovers::Date(2020, 2, 3);
const FTIME EarlierTime = e2e::leftovers::Time(4, 5, 6);
struct EarlierAttributes {
  const char* path;
  ULONG attributes;
};
constexpr EarlierAttributes SpecialEarlier[] = {
    {"C:\\GWQ\\README.TXT", FILE_READONLY | FILE_ARCHIVED},
    {"C:\\GWQ\\DLL\\GWQPMI.DLL", FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED},
    {"C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\VANTROS.CFG", FILE_READONLY | FILE_HIDDEN},
};

struct Demo {
  e2e::TempDir dir;
  fs::path installer;
  std::string express;
};

// Built once per test program; its folder goes at the program's end.
const Demo& TheDemo() {
  static Demo demo;
  static const bool built = [] {
    Demo* d = &demo;
    const fs::path source = GWQ_SOURCE_DIR;
    const auto laidOut = e2e::RunProcess(
        {"/usr/bin/python3", (source / "demo" / "make_product.py").string(), (d->dir / "package").string()}, {}, 300);
    EXPECT_EQ(laidOut.exitCode, 0) << laidOut.err;
    d->installer = d->dir / "INSTALL.EXE";
    const auto built = e2e::BuildInstaller(d->dir / "package" / "gleamwright.ini", d->installer);
    EXPECT_EQ(built.exitCode, 0) << built.err;
    d->express = e2e::ReadFile(source / "demo" / "express.answers").value_or("");
    return true;
  }();
  (void)built;
  return demo;
}

// A copy of a system with its files' times and permissions (read-only is a permission), which
// the installer compares and keeps.
void CopySystem(const fs::path& from, const fs::path& to) {
  const auto copied = e2e::RunProcess({"/bin/cp", "-a", from.string(), to.string()});
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
}

// What a run showed the user, for a failure's message.
std::string Shown(const e2e::InstallerRun& run) {
  std::string text;
  for (const auto& [kind, shown] : e2e::install::ShownToUser(run)) text += "\n  " + kind + ": " + shown;
  return text;
}

e2e::InstallerRun Run(const fs::path& system, const std::string& answers) {
  e2e::RunOptions options;
  options.installer = TheDemo().installer;
  options.system = system;
  options.answers = answers;
  options.timeoutSeconds = RunTimeoutSeconds;
  return e2e::RunInstaller(options);
}

// The paths of the last block's "<FileInst>" lines.
std::vector<std::string> InstalledFiles(const fs::path& system) {
  const auto lines = e2e::install::LastBlock(e2e::install::LogLines(system));
  const auto logged = e2e::leftovers::LoggedFiles(lines);
  return {logged.begin(), logged.end()};
}

void RemoveSystemSetting(const fs::path& system, const std::string& line) {
  const fs::path ini = system / "system.ini";
  std::string text = e2e::ReadFile(ini).value_or("");
  const std::size_t at = text.find(line + "\n");
  if (at != std::string::npos) text.erase(at, line.size() + 1);
  ASSERT_TRUE(e2e::WriteFile(ini, text));
}

enum class Start { Fresh, OverEarlier };
enum class Fault { Crash, Fail };

// A system to start from, what a whole run does on it, and how many writes that run makes.
struct Template {
  e2e::TempDir dir;
  fs::path system;
  walk::Baseline baseline;
  unsigned long writes = 0;
};

void MakeEarlierInstallation(const fs::path& system) {
  const auto run = Run(system, TheDemo().express);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& path : InstalledFiles(system)) {
    ASSERT_TRUE(e2e::WriteDriveFile(system, path, "earlier " + path + "\r\n"));
    ULONG attributes = FILE_ARCHIVED;
    for (const auto& special : SpecialEarlier)
      if (path == special.path) attributes = special.attributes;
    e2e::leftovers::SetStatus(system, path, attributes, EarlierDate, EarlierTime, EarlierDate, EarlierTime);
  }
}

const Template& TheTemplate(Start start) {
  static Template templates[2];
  static bool made[2] = {false, false};
  Template& t = templates[static_cast<int>(start)];
  if (made[static_cast<int>(start)]) return t;
  made[static_cast<int>(start)] = true;
  t.system = t.dir / "template";
  EXPECT_TRUE(e2e::CreateSystem(t.system, {"--attrib", "C:\\CONFIG.SYS=HSA"}));
  std::vector<std::string> replaced;
  if (start == Start::OverEarlier) {
    MakeEarlierInstallation(t.system);
    replaced = InstalledFiles(t.system);
  }
  t.baseline = walk::TakeBaseline(t.system, replaced);

  // A whole run, counted, and a second one: what CONFIG.SYS may become.
  const fs::path reference = t.dir / "reference";
  CopySystem(t.system, reference);
  e2e::install::AddSystemSetting(reference, "faults", "count_writes = writes.txt");
  const auto whole = Run(reference, TheDemo().express);
  EXPECT_EQ(whole.exitCode, 0) << whole.err << Shown(whole);
  const std::string trace = e2e::ReadFile(reference / "writes.txt").value_or("");
  t.writes = static_cast<unsigned long>(std::count(trace.begin(), trace.end(), '\n'));
  for (const std::string& path : InstalledFiles(reference))
    t.baseline.packed[path] = e2e::ReadDriveFile(reference, path).value_or("");
  t.baseline.configsAfter.insert(e2e::ReadDriveFile(reference, "C:\\CONFIG.SYS").value_or(""));
  EXPECT_TRUE(walk::DurableState(reference, t.baseline).empty());
  const auto again = Run(reference, TheDemo().express);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  t.baseline.configsAfter.insert(e2e::ReadDriveFile(reference, "C:\\CONFIG.SYS").value_or(""));
  return t;
}

// The writes a walk tries, spread evenly over 1..writes; GWQ_CRASH_WALK_AT=N tries write N
// alone (in the walk's first shard), to replay one.
std::vector<unsigned long> Points(unsigned long writes) {
  if (const char* at = std::getenv("GWQ_CRASH_WALK_AT"); at != nullptr && *at != '\0')
    return {std::strtoul(at, nullptr, 10)};
  const char* setting = std::getenv("GWQ_CRASH_WALK");
  unsigned long wanted = ShardsPerWalk * CiPointsPerShard;
  if (setting != nullptr && std::string(setting) == "full") wanted = writes;
  else if (setting != nullptr && *setting != '\0') wanted = std::strtoul(setting, nullptr, 10);
  wanted = std::clamp<unsigned long>(wanted, 1, writes);
  std::vector<unsigned long> points;
  for (unsigned long i = 0; i < wanted; ++i)
    points.push_back(wanted == 1 ? writes : 1 + i * (writes - 1) / (wanted - 1));
  return points;
}

// The shard's share of a walk's writes: every ShardsPerWalk-th from its index.
std::vector<unsigned long> ShardShare(const std::vector<unsigned long>& points, int index) {
  std::vector<unsigned long> share;
  for (std::size_t i = static_cast<std::size_t>(index); i < points.size(); i += ShardsPerWalk)
    share.push_back(points[i]);
  return share;
}

// The points in the order of their bit-reversed positions (0, 1/2, 1/4, 3/4, ...), so that the
// part of a long walk done so far is spread over the whole run.
std::vector<unsigned long> InSpreadingOrder(const std::vector<unsigned long>& points) {
  std::size_t size = 1;
  int bits = 0;
  while (size < points.size()) {
    size <<= 1;
    ++bits;
  }
  std::vector<unsigned long> ordered;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t reversed = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b)) reversed |= std::size_t{1} << (bits - 1 - b);
    if (reversed < points.size()) ordered.push_back(points[reversed]);
  }
  return ordered;
}

std::string Joined(const walk::Problems& problems) {
  std::ostringstream out;
  for (const std::string& p : problems) out << "\n  - " << p;
  return out.str();
}

void Append(walk::Problems& to, const walk::Problems& from) { to.insert(to.end(), from.begin(), from.end()); }

// The next run after a cut-off or failed one: it installs the product, whatever was left.
walk::Problems NextRunInstalls(const fs::path& system, const Template& t) {
  walk::Baseline after = t.baseline;
  after.earlier.clear();  // replaced by now; a finished block keeps no copies
  // The next run backs up CONFIG.SYS as the cut-off run left it.
  after.backupBefore = e2e::ReadDriveFile(system, "C:\\CONFIG.GWQ");
  after.configBefore = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
  const auto next = Run(system, std::string(QuestionRule) + TheDemo().express);
  walk::Problems problems = walk::Finished(system, after, next, false);
  for (std::string& p : problems) p = "next run: " + p;
  for (const std::string& p : walk::DurableState(system, after)) problems.push_back("next run: " + p);
  return problems;
}

unsigned long EndedBeforeTheirWrite = 0;

walk::Problems CrashAt(const fs::path& system, const Template& t, unsigned long n) {
  walk::Problems problems;
  const std::string rule = "crash_at_write = " + std::to_string(n);
  e2e::install::AddSystemSetting(system, "faults", rule);
  const auto cut = Run(system, TheDemo().express);
  RemoveSystemSetting(system, rule);
  if (cut.exitCode == 0) {
    // A run may make a write or two fewer than the counted one (see tests/README.md): this one
    // ended before its write came and is a whole run.
    ++EndedBeforeTheirWrite;
    walk::Baseline finished = t.baseline;
    finished.earlier.clear();
    Append(problems, walk::Finished(system, finished, cut, false));
  } else if (cut.exitCode != KilledExitCode) {
    problems.push_back("the run was not ended at its write (exit " + std::to_string(cut.exitCode) + ")");
  }
  Append(problems, walk::DurableState(system, t.baseline));
  Append(problems, NextRunInstalls(system, t));
  return problems;
}

walk::Problems FailAt(const fs::path& system, const Template& t, unsigned long n) {
  walk::Problems problems;
  const std::string rule = "fail_at_write = " + std::to_string(n);
  e2e::install::AddSystemSetting(system, "faults", rule);
  const auto failed = Run(system, std::string(QuestionRule) + RollbackRule + AnyBoxRule + TheDemo().express);
  RemoveSystemSetting(system, rule);
  // A log that cannot be opened ends the program at once, with exit code 1.
  const bool logRefused = walk::Showed(failed, LogOpenFailed);
  if (failed.timedOut || failed.exitCode != (logRefused ? 1 : 0))
    problems.push_back("the run ended with " + std::to_string(failed.exitCode) + ": " + failed.err);
  Append(problems, walk::DurableState(system, t.baseline));
  if (logRefused) {
    // Nothing was extracted; the next run shows the rest.
  } else if (walk::Showed(failed, e2e::install::DeleteQuestion)) {
    Append(problems, walk::RolledBack(system, t.baseline));
  } else if (walk::Showed(failed, e2e::install::Corrupt)) {
    problems.push_back("the installation failed but no rollback was offered");
  } else if (failed.exitCode == 0) {
    // Nothing was shown: a write whose result the installer need not examine (a time stamp, a
    // desktop object, the CONFIG.SYS write-back, which then keeps the old file).
    walk::Baseline finished = t.baseline;
    finished.earlier.clear();
    Append(problems, walk::Finished(system, finished, failed, true));
  }
  Append(problems, NextRunInstalls(system, t));
  if (!problems.empty()) problems.push_back("the failed run showed:" + Shown(failed));
  return problems;
}

struct Shard {
  Start start;
  Fault fault;
  int index;
};

void PrintTo(const Shard& shard, std::ostream* out) {
  *out << (shard.fault == Fault::Crash ? "crash" : "fail") << " at writes of "
       << (shard.start == Start::Fresh ? "a fresh system" : "an earlier installation") << ", shard " << shard.index;
}

std::string ShardName(const ::testing::TestParamInfo<Shard>& info) {
  return std::string(info.param.fault == Fault::Crash ? "CrashAt" : "FailAt") +
         (info.param.start == Start::Fresh ? "Fresh" : "OverEarlier") + "_" + std::to_string(info.param.index);
}

class CrashWalk : public ::testing::TestWithParam<Shard> {};

TEST_P(CrashWalk, EveryWriteLeavesADurableStateAndTheNextRunInstalls) {
  ASSERT_FALSE(TheDemo().installer.empty());
  const Shard shard = GetParam();
  const Template& t = TheTemplate(shard.start);
  ASSERT_GT(t.writes, 0u);
  const auto points = InSpreadingOrder(ShardShare(Points(t.writes), shard.index));
  unsigned long tried = 0, held = 0;
  for (const unsigned long n : points) {
    e2e::TempDir dir;
    const fs::path system = dir / "system";
    CopySystem(t.system, system);
    const walk::Problems problems = shard.fault == Fault::Crash ? CrashAt(system, t, n) : FailAt(system, t, n);
    ++tried;
    const std::string what = std::string(shard.fault == Fault::Crash ? "crash" : "failure") + " at write " +
                             std::to_string(n) + " of " + std::to_string(t.writes);
    if (problems.empty()) ++held;
    else ADD_FAILURE() << what << ":" << Joined(problems);
    std::cout << what << (problems.empty() ? ": held" : ": FAILED") << std::endl;  // a long walk shows its way
  }
  std::cout << ShardName({shard, 0}) << ": " << t.writes << " writes in a whole run, " << tried << " points tried, "
            << held << " held";
  if (EndedBeforeTheirWrite != 0) std::cout << " (" << EndedBeforeTheirWrite << " runs ended before their write)";
  std::cout << "\n";
}

std::vector<Shard> AllShards() {
  std::vector<Shard> shards;
  for (Fault fault : {Fault::Crash, Fault::Fail})
    for (Start start : {Start::Fresh, Start::OverEarlier})
      for (int i = 0; i < ShardsPerWalk; ++i) shards.push_back({start, fault, i});
  return shards;
}

INSTANTIATE_TEST_SUITE_P(Demo, CrashWalk, ::testing::ValuesIn(AllShards()), ShardName);

// ---- the checks catch what an unsafe installer leaves ----------------------------------------

// A run ended half way through its writes: the state the faults below are laid on, on a copy
// each. The state itself holds.
void CutOffHalfWay(const Template& t, const fs::path& system) {
  CopySystem(t.system, system);
  const std::string rule = "crash_at_write = " + std::to_string(t.writes / 2);
  e2e::install::AddSystemSetting(system, "faults", rule);
  ASSERT_EQ(Run(system, TheDemo().express).exitCode, KilledExitCode);
  RemoveSystemSetting(system, rule);
  ASSERT_EQ(walk::DurableState(system, t.baseline), walk::Problems{});
}

struct UnsafeShape {
  const char* name;
  Start start;  // a fresh system shows files that are new, one with an earlier installation replaced ones
  void (*lay)(const fs::path& system);
  const char* reported;
};

const UnsafeShape UnsafeShapes[] = {
    // A log written through a stream buffer and flushed only at close: a killed run leaves none
    // of its lines, while its files are on the drives.
    {"log flushed only at close", Start::Fresh,
     [](const fs::path& system) {
       const std::string log = e2e::ReadDriveFile(system, "C:\\OS2\\INSTALL\\TVINST.LOG").value_or("");
       const std::size_t before = log.rfind("\r\n[");
       const std::size_t lastBlock = before == std::string::npos ? 0 : before + 2;
       ASSERT_TRUE(e2e::WriteDriveFile(system, "C:\\OS2\\INSTALL\\TVINST.LOG", log.substr(0, lastBlock)));
     },
     "is not in the install log"},
    // CONFIG.SYS opened with truncation and written in place, killed after the first piece.
    {"CONFIG.SYS rewritten in place", Start::OverEarlier,
     [](const fs::path& system) {
       const std::string config = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
       ASSERT_TRUE(e2e::WriteDriveFile(system, "C:\\CONFIG.SYS", config.substr(0, config.size() / 2)));
     },
     "CONFIG.SYS is neither old nor new"},
    // The backup written in place over the one before, cut off.
    {"CONFIG.GWQ written in place", Start::OverEarlier,
     [](const fs::path& system) {
       const std::string config = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
       ASSERT_TRUE(e2e::WriteDriveFile(system, "C:\\CONFIG.GWQ", config.substr(0, config.size() / 3)));
     },
     "CONFIG.GWQ is no whole copy"},
    // A file deleted before its copy for the rollback was made.
    {"replaced before it was kept", Start::OverEarlier,
     [](const fs::path& system) { fs::remove_all(e2e::DrivePath(system, "C:\\OS2\\INSTALL\\TVINST.SAV")); },
     "earlier content is neither in place nor kept"},
};

TEST(CrashWalkChecks, ReportWhatAnUnsafeInstallerWouldLeave) {
  ASSERT_FALSE(TheDemo().installer.empty());
  e2e::TempDir dir;
  for (Start start : {Start::Fresh, Start::OverEarlier})
    CutOffHalfWay(TheTemplate(start), dir / (start == Start::Fresh ? "fresh" : "over"));
  ASSERT_FALSE(HasFailure());
  for (const UnsafeShape& shape : UnsafeShapes) {
    SCOPED_TRACE(shape.name);
    const Template& t = TheTemplate(shape.start);
    e2e::TempDir copy;
    const fs::path faulty = copy / "system";
    CopySystem(dir / (shape.start == Start::Fresh ? "fresh" : "over"), faulty);
    shape.lay(faulty);
    const walk::Problems problems = walk::DurableState(faulty, t.baseline);
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [&](const std::string& p) { return p.find(shape.reported) != std::string::npos; }))
        << "reported:" << Joined(problems);
  }
}

}  // namespace
