// The emulated OEMHLP$ and \DEV\DOS$ devices as a caller of DosOpen / DosDevIOCtl sees them.
#include <gtest/gtest.h>

#include "os2/bsedos.h"
#include "os2/devices/dos_device.h"
#include "os2/devices/oemhlp.h"
#include "tests/devices/test_system.h"

namespace {

using testsys::PciSection;
using testsys::TestSystem;

// The open result goes out through rc, so that a test can also expect the open to fail. The action
// flags open an existing device and create nothing.
HFILE OpenDevice(const char* name, APIRET* rc) {
  HFILE handle = 0;
  ULONG action = 0;
  *rc = DosOpen(name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
  return handle;
}

// Besides the reply, keeps the two lengths that DosDevIOCtl writes back, so tests can check how
// much of each packet was used.
struct ReadResult {
  APIRET rc;
  PciReadConfigData data;
  ULONG parmLength, dataLength;
};

// devfn packs the device number into the upper five bits and the function into the lower three:
// device 1, function 3 is 1 * 8 + 3 = 11. The result starts zeroed, and both lengths start at the
// full packet size.
ReadResult ReadConfig(HFILE device, UCHAR bus, UCHAR devfn, UCHAR reg, UCHAR size) {
  PciReadConfigParm parm = {PCI_READ_CONFIG, bus, devfn, reg, size};
  ReadResult r = {};
  r.parmLength = sizeof parm;
  r.dataLength = sizeof r.data;
  r.rc = DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, &parm, sizeof parm, &r.parmLength, &r.data, sizeof r.data,
                     &r.dataLength);
  return r;
}

class OemHlp : public ::testing::Test {
 protected:
  // Two functions on different buses: 0:2.0 and 4:1.3. The second one's bus is the last bus that
  // the BIOS information reports, and its function number leaves 4:1.2 free for a read that
  // nothing answers.
  TestSystem system{PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, 7}, {4, 1, 3, 0x1002, 0x4755, 3, 0, 3}})};
};

TEST_F(OemHlp, BiosInformationNamesVersionMechanismAndLastBus) {
  APIRET rc;
  HFILE device = OpenDevice("OEMHLP$", &rc);
  ASSERT_EQ(rc, NO_ERROR);
  PciBiosInfoParm parm = {PCI_GET_BIOS_INFO};
  // The return code starts at 0xEE, so a success value can only have come from the device.
  PciBiosInfoData data = {0xEE, 0, 0, 0, 0};
  ULONG parmLength = sizeof parm, dataLength = sizeof data;
  EXPECT_EQ(
      DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, &parm, sizeof parm, &parmLength, &data, sizeof data, &dataLength),
      NO_ERROR);
  EXPECT_EQ(data.ReturnCode, PCI_SUCCESSFUL);
  EXPECT_EQ(data.HardwareMechanism, 1);
  EXPECT_EQ(data.MajorVersion, 2);
  // The version is binary-coded decimal, so 2 and 0x10 mean 2.10.
  EXPECT_EQ(data.MinorVersion, 0x10);
  EXPECT_EQ(data.LastBus, 4);
  // The request consists of the subfunction byte alone, and the reply is five single bytes.
  EXPECT_EQ(parmLength, 1u);
  EXPECT_EQ(dataLength, 5u);
  EXPECT_EQ(DosClose(device), NO_ERROR);
}

TEST_F(OemHlp, ConfigurationReadsGiveStoredValuesAndAllOnesForAbsentFunctions) {
  APIRET rc;
  HFILE device = OpenDevice("\\DEV\\oemhlp$", &rc);
  ASSERT_EQ(rc, NO_ERROR);
  ReadResult r = ReadConfig(device, 4, 1 * 8 + 3, 0, 4);
  EXPECT_EQ(r.rc, NO_ERROR);
  EXPECT_EQ(r.data.ReturnCode, PCI_SUCCESSFUL);
  // Register 0 holds the vendor ID in its low half and the device ID in its high half, so 0x1002
  // and 0x4755 read as 0x47551002.
  EXPECT_EQ(ULONG(r.data.Value), 0x47551002u);
  EXPECT_EQ(r.parmLength, 5u);
  EXPECT_EQ(r.dataLength, 5u);
  EXPECT_EQ(ULONG(ReadConfig(device, 4, 1 * 8 + 3, 8, 4).data.Value), 0x03000000u);
  EXPECT_EQ(ULONG(ReadConfig(device, 0, 2 * 8, 4, 2).data.Value), 7u);
  // First a missing function of a device that exists, then a bus with nothing on it. Both read as
  // all ones.
  EXPECT_EQ(ULONG(ReadConfig(device, 4, 1 * 8 + 2, 0, 4).data.Value), 0xFFFFFFFFu);
  EXPECT_EQ(ULONG(ReadConfig(device, 200, 0, 0, 4).data.Value), 0xFFFFFFFFu);

  // Four bytes from register 2 are not aligned. The call itself still succeeds, and the refusal is
  // found only in the reply's return code.
  ReadResult unaligned = ReadConfig(device, 0, 2 * 8, 2, 4);
  EXPECT_EQ(unaligned.rc, NO_ERROR);
  EXPECT_EQ(unaligned.data.ReturnCode, PCI_BAD_REGISTER_NUMBER);
  DosClose(device);
}

TEST_F(OemHlp, RefusesPacketsShorterThanTheirLayoutAndOtherRequests) {
  APIRET rc;
  HFILE device = OpenDevice("OEMHLP$", &rc);
  ASSERT_EQ(rc, NO_ERROR);
  PciReadConfigParm parm = {PCI_READ_CONFIG, 0, 16, 0, 4};
  PciReadConfigData data = {};
  ULONG parmLength = sizeof parm, dataLength = 4;
  // Each of these calls is wrong in one respect: the reply buffer is one byte short of 5, the
  // request is one byte short of 5, the request is absent, the category is unknown, the function
  // is unknown. All of them are refused by the call's own result.
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, &parm, sizeof parm, &parmLength, &data, 4, &dataLength),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, &parm, 4, &parmLength, &data, sizeof data, &dataLength),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, nullptr, 0, nullptr, &data, sizeof data, &dataLength),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosDevIOCtl(device, 0x81, OEMHLP_PCI, &parm, sizeof parm, &parmLength, &data, sizeof data, &dataLength),
            ERROR_INVALID_CATEGORY);
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_OEMHLP, 0x0C, &parm, sizeof parm, &parmLength, &data, sizeof data, &dataLength),
            ERROR_INVALID_FUNCTION);

  UCHAR writeConfig[8] = {0x0B, 0, 16, 0, 4};  // write configuration: not offered
  UCHAR reply[5] = {};
  ULONG replyLength = sizeof reply;
  // A well-formed packet with an unsupported subfunction is handled differently from a wrong
  // packet: the call succeeds and the first reply byte carries the refusal. The request's length
  // pointer may be null here.
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_OEMHLP, OEMHLP_PCI, writeConfig, sizeof writeConfig, nullptr, reply, sizeof reply,
                        &replyLength),
            NO_ERROR);
  EXPECT_EQ(reply[0], PCI_FUNC_NOT_SUPPORTED);
  DosClose(device);
}

// Each block has its own TestSystem, so the first is gone before the second is made. Without the
// device the open itself fails; without the BIOS the device opens, but its reads are answered as
// not supported.
TEST(OemHlpSettings, MissingDeviceDoesNotOpenAndNoBiosAnswersNotSupported) {
  {
    TestSystem system("[pci]\noemhlp = no\n");
    APIRET rc;
    OpenDevice("OEMHLP$", &rc);
    EXPECT_NE(rc, NO_ERROR);
  }
  {
    TestSystem system(PciSection({{0, 2, 0, 0x3D3D, 0x0009, 3, 0, 7}}) + "bios = no\n");
    APIRET rc;
    HFILE device = OpenDevice("OEMHLP$", &rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(ReadConfig(device, 0, 16, 0, 4).data.ReturnCode, PCI_FUNC_NOT_SUPPORTED);
    DosClose(device);
  }
}

TEST(DosDevice, OnlyTheRestartRequestIsKnown) {
  TestSystem system;
  APIRET rc;
  HFILE device = OpenDevice("\\DEV\\DOS$", &rc);
  ASSERT_EQ(rc, NO_ERROR);
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_DOSSYS, 0xAC, nullptr, 0, nullptr, nullptr, 0, nullptr), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(DosDevIOCtl(device, 0xD4, DOSSYS_REBOOT, nullptr, 0, nullptr, nullptr, 0, nullptr), ERROR_INVALID_CATEGORY);
  // Reading the counter after the two refused requests shows that they had no side effect. The
  // accepted one returns to the caller and raises the count from 0 to 1.
  EXPECT_EQ(os2::emu::ReadSystemIni().getInt("state", "restarts", 0), 0);
  EXPECT_EQ(DosDevIOCtl(device, IOCTL_DOSSYS, DOSSYS_REBOOT, nullptr, 0, nullptr, nullptr, 0, nullptr), NO_ERROR);
  EXPECT_EQ(os2::emu::ReadSystemIni().getInt("state", "restarts", 0), 1);
  EXPECT_EQ(DosClose(device), NO_ERROR);
}

}  // namespace
