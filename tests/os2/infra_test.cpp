// The emulation's infrastructure: INI files, the transcript, the device registry.
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/devices.h"
#include "os2/emu/ini.h"
#include "os2/emu/transcript.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Checks three supporting parts of the emulation through their public calls: INI files, the JSON
// transcript and the device registry. The INI and transcript tests need no emulated system; they
// compare exact text held in memory or written to a temporary file. The device tests run on the
// system fixture, because they go through the Dos calls or change system.ini and ask the emulation
// what it now sees. The transcript file and the registered devices are set through free functions,
// so those tests switch them off again at their end.
TEST(IniFile, ReadsTypedValuesListsAndKeepsLayout) {
  os2::emu::IniFile ini;
  ini.parse(
      "; machine\r\n[System]\r\nBoot = D\r\ncount = 0x10\r\nratio = 14.5\r\nflag = YES\r\n"
      "[modules]\r\nloaded = A\r\n# note\r\nloaded = B\r\nvalue = a ; not a comment\r\n");
  // Section and key names match in any case, and the CR before each LF does not become part of the
  // value.
  EXPECT_EQ(ini.getString("system", "boot"), "D");
  EXPECT_EQ(ini.getInt("SYSTEM", "count", 0), 16);
  EXPECT_EQ(ini.getInt("system", "boot", -1), -1) << "not a number: the fallback";
  EXPECT_DOUBLE_EQ(ini.getNumber("system", "ratio", 0), 14.5);
  EXPECT_TRUE(ini.getBool("system", "flag", false));
  // A missing key hands back the caller's fallback, here true, so absent is not the same as false.
  EXPECT_TRUE(ini.getBool("system", "missing", true));
  EXPECT_EQ(ini.getAll("modules", "loaded"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.getString("modules", "value"), "a ; not a comment");

  // set replaces every value of the key: A and B give way to the single C. add appends and keeps
  // what is there.
  ini.set("modules", "loaded", "C");
  EXPECT_EQ(ini.getAll("modules", "loaded"), (std::vector<std::string>{"C"}));
  ini.add("modules", "loaded", "D");
  // The value is compared without regard to case, so "c" removes "C"; the result is the number of
  // entries removed.
  EXPECT_EQ(ini.removeValue("modules", "loaded", "c"), 1);
  ini.setInt("new", "n", 5);
  ini.setBool("new", "b", false);
  // Unchanged lines keep their spelling (0x10 is not rewritten as 16) and comments stay, but CR LF
  // becomes LF. The new section goes to the end, and false is written as "no".
  EXPECT_EQ(ini.text(),
            "; machine\n[System]\nBoot = D\ncount = 0x10\nratio = 14.5\nflag = YES\n"
            "[modules]\n# note\nvalue = a ; not a comment\nloaded = D\n[new]\nn = 5\nb = no\n");
  ini.removeSection("modules");
  EXPECT_FALSE(ini.hasSection("modules"));
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"System", "new"}));
}

// A person who adds a second "[faults]" further down a file means its keys; a reader that saw
// only the first section would drop them without a word.
TEST(IniFile, MergesASectionWrittenTwice) {
  os2::emu::IniFile ini;
  ini.parse("[faults]\nnoread = C:\\A\n[drives]\nD = 40\n[Faults]\nnoread = C:\\B\nfill_after.C = 10\n");
  // The merged section keeps the place and spelling of its first heading.
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"faults", "drives"}));
  EXPECT_EQ(ini.getAll("faults", "noread"), (std::vector<std::string>{"C:\\A", "C:\\B"}));
  EXPECT_EQ(ini.getInt("faults", "fill_after.C", 0), 10);
  EXPECT_EQ(ini.getInt("drives", "D", 0), 40);
  // A new key goes to the end of the merged section, ahead of [drives], not to the end of the
  // file.
  ini.set("faults", "nodelete", "X");
  EXPECT_EQ(ini.text(),
            "[faults]\nnoread = C:\\A\nnoread = C:\\B\nfill_after.C = 10\nnodelete = X\n"
            "[drives]\nD = 40\n");
}

TEST(Transcript, EscapesTextAsJson) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // valid UTF-8 stays
      {"caf\xe9", "\"caf\\u00e9\""},                   // Latin-1 byte
      {"\xc3", "\"\\u00c3\""},                         // cut UTF-8 sequence
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::emu::JsonString(c.text), c.json);
  os2::emu::JsonObject o;
  // addRaw puts in JSON that is already built; add would quote and escape the array as a string.
  o.add("event", "dialog")
      .add("id", 331)
      .addBool("enabled", true)
      .addRaw("controls", os2::emu::JsonArray().add(os2::emu::JsonObject().add("text", "Next >")).text());
  EXPECT_EQ(o.text(), "{\"event\":\"dialog\",\"id\":331,\"enabled\":true,\"controls\":[{\"text\":\"Next >\"}]}");
}

TEST(Transcript, OneWholeLinePerEventFromManyThreads) {
  std::string file = testing::TempDir() + "/transcript-test.jsonl";
  // Lines left by an earlier run could spoil the count below.
  std::remove(file.c_str());
  os2::emu::SetTranscriptFile(file);
  ASSERT_TRUE(os2::emu::TranscriptEnabled());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Eight threads of 200 events make 1600 lines. The texts grow from 50 to 249 characters, so
      // events running into each other would break a line's start or end.
      for (int i = 0; i < 200; ++i)
        os2::emu::WriteTranscriptEvent(os2::emu::JsonObject()
                                           .add("event", "step")
                                           .add("line", t * 1000 + i)
                                           .add("text", std::string(static_cast<size_t>(50 + i), 'x')));
    });
  for (auto& t : threads) t.join();
  // The empty path turns the transcript off. It comes after the joins, so no thread is still
  // writing when the file is read.
  os2::emu::SetTranscriptFile({});
  EXPECT_FALSE(os2::emu::TranscriptEnabled());
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // rfind from position 0 tests the prefix only. An empty line already stops the test here,
    // before back() could be called on it.
    ASSERT_EQ(line.rfind("{\"event\":\"step\",\"line\":", 0), 0u) << line;
    ASSERT_EQ(line.back(), '}');
  }
  EXPECT_EQ(lines, 1600);
  std::remove(file.c_str());
}

class DeviceTest : public SystemFixture {};

TEST_F(DeviceTest, RegisteredDevicesOpenControlAndClose) {
  // The callbacks count into these locals by reference, so they can be called only while this test
  // runs.
  struct Counts {
    int opens = 0, closes = 0;
  } counts;
  // Only the address matters: open hands it out and ioctl checks that the same pointer comes back.
  static int instanceTag;
  os2::emu::DeviceCallbacks device;
  device.open = [&](PVOID* instance) {
    ++counts.opens;
    *instance = &instanceTag;
    return APIRET(NO_ERROR);
  };
  device.ioctl = [&](PVOID instance, const os2::emu::DeviceIoctl& r) -> APIRET {
    EXPECT_EQ(instance, &instanceTag);
    if (r.category != 0xD5) return ERROR_INVALID_CATEGORY;
    // The length tells the caller how much of its 8-byte buffer is filled; the test builds its
    // string from these 4 bytes.
    if (r.dataLen) *r.dataLen = 4;
    if (r.data && r.dataMax >= 4) std::memcpy(r.data, "pong", 4);
    return NO_ERROR;
  };
  device.close = [&](PVOID) {
    ++counts.closes;
    return APIRET(NO_ERROR);
  };
  os2::emu::RegisterDevice("\\DEV\\TEST$", device);
  EXPECT_TRUE(os2::emu::DeviceRegistered("test$"));

  for (const char* name : {"\\DEV\\TEST$", "TEST$", "\\dev\\test$"}) {
    SCOPED_TRACE(name);
    HFILE h;
    ULONG action;
    ASSERT_EQ(DosOpen(name, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    char data[8] = {};
    ULONG dataLen = 0;
    EXPECT_EQ(DosDevIOCtl(h, 0xD5, 0xAB, nullptr, 0, nullptr, data, sizeof data, &dataLen), NO_ERROR);
    EXPECT_EQ(std::string(data, dataLen), "pong");
    // The code returned by the callback reaches the caller of DosDevIOCtl unchanged.
    EXPECT_EQ(DosDevIOCtl(h, 0x80, 0x01, nullptr, 0, nullptr, nullptr, 0, nullptr), ERROR_INVALID_CATEGORY);
    ULONG n;
    // This device was registered without a read callback, so reading from it is an invalid
    // function.
    EXPECT_EQ(DosRead(h, data, 1, &n), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosClose(h), NO_ERROR);
  }
  EXPECT_EQ(counts.opens, 3);
  EXPECT_EQ(counts.closes, 3);

  // A file handle is no device; a drive path is never a device; unregistered names are files.
  WriteHost("C/FILE.TXT", "x");
  HFILE h;
  ULONG action;
  ASSERT_EQ(DosOpen("C:\\FILE.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosDevIOCtl(h, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr), ERROR_INVALID_CATEGORY);
  DosClose(h);
  // The device is still registered here, so the refusal comes from the drive letter and not from a
  // missing device.
  EXPECT_EQ(DosOpen("C:\\DEV\\TEST$", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr),
            ERROR_PATH_NOT_FOUND);
  // The short name removes what was registered under the full one; the path is then looked up as a
  // file in a folder that does not exist.
  os2::emu::UnregisterDevice("TEST$");
  EXPECT_EQ(DosOpen("\\DEV\\TEST$", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr),
            ERROR_PATH_NOT_FOUND);
  // A device that refuses to open.
  os2::emu::DeviceCallbacks refusing;
  // The callback's error becomes the result of DosOpen.
  refusing.open = [](PVOID*) { return APIRET(ERROR_NOT_READY); };
  refusing.ioctl = [](PVOID, const os2::emu::DeviceIoctl&) { return APIRET(NO_ERROR); };
  os2::emu::RegisterDevice("NOPE$", refusing);
  EXPECT_EQ(DosOpen("NOPE$", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY,
                    nullptr),
            ERROR_NOT_READY);
  os2::emu::UnregisterDevice("NOPE$");
}

TEST_F(DeviceTest, UpdateSystemIniWritesAndTheEmulationFollows) {
  ASSERT_TRUE(os2::emu::UpdateSystemIni([](os2::emu::IniFile& ini) { ini.set("drives", "D", "42"); }));
  os2::emu::DriveSpace space;
  // The new figure counts without opening the system again: 42 MB is 42 << 20 = 44040192 bytes.
  ASSERT_EQ(os2::emu::QueryDriveSpace('D', space), NO_ERROR);
  EXPECT_EQ(space.freeBytes, 42ull << 20);
  EXPECT_EQ(os2::emu::SystemIniValue("drives", "d"), "42");
  EXPECT_EQ(os2::emu::CurrentDirectory('C'), "C:\\");
  // The drive letter picks the host folder in either case, while the file name stays as written.
  EXPECT_EQ(os2::emu::MapToHost("c:\\x.txt").value(), Host("C/x.txt"));
}

}  // namespace
}  // namespace os2test
