// CONFIG.SYS written back by the real installer through every fault the emulated system can
// inject: full drives, files that cannot be created, deleted or read, read-only, hidden and system
// files, leftovers of an earlier run that was cut off, and a second run. Each case checks what a
// user would find: CONFIG.SYS's bytes and attributes, the backup CONFIG.GWQ, the work files, the
// install log, the messages and the exit code.
//
// The product goes to drive D, so that drive C receives only the support files, the product's
// few files below the installation root, the install log and the CONFIG.SYS files, and the
// fill-up budgets below can be counted exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "tests/e2e/config_sys_fixture.h"

namespace {

namespace fs = e2e::fs;
namespace config = e2e::config_sys;
using e2e::install::Shown;

using Fill = config::Room;

// What is on the system before the run, beyond what os2sys made.
enum class Before {
  Nothing,
  ReadOnlyAsideBeside,   // a read-only, hidden, system CONFIG.$$O of an earlier run beside CONFIG.SYS
  AsideInsteadOfConfig,  // CONFIG.SYS moved to CONFIG.$$O and a half-written CONFIG.$$N: cut off
                         // between the renames
  HalfWrittenNewFile,    // a CONFIG.$$N of an earlier run that was cut off while writing it
  ReadOnlyBackup,        // a read-only CONFIG.GWQ of an earlier run, with other content
  FirstRun,              // one complete installation already ran
};

enum class Outcome {
  Changed,    // CONFIG.SYS holds the new content; its hidden and system attributes kept, archived
  Unchanged,  // CONFIG.SYS is byte for byte and attribute for attribute as before
  Missing,    // CONFIG.SYS is gone and CONFIG.$$O holds it, as the message says
};

enum class Backup { OfConfigBefore, Absent };

enum class ConfigLog { Edits, None, CutShort };

struct Case {
  const char* name;
  std::vector<std::string> options;  // for os2sys create
  Fill fill = Fill::None;
  Before before = Before::Nothing;
  Outcome outcome = Outcome::Changed;
  Backup backup = Backup::OfConfigBefore;
  ConfigLog log = ConfigLog::Edits;
  bool logEnds = true;        // the block ends with "<End>"
  bool newFileStays = false;  // CONFIG.$$N cannot be deleted
  bool messageAside = false;  // the user is told where the old content is
};

std::string PrintName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::string ConfigSys = "C:\\CONFIG.SYS";
const std::string NewFile = "C:\\CONFIG.$$N";
const std::string Aside = "C:\\CONFIG.$$O";
const std::string BackupFile = "C:\\CONFIG.GWQ";

const ULONG Rhs = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;

// Makes the system's state of `before`.
void Prepare(const fs::path& system, Before before) {
  switch (before) {
    case Before::Nothing: return;
    case Before::ReadOnlyAsideBeside:
      ASSERT_TRUE(e2e::WriteDriveFile(system, Aside, "REM the CONFIG.SYS of an earlier run\r\n"));
      config::SetAttributes(system, Aside, Rhs);
      return;
    case Before::AsideInsteadOfConfig:
      config::WithSystem(system, [] { return DosMove(ConfigSys.c_str(), Aside.c_str()); });
      ASSERT_TRUE(e2e::WriteDriveFile(system, NewFile, "REM half of a new"));
      return;
    case Before::HalfWrittenNewFile: ASSERT_TRUE(e2e::WriteDriveFile(system, NewFile, "REM half of a new")); return;
    case Before::ReadOnlyBackup:
      ASSERT_TRUE(e2e::WriteDriveFile(system, BackupFile, "REM an older backup\r\n"));
      config::SetAttributes(system, BackupFile, Rhs);
      return;
    case Before::FirstRun: {
      const auto first = config::Install(system);
      ASSERT_EQ(first.exitCode, 0) << first.err;
      return;
    }
  }
}

class ConfigWriteBack : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_FALSE(config::Installer().empty()); }
  e2e::TempDir dir_;
};

TEST_P(ConfigWriteBack, KeepsOrReplacesTheFileWhole) {
  const Case& c = GetParam();
  const fs::path system = dir_ / "system";
  std::vector<std::string> options = c.options;
  if (c.fill != Fill::None) {
    options.push_back("--fill");
    options.push_back("C=" + std::to_string(config::Budget(c.fill)));
  }
  ASSERT_TRUE(e2e::CreateSystem(system, options));
  Prepare(system, c.before);
  if (HasFatalFailure()) return;
  // The content the run starts from: after a cut-off run, the file it moved aside.
  const std::string startName = c.before == Before::AsideInsteadOfConfig ? Aside : ConfigSys;
  const std::string configBefore = e2e::ReadDriveFile(system, startName).value_or("");
  const ULONG attributesBefore = config::AttributesOf(system, startName);
  const std::size_t logLinesBefore = config::LogLines(system).size();

  const auto run = config::Install(system, c.messageAside ? config::AsideMessageAnswer() : "");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto shown = e2e::install::ShownToUser(run);
  if (c.messageAside) {
    EXPECT_EQ(shown, (std::vector<Shown>{{"msgbox", config::AsideMessage()}}));
  } else {
    EXPECT_TRUE(shown.empty()) << shown.front().second;
  }

  const bool secondRun = c.before == Before::FirstRun;
  const std::string configNew = config::Edited(configBefore, secondRun);
  switch (c.outcome) {
    case Outcome::Changed:
      EXPECT_EQ(e2e::ReadDriveFile(system, ConfigSys), configNew);
      EXPECT_EQ(config::AttributesOf(system, ConfigSys),
                (attributesBefore & (FILE_HIDDEN | FILE_SYSTEM)) | FILE_ARCHIVED);
      break;
    case Outcome::Unchanged:
      EXPECT_EQ(e2e::ReadDriveFile(system, ConfigSys), configBefore);
      EXPECT_EQ(config::AttributesOf(system, ConfigSys), attributesBefore);
      break;
    case Outcome::Missing:
      EXPECT_FALSE(e2e::DriveFileExists(system, ConfigSys));
      EXPECT_EQ(e2e::ReadDriveFile(system, Aside), configBefore);
      EXPECT_EQ(config::AttributesOf(system, Aside), attributesBefore);
      break;
  }
  if (c.outcome != Outcome::Missing) {
    EXPECT_FALSE(e2e::DriveFileExists(system, Aside));
  }
  if (c.newFileStays) {
    EXPECT_EQ(e2e::ReadDriveFile(system, NewFile), configNew);
  } else {
    EXPECT_FALSE(e2e::DriveFileExists(system, NewFile));
  }

  if (c.backup == Backup::OfConfigBefore) {
    EXPECT_EQ(e2e::ReadDriveFile(system, BackupFile), configBefore);
    EXPECT_EQ(config::AttributesOf(system, BackupFile), ULONG(FILE_ARCHIVED));
  } else {
    EXPECT_FALSE(e2e::DriveFileExists(system, BackupFile));
  }

  // The log: the edits' lines exactly when CONFIG.SYS changed (or was meant to, when the log
  // itself ran out of room), nothing of them otherwise.
  const auto log = config::LogLines(system);
  ASSERT_GE(log.size(), logLinesBefore);
  const auto lines =
      config::ConfigLogLines(std::vector<std::string>(log.begin() + static_cast<long>(logLinesBefore), log.end()));
  const auto edits = config::EditLogLines(configBefore, secondRun);
  switch (c.log) {
    case ConfigLog::Edits: EXPECT_EQ(lines, edits); break;
    case ConfigLog::None: EXPECT_TRUE(lines.empty()) << lines.front(); break;
    case ConfigLog::CutShort:
      ASSERT_FALSE(lines.empty());
      EXPECT_LT(lines.size(), edits.size() + 1);
      EXPECT_TRUE(std::equal(lines.begin(), lines.end() - 1, edits.begin()));
      break;
  }
  if (c.logEnds) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "<End>");
  }
}

const std::vector<std::string> ReadOnly = {"--attrib", "C:\\CONFIG.SYS=RA"};

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigWriteBack,
    ::testing::Values(
        Case{"plain", {}},
        Case{"read_only_is_left_as_it_is", ReadOnly, Fill::None, Before::Nothing, Outcome::Unchanged,
             Backup::OfConfigBefore, ConfigLog::None},
        Case{"read_only_hidden_system_is_left_as_it_is",
             {"--attrib", "C:\\CONFIG.SYS=RHS"},
             Fill::None,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::OfConfigBefore,
             ConfigLog::None},
        Case{"hidden_system_keeps_its_attributes", {"--attrib", "C:\\CONFIG.SYS=HS"}},
        Case{"hidden_keeps_its_attribute", {"--attrib", "C:\\CONFIG.SYS=HA"}},
        Case{"cannot_be_created", {"--nocreate", "C:\\CONFIG.SYS"}},
        Case{"cannot_be_deleted", {"--nodelete", "C:\\CONFIG.SYS"}},
        Case{"cannot_be_read",
             {"--noread", "C:\\CONFIG.SYS"},
             Fill::None,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::Absent,
             ConfigLog::None},
        Case{"new_file_cannot_be_created",
             {"--nocreate", "C:\\CONFIG.$$N"},
             Fill::None,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::OfConfigBefore,
             ConfigLog::None},
        Case{"new_file_cannot_be_deleted",
             {"--nodelete", "C:\\CONFIG.$$N"},
             Fill::None,
             Before::Nothing,
             Outcome::Changed,
             Backup::OfConfigBefore,
             ConfigLog::Edits,
             true,
             true},
        Case{"new_file_cannot_be_read_so_it_is_renamed_in", {"--noread", "C:\\CONFIG.$$N"}},
        Case{"aside_cannot_be_created", {"--nocreate", "C:\\CONFIG.$$O"}},
        Case{"aside_cannot_be_deleted", {"--nodelete", "C:\\CONFIG.$$O"}},
        Case{"aside_cannot_be_read", {"--noread", "C:\\CONFIG.$$O"}},
        Case{"backup_cannot_be_created",
             {"--nocreate", "C:\\CONFIG.GWQ"},
             Fill::None,
             Before::Nothing,
             Outcome::Changed,
             Backup::Absent},
        Case{"backup_cannot_be_deleted_second_run", {"--nodelete", "C:\\CONFIG.GWQ"}, Fill::None, Before::FirstRun},
        Case{"backup_cannot_be_read", {"--noread", "C:\\CONFIG.GWQ"}},
        Case{"second_run", {}, Fill::None, Before::FirstRun},
        Case{"second_run_read_only_hidden_system",
             {"--attrib", "C:\\CONFIG.SYS=RHS"},
             Fill::None,
             Before::FirstRun,
             Outcome::Unchanged,
             Backup::OfConfigBefore,
             ConfigLog::None},
        Case{"read_only_backup_of_an_earlier_run_is_replaced", {}, Fill::None, Before::ReadOnlyBackup},
        Case{"stale_read_only_aside_is_removed", {}, Fill::None, Before::ReadOnlyAsideBeside},
        Case{"stale_new_file_is_removed", {}, Fill::None, Before::HalfWrittenNewFile},
        Case{"aside_of_a_cut_off_run_is_put_back_then_edited",
             {"--attrib", "C:\\CONFIG.SYS=HS"},
             Fill::None,
             Before::AsideInsteadOfConfig},
        Case{"aside_of_a_cut_off_run_that_cannot_be_put_back_is_named",
             {"--nocreate", "C:\\CONFIG.SYS"},
             Fill::None,
             Before::AsideInsteadOfConfig,
             Outcome::Missing,
             Backup::Absent,
             ConfigLog::None,
             true,
             false,
             true},
        Case{"full_drive_room_for_all", {}, Fill::All},
        Case{"full_drive_no_room_for_the_copy_renames_in",
             {"--attrib", "C:\\CONFIG.SYS=HS"},
             Fill::NoCopy,
             Before::Nothing,
             Outcome::Changed,
             Backup::OfConfigBefore,
             ConfigLog::Edits,
             false},
        Case{"full_drive_no_room_for_the_log",
             {},
             Fill::NoLog,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::OfConfigBefore,
             ConfigLog::CutShort,
             false},
        Case{"full_drive_no_room_for_the_new_file",
             {},
             Fill::NoNewFile,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::OfConfigBefore,
             ConfigLog::None,
             false},
        Case{"full_drive_no_room_for_the_backup",
             {},
             Fill::NoBackup,
             Before::Nothing,
             Outcome::Unchanged,
             Backup::Absent,
             ConfigLog::None,
             false},
        Case{"full_drive_no_room_for_the_copy_and_cannot_be_created",
             {"--nocreate", "C:\\CONFIG.SYS"},
             Fill::NoCopy,
             Before::Nothing,
             Outcome::Missing,
             Backup::OfConfigBefore,
             ConfigLog::Edits,
             false,
             false,
             true}),
    PrintName);

// CRs that do not end a line stay where they are. Text after a lone CR is no statement of its
// own: the DEVICE line hidden there is not taken for the product's line, nor the SET there for
// its variable, and the LIBPATH value goes before the CR. CR CR LF ends one line, which keeps its
// first CR, and a lone LF becomes CR LF.
TEST_F(ConfigWriteBack, KeepsTheBytesOfLinesWithALoneCr) {
  const fs::path system = dir_ / "system";
  ASSERT_TRUE(e2e::CreateSystem(system));
  const std::string before =
      "IFS=C:\\OS2\\HPFS.IFS /CACHE:2048\r\n"
      "BUFFERS=90\r\r\n"
      "RUN=C:\\OS2\\A.EXE\rDEVICE=C:\\OS2\\gwqtest.sys\n"
      "LIBPATH=.;C:\\OS2\\DLL;\rREM C:\\OS2\\MDOS;\r\n"
      "REM old\rSET TP_HOME=C:\\OLD\r\n";
  ASSERT_TRUE(e2e::WriteDriveFile(system, ConfigSys, before));

  const auto run = config::Install(system);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  EXPECT_EQ(e2e::ReadDriveFile(system, ConfigSys),
            "IFS=C:\\OS2\\HPFS.IFS /CACHE:2048\r\n"
            "BUFFERS=90\r\r\n"
            "RUN=C:\\OS2\\A.EXE\rDEVICE=C:\\OS2\\gwqtest.sys\r\n"
            "LIBPATH=.;C:\\OS2\\DLL;D:\\GWQ\\DLL;\rREM C:\\OS2\\MDOS;\r\n"
            "REM old\rSET TP_HOME=C:\\OLD\r\n"
            "DEVICE=C:\\OS2\\gwqtest.sys\r\n"
            "SET TP_HOME=D:\\GWQ\r\n");
  EXPECT_EQ(e2e::ReadDriveFile(system, BackupFile), before);
  const std::string rem = "<CFRemLine>,C:\\CONFIG.SYS,", add = "<CFAddLine>,C:\\CONFIG.SYS,";
  EXPECT_EQ(config::ConfigLogLines(config::LogLines(system)),
            (std::vector<std::string>{add + "DEVICE=C:\\OS2\\gwqtest.sys", add + "SET TP_HOME=D:\\GWQ",
                                      rem + "LIBPATH=.;C:\\OS2\\DLL;\rREM C:\\OS2\\MDOS;",
                                      add + "LIBPATH=.;C:\\OS2\\DLL;D:\\GWQ\\DLL;\rREM C:\\OS2\\MDOS;"}));
}

}  // namespace
