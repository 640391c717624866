// Display detection over emulated PCI buses: which adapter is taken and what the table says.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "probe/pci_detect.h"
#include "tests/devices/test_system.h"

namespace {

using testsys::PciFunctionSpec;
using testsys::PciSection;
using testsys::TestSystem;

// Bits 0, 1 and 2 of the PCI command register. The cases below clear one at a time: 0x0006 lacks
// I/O decoding, 0x0005 lacks memory decoding.
constexpr uint16_t Active = 0x0007;  // I/O, memory, bus master

// The second entry is the path of the driver table; it names the file that the tests write to the
// boot drive as driver.tab.
const char* const Arguments[] = {"install", "C:\\driver.tab"};

// The leading 0 marks a supported adapter and 1 a listed but unsupported one. 1234:1111 is left
// out on purpose, so cases can use it to get AdapterNotListed. 10de:0020 is listed as supported,
// so when a case with it yields NoPciDisplay, the adapter was rejected on the bus and not by the
// table.
const std::string Table =
    "; Korvath Gleamwright driver table\r\n"
    "0 3d3d:0009 gwqperm.dll ; 3Dlabs Permedia 2\r\n"
    "0 104c:3d07 gwqperm.dll ; TI Permedia 2\r\n"
    "1 1002:4755 gwqati.dll ; ATI Rage II, not accelerated\r\n"
    "0 5333:8811 gwqs3.dll ; S3 Trio\r\n"
    "0 10de:0020 gwqnv.dll ; Riva TNT\r\n";

struct Case {
  const char* name;
  // Settings appended after PciSection's text, such as "bios = no", still belong to this section
  // because no other section follows.
  std::string pci;  // the [pci] section
  int expected;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DetectDisplayAdapterTable : public ::testing::TestWithParam<Case> {};

TEST_P(DetectDisplayAdapterTable, ReportsWhatTheBusAndTableSay) {
  TestSystem system(GetParam().pci);
  system.writeBootFile("driver.tab", Table);
  EXPECT_EQ(DetectDisplayAdapter(2, Arguments), GetParam().expected);
}

// Each function is given as bus, device, function, vendor, device ID, base class, subclass and
// command register. Where two adapters compete, their table results differ, so the result tells
// which was taken. In two_adapters_first_by_device_number the section names device 9 first, but
// device 4 is taken and its flag 1 gives AdapterNotSupported. In two_adapters_first_by_bus, device
// 31 on bus 0 comes before device 0 on bus 1, giving AdapterNotListed.
INSTANTIATE_TEST_SUITE_P(
    Buses, DetectDisplayAdapterTable,
    ::testing::Values(
        Case{"listed_supported", PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}), AdapterSupported},
        Case{"listed_unsupported", PciSection({{0, 2, 0, 0x1002, 0x4755, 3, 0, Active}}), AdapterNotSupported},
        Case{"not_listed", PciSection({{0, 2, 0, 0x1234, 0x1111, 3, 0, Active}}), AdapterNotListed},
        Case{"other_display_from_nvidia_is_not_taken", PciSection({{0, 2, 0, 0x10DE, 0x0020, 3, 0x80, Active}}),
             NoPciDisplay},
        Case{"other_display_from_3dlabs_is_taken", PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0x80, Active}}),
             AdapterSupported},
        Case{"other_display_from_ti_is_taken", PciSection({{0, 2, 0, 0x104C, 0x3D07, 3, 0x80, Active}}),
             AdapterSupported},
        Case{"xga_controller", PciSection({{0, 2, 0, 0x5333, 0x8811, 3, 1, Active}}), AdapterSupported},
        Case{"vga_before_class_codes", PciSection({{0, 2, 0, 0x5333, 0x8811, 0, 1, Active}}), AdapterSupported},
        Case{"io_decoding_off_passed_over_for_active_one",
             PciSection({{0, 1, 0, 0x1234, 0x1111, 3, 0, 0x0006}, {0, 3, 0, 0x3D3D, 0x0009, 3, 0, Active}}),
             AdapterSupported},
        Case{"memory_decoding_off_passed_over", PciSection({{0, 1, 0, 0x1002, 0x4755, 3, 0, 0x0005}}), NoPciDisplay},
        Case{"two_adapters_first_by_device_number",
             PciSection({{0, 9, 0, 0x3D3D, 0x0009, 3, 0, Active}, {0, 4, 0, 0x1002, 0x4755, 3, 0, Active}}),
             AdapterNotSupported},
        Case{"two_adapters_first_by_bus",
             PciSection({{1, 0, 0, 0x3D3D, 0x0009, 3, 0, Active}, {0, 31, 7, 0x1234, 0x1111, 3, 0, Active}}),
             AdapterNotListed},
        Case{"no_display_function",
             PciSection({{0, 0, 0, 0x8086, 0x1237, 6, 0, Active}, {0, 1, 0, 0x8086, 0x7000, 6, 1, Active}}),
             NoPciDisplay},
        Case{"no_pci_function_at_all", "[pci]\n", NoPciDisplay},
        Case{"oemhlp_missing", PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}) + "oemhlp = no\n", NoPciDisplay},
        Case{"no_pci_bios", PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}) + "bios = no\n", NoPciDisplay}),
    [](const auto& info) { return std::string(info.param.name); });

// The adapter and its table are both in place, so only the argument count can cause the result.
TEST(DetectDisplayAdapter, FewerThanTwoArgumentsIsNoDisplay) {
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  system.writeBootFile("driver.tab", Table);
  EXPECT_EQ(DetectDisplayAdapter(1, Arguments), NoPciDisplay);
}

// A usable adapter is present but no table was written: the result must be TableUnreadable,
// distinct from both NoPciDisplay and AdapterNotListed.
TEST(DetectDisplayAdapter, MissingTableIsSilentFailure) {
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  EXPECT_EQ(DetectDisplayAdapter(2, Arguments), TableUnreadable);
}

TEST(DetectDisplayAdapter, TableIsReadRelativeToTheCurrentDirectory) {
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  system.writeBootFile("driver.tab", Table);
  const char* const relative[] = {"install", "driver.tab"};
  EXPECT_EQ(DetectDisplayAdapter(2, relative), AdapterSupported);
}

// --- the walk ---------------------------------------------------------------------------------

TEST(EnumeratePciFunctions, MultiFunctionAdapterIsCountedOncePerDistinctDeviceId) {
  // Both functions carry device ID 0x4755 and differ in subclass only, which is not enough to
  // count the second. A null array with capacity 0 asks for the count alone.
  TestSystem same(PciSection({{0, 5, 0, 0x1002, 0x4755, 3, 0, Active}, {0, 5, 1, 0x1002, 0x4755, 3, 0x80, Active}}));
  EXPECT_EQ(EnumeratePciFunctions(nullptr, 0), 1u);
}

TEST(EnumeratePciFunctions, MultiFunctionAdapterWithDifferentDeviceIdsCountsEach) {
  // Functions of one device with three different IDs count as three, and the last has base class
  // 4: the walk takes in every class, and picking out displays is a separate step.
  TestSystem system(PciSection({{0, 5, 0, 0x1002, 0x4755, 3, 0, Active},
                                {0, 5, 1, 0x1002, 0x4756, 3, 0x80, Active},
                                {0, 5, 2, 0x1002, 0x4757, 4, 0, Active}}));
  PciFunctionRecord records[3];
  // Filling with 0xCC makes stale bytes visible, so the zeros checked further down must have been
  // written by the walk. Size is set after the fill because the walk reads it as the room each
  // record offers.
  for (auto& r : records) {
    std::memset(&r, 0xCC, sizeof r);
    r.Size = sizeof r;
  }
  ASSERT_EQ(EnumeratePciFunctions(records, 3), 3u);
  EXPECT_EQ(records[0].Address, MakePciAddress(0, 5, 0));
  EXPECT_EQ(records[1].Address, MakePciAddress(0, 5, 1));
  // The address written out: enable bit 0x80000000, device 5 shifted by 11 is 0x2800, function 2
  // shifted by 8 is 0x200, and bus 0 adds nothing.
  EXPECT_EQ(records[2].Address, 0x80002A00u);
  EXPECT_EQ(records[1].Kind, 2u);
  EXPECT_EQ(records[1].Size, 104u);
  EXPECT_EQ(PciDeviceId(records[1]), 0x4756);
  EXPECT_EQ(PciBaseClass(records[2]), 4);
  EXPECT_EQ(records[2].Config[15], 0u);
  for (BYTE b : records[2].Rest) EXPECT_EQ(b, 0);
}

TEST(EnumeratePciFunctions, StoresNoMoreThanTheArrayHoldsNorMoreThanEachSizeSays) {
  TestSystem system(PciSection({{0, 1, 0, 0x1111, 0x0001, 3, 0, Active},
                                {0, 2, 0, 0x2222, 0x0002, 3, 0, Active},
                                {0, 3, 0, 0x3333, 0x0003, 3, 0, Active}}));
  // Starts zeroed, so whatever the walk must leave alone can be checked as still 0.
  PciFunctionRecord records[3] = {};
  records[0].Size = 12;  // only size, address and kind
  records[1].Size = sizeof(PciFunctionRecord);
  records[2].Size = sizeof(PciFunctionRecord);
  // The return value is the number of functions found, not stored: 3 with room for only 2. A
  // caller can thus see that its array was too small.
  EXPECT_EQ(EnumeratePciFunctions(records, 2), 3u);
  EXPECT_EQ(records[0].Address, MakePciAddress(0, 1, 0));
  EXPECT_EQ(records[0].Config[0], 0u);  // not copied
  EXPECT_EQ(PciVendorId(records[1]), 0x2222);
  EXPECT_EQ(records[2].Address, 0u);  // beyond the capacity given
}

// Buses 1 and 2 are empty here, so an empty bus must not end the walk before bus 3 is reached.
TEST(EnumeratePciFunctions, ScansEveryBusUpToTheLastOne) {
  TestSystem system(PciSection({{0, 0, 0, 0x8086, 0x1237, 6, 0, Active}, {3, 0, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  EXPECT_EQ(EnumeratePciFunctions(nullptr, 0), 2u);
  PciFunctionRecord* adapter = FindDisplayAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->Address, MakePciAddress(3, 0, 0));
}

// FindDisplayAdapter reports the lack of an adapter as a null pointer, which callers have to check
// before use.
TEST(EnumeratePciFunctions, WithoutOemHlpCountsNothing) {
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}) + "oemhlp = no\n");
  EXPECT_EQ(EnumeratePciFunctions(nullptr, 0), 0u);
  EXPECT_EQ(FindDisplayAdapter(), nullptr);
}

TEST(EnumeratePciFunctions, HostModeReportsTheMachinesOwnConfigurationSpace) {
  namespace fs = std::filesystem;
  const fs::path sysfs = "/sys/bus/pci/devices";
  if (!fs::exists(sysfs)) GTEST_SKIP() << "no PCI bus in sysfs on this host";
  TestSystem system("[pci]\nhost = yes\n");
  // The first call only counts; the second fills an array of that size. Each record needs its Size
  // set in between, or the walk would have no room to store into.
  ULONG count = EnumeratePciFunctions(nullptr, 0);
  std::vector<PciFunctionRecord> records(count);
  for (auto& r : records) r.Size = sizeof r;
  ASSERT_EQ(EnumeratePciFunctions(records.data(), count), count);
  for (const PciFunctionRecord& r : records) {
    char name[32];
    // Takes the address apart into the name sysfs uses: bits 16 to 23 are the bus, 11 to 15 the
    // device and 8 to 10 the function. 0x80002900 becomes 0000:00:05.1. The domain is fixed at
    // 0000 because the address has no field for one.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", (r.Address >> 16) & 0xFF, (r.Address >> 11) & 0x1F,
                  (r.Address >> 8) & 7);
    std::ifstream config(sysfs / name / "config", std::ios::binary);
    // Sixteen dwords are the 64-byte standard header, the part of the file that sysfs lets an
    // unprivileged process read.
    ULONG header[16] = {};
    ASSERT_TRUE(config.read(reinterpret_cast<char*>(header), sizeof header)) << name;
    EXPECT_EQ(std::memcmp(header, r.Config, sizeof header), 0) << name;
  }
  std::size_t domainZero = 0;
  // The count is only bounded, not matched exactly, because functions of one device with the same
  // device ID are counted once: two such entries in sysfs give a count of 1. Entries of other
  // domains are left out, as the walk cannot address them.
  for (const auto& entry : fs::directory_iterator(sysfs))
    if (entry.path().filename().string().rfind("0000:", 0) == 0) ++domainZero;
  EXPECT_GE(count, domainZero > 0 ? 1u : 0u);
  EXPECT_LE(count, domainZero);
}

// --- the pieces -------------------------------------------------------------------------------

TEST(ReadPciConfigDword, OutsideAWalkTheCallFailsAndReadsZero) {
  // An adapter does exist at the address read below, so the 0 comes from the failed call and not
  // from an empty slot.
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  // Outside a walk the device is not open: the IOCtl fails.
  EXPECT_EQ(ReadPciConfigDword(0, MakePciAddress(0, 2, 0)), 0u);
}

TEST(QueryPciBios, OutsideAWalkTheDeviceIsNotOpen) {
  TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, Active}}));
  // The 0xAA markers show that a failed query leaves both outputs untouched; a caller must look at
  // the return value before using them.
  UCHAR mechanism = 0xAA, lastBus = 0xAA;
  EXPECT_EQ(QueryPciBios(&mechanism, &lastBus), 0);
  EXPECT_EQ(mechanism, 0xAA);
  EXPECT_EQ(lastBus, 0xAA);
}

// Leaves class and command at zero, so the comparisons below can rest only on the address and the
// two IDs.
PciFunctionRecord Record(PciAddress address, USHORT vendor, USHORT device) {
  PciFunctionRecord r = {};
  r.Size = sizeof r;
  r.Address = address;
  r.Config[0] = ULONG(device) << 16 | vendor;
  return r;
}

// Function number and vendor may differ and the record is still a repeat; a change of device ID,
// device number or bus makes it a new one.
TEST(IsRepeatedFunction, ComparesBusDeviceAndDeviceIdOnly) {
  PciFunctionRecord previous = Record(MakePciAddress(1, 4, 0), 0x1002, 0x4755);
  EXPECT_TRUE(IsRepeatedFunction(Record(MakePciAddress(1, 4, 3), 0x1002, 0x4755), previous));
  EXPECT_TRUE(IsRepeatedFunction(Record(MakePciAddress(1, 4, 1), 0x5333, 0x4755), previous));
  EXPECT_FALSE(IsRepeatedFunction(Record(MakePciAddress(1, 4, 1), 0x1002, 0x4756), previous));
  EXPECT_FALSE(IsRepeatedFunction(Record(MakePciAddress(1, 5, 0), 0x1002, 0x4755), previous));
  EXPECT_FALSE(IsRepeatedFunction(Record(MakePciAddress(2, 4, 0), 0x1002, 0x4755), previous));
  // The same bus change as in the check above, but with vendor 0x0000: such a record counts as
  // repeated even though its bus differs.
  EXPECT_TRUE(IsRepeatedFunction(Record(MakePciAddress(2, 4, 0), 0x0000, 0x4755), previous));
  // An all-zero record has the same bus and device bits as function 0:0.0, yet that function must
  // not be dropped as its repeat; the device IDs, 0x1237 against 0, differ.
  PciFunctionRecord none = {};
  EXPECT_FALSE(IsRepeatedFunction(Record(MakePciAddress(0, 0, 0), 0x8086, 0x1237), none));
}

}  // namespace
