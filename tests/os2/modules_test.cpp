// Modules: loading as system.ini describes, entry points from the registry, modules loaded in
// the system, module files in use and DosReplaceModule.
#include <cstring>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/emu/modules.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Registers small functions as module entry points and checks that loading, look-up, freeing and
// replacing follow the modules section of system.ini. An available line makes a module loadable,
// while a registration gives it entries to look up. The two functions return 42 and 7, so calling
// through a pointer shows which entry was found. Registrations live outside the fixture's system,
// so TearDown takes them back.
intptr_t Probe() { return 42; }
intptr_t Other() { return 7; }

class ModuleTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    // With ordinal 3 this entry can be asked for by name or by number.
    os2::emu::RegisterModuleEntry("TESTMOD", "probe", Probe, 3);
    os2::emu::RegisterModuleEntry("LIMITED.DLL", "ftpget", Probe);
    // Joins the entry registered as LIMITED.DLL above: case and the extension do not tell modules
    // apart.
    os2::emu::RegisterModuleEntry("limited", "other", Other);
    // NOCODE is loadable but has no registered entries. The exports line narrows LIMITED to other,
    // which hides its registered ftpget.
    Open(std::string(DefaultIni) +
         "[modules]\navailable = TESTMOD\navailable = NOCODE\navailable = LIMITED\nexports.LIMITED = other\n"
         "loaded = GWQPMI\ninuse = C:\\OS2\\DLL\\INUSE.DLL\n");
  }
  void TearDown() override {
    os2::emu::UnregisterModule("TESTMOD");
    os2::emu::UnregisterModule("LIMITED");
    SystemFixture::TearDown();
  }
};

TEST_F(ModuleTest, LoadAndQueryEntryPoints) {
  HMODULE h = 0, again = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TESTMOD", &h), NO_ERROR);
  ASSERT_EQ(DosLoadModule(nullptr, 0, "c:\\os2\\dll\\testmod.dll", &again), NO_ERROR);
  EXPECT_EQ(h, again);
  PFN fn = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "probe", &fn), NO_ERROR);
  EXPECT_EQ(fn(), 42);
  // A nonzero ordinal with a null name looks up by number; the calls with ordinal 0 go by name.
  ASSERT_EQ(DosQueryProcAddr(h, 3, nullptr, &fn), NO_ERROR);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(DosQueryProcAddr(h, 0, "PROBE", &fn), ERROR_PROC_NOT_FOUND) << "entry names are case-sensitive";
  EXPECT_EQ(DosQueryProcAddr(h, 9, nullptr, &fn), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(DosQueryProcAddr(0x7777, 0, "probe", &fn), ERROR_INVALID_HANDLE);

  char failed[16] = "unchanged";
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "FTPAPI", &h), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(failed, "FTPAPI");
  char tiny[4];
  EXPECT_EQ(DosLoadModule(tiny, sizeof tiny, "MISSINGMODULE", &h), ERROR_FILE_NOT_FOUND);
  // The failing name is cut to fit: 4 bytes hold MIS and the closing zero.
  EXPECT_STREQ(tiny, "MIS");

  // Present without code, and present with a restricted export list.
  HMODULE nocode, limited;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "NOCODE", &nocode), NO_ERROR);
  EXPECT_EQ(DosQueryProcAddr(nocode, 0, "ftpget", &fn), ERROR_PROC_NOT_FOUND);
  ASSERT_EQ(DosLoadModule(nullptr, 0, "LIMITED", &limited), NO_ERROR);
  EXPECT_EQ(DosQueryProcAddr(limited, 0, "ftpget", &fn), ERROR_PROC_NOT_FOUND);
  ASSERT_EQ(DosQueryProcAddr(limited, 0, "other", &fn), NO_ERROR);
  EXPECT_EQ(fn(), 7);
  // TESTMOD was loaded twice and is freed twice. again is used because h has since been passed to
  // loads that failed.
  for (HMODULE m : {again, again, nocode, limited}) EXPECT_EQ(DosFreeModule(m), NO_ERROR);
}

// Two loads share one handle and a count. The first free leaves the module loaded; the second
// removes it and makes the handle invalid. GWQPMI is found without any load because the INI lists
// it as loaded.
TEST_F(ModuleTest, ModuleHandlesOfLoadedModules) {
  HMODULE h;
  EXPECT_EQ(DosQueryModuleHandle("GWQPMI.DLL", &h), NO_ERROR);
  EXPECT_EQ(DosQueryModuleHandle("gwqpmi", &h), NO_ERROR);
  EXPECT_EQ(DosQueryModuleHandle("TESTMOD", &h), ERROR_MOD_NOT_FOUND) << "available is not loaded";
  HMODULE loaded;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TESTMOD", &loaded), NO_ERROR);
  ASSERT_EQ(DosLoadModule(nullptr, 0, "TESTMOD", &loaded), NO_ERROR);
  ASSERT_EQ(DosQueryModuleHandle("TESTMOD.DLL", &h), NO_ERROR);
  EXPECT_EQ(h, loaded);
  EXPECT_EQ(DosFreeModule(loaded), NO_ERROR);
  EXPECT_EQ(DosQueryModuleHandle("TESTMOD", &h), NO_ERROR) << "still loaded once";
  EXPECT_EQ(DosFreeModule(loaded), NO_ERROR);
  EXPECT_EQ(DosQueryModuleHandle("TESTMOD", &h), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(DosFreeModule(loaded), ERROR_INVALID_HANDLE);
  // A module loaded in the system can also be loaded by the process.
  EXPECT_EQ(DosLoadModule(nullptr, 0, "GWQPMI", &h), NO_ERROR);
}

TEST_F(ModuleTest, FilesInUseAreReleasedByDosReplaceModule) {
  WriteHost("C/OS2/DLL/INUSE.DLL", "old module");
  WriteHost("C/NEW.DLL", "new module");
  HFILE f;
  ULONG action;
  // The INI lists this file as in use, so deleting, replacing and opening for writing fail, in
  // whatever case the path is given.
  EXPECT_EQ(DosDelete("C:\\OS2\\DLL\\inuse.dll"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::remove("C:\\OS2\\DLL\\INUSE.DLL"), -1);
  EXPECT_EQ(DosOpen("C:\\OS2\\DLL\\INUSE.DLL", &f, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_SHARING_VIOLATION);
  EXPECT_EQ(crt::fopen("C:\\OS2\\DLL\\INUSE.DLL", "wb"), nullptr);
  ASSERT_EQ(DosOpen("C:\\OS2\\DLL\\INUSE.DLL", &f, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR)
      << "reading is allowed";
  DosClose(f);

  // Keeps the old content as the third path, puts the second file's content in place and drops the
  // inuse entry, which is why the removal below succeeds.
  ASSERT_EQ(DosReplaceModule("C:\\OS2\\DLL\\INUSE.DLL", "C:\\NEW.DLL", "C:\\OLD.DLL"), NO_ERROR);
  EXPECT_EQ(ReadHost("C/OS2/DLL/INUSE.DLL"), "new module");
  EXPECT_EQ(ReadHost("C/OLD.DLL"), "old module");
  EXPECT_TRUE(os2::emu::ReadSystemIni().getAll("modules", "inuse").empty());
  EXPECT_EQ(crt::remove("C:\\OS2\\DLL\\INUSE.DLL"), 0);
  EXPECT_EQ(DosReplaceModule("C:\\OS2\\DLL\\INUSE.DLL", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace os2test
