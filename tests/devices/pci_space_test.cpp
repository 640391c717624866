// The configuration space behind the emulated OEMHLP$: system.ini's function lines and the
// host's sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os2/devices/pci_space.h"

namespace {

using os2::devices::FormatPciFunction;
using os2::devices::ParsePciFunction;
using os2::devices::PciFunction;
using os2::devices::PciSpace;

// Stores ids with the low byte first, which puts the vendor ID at offsets 0 and 1. The marks at
// offset 8 and at 63, the last stored byte, let tests recognise single bytes.
PciFunction MakeFunction(uint8_t bus, uint8_t device, uint8_t function, uint32_t ids) {
  PciFunction f;
  f.bus = bus;
  f.device = device;
  f.function = function;
  for (int i = 0; i < 4; ++i) f.config[i] = uint8_t(ids >> (8 * i));
  f.config[8] = 0x5A;
  f.config[63] = 0xEE;
  return f;
}

TEST(PciSpace, ReadsStoredBytesLittleEndianAndAllOnesWhereNothingAnswers) {
  PciSpace space({MakeFunction(1, 3, 2, 0x11112345)});
  uint8_t devfn = 3 * 8 + 2;
  EXPECT_EQ(space.read(1, devfn, 0, 4), 0x11112345u);
  EXPECT_EQ(space.read(1, devfn, 2, 2), 0x1111u);
  EXPECT_EQ(space.read(1, devfn, 8, 1), 0x5Au);
  // The mark at offset 63 is the last of the four bytes read and so ends up in the top byte.
  EXPECT_EQ(space.read(1, devfn, 60, 4), 0xEE000000u);
  EXPECT_EQ(space.read(1, devfn, 64, 4), 0u);  // beyond the stored header
  EXPECT_EQ(space.read(1, devfn + 1, 0, 4), 0xFFFFFFFFu);
  // All ones are cut to the size read, here two bytes. An absent function is thus an ordinary
  // value, while a malformed request gives nullopt.
  EXPECT_EQ(space.read(0, devfn, 0, 2), 0xFFFFu);
  EXPECT_EQ(space.read(1, devfn, 2, 4), std::nullopt);  // unaligned
  EXPECT_EQ(space.read(1, devfn, 0, 3), std::nullopt);
  EXPECT_EQ(space.read(1, devfn, 254, 4), std::nullopt);
  EXPECT_EQ(space.lastBus(), 1);
}

TEST(PciSpace, FunctionLineRoundTripsAndRejectsMalformedText) {
  PciFunction f = MakeFunction(0x0A, 0x1F, 7, 0x10DE1234);
  std::string text = FormatPciFunction(f);
  // The location takes eight characters including the blank, and the bytes follow in memory order:
  // 0x10DE1234 begins with 34 12.
  EXPECT_EQ(text.substr(0, 11), "0a:1f.7 341");
  auto parsed = ParsePciFunction(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->bus, 0x0A);
  EXPECT_EQ(parsed->device, 0x1F);
  EXPECT_EQ(parsed->function, 7);
  EXPECT_EQ(parsed->config, f.config);

  // The valid 64 bytes as 128 digits, so each line below fails for the one thing it changes.
  std::string hex = text.substr(8);
  EXPECT_FALSE(ParsePciFunction("00:20.0 " + hex));             // device 32
  EXPECT_FALSE(ParsePciFunction("00:00.8 " + hex));             // function 8
  EXPECT_FALSE(ParsePciFunction("00:00.0 " + hex.substr(2)));   // 63 bytes
  EXPECT_FALSE(ParsePciFunction("00:00.0 " + hex + "00"));      // 65 bytes
  EXPECT_FALSE(ParsePciFunction("00:00.0" + hex));              // no blank
  EXPECT_FALSE(ParsePciFunction("00:00.0 g" + hex.substr(1)));  // not hexadecimal
}

TEST(PciSpace, HostTreeGivesDomainZeroFunctionsInOrder) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(::testing::TempDir()) / "pci_sysfs";
  // The temporary directory can outlive a run, and leftover entries would be counted as functions.
  fs::remove_all(root);
  auto add = [&](const std::string& name, uint32_t ids, std::size_t bytes) {
    fs::create_directories(root / name);
    std::ofstream config(root / name / "config", std::ios::binary);
    std::string data(bytes, '\0');
    // The size test keeps the IDs inside files shorter than four bytes; the rest of the file is
    // zeros.
    for (int i = 0; i < 4 && std::size_t(i) < bytes; ++i) data[i] = char(ids >> (8 * i));
    config << data;
  };
  // Bus 2 is created before bus 0, but is expected second in the result.
  add("0000:02:00.0", 0x00011002, 256);
  add("0000:00:1f.3", 0x00028086, 64);
  add("0001:00:00.0", 0x00031234, 256);           // another domain: not reachable through the PCI BIOS
  add("0000:00:02.0", 0x00041234, 32);            // a short config file cannot be read whole
  fs::create_directories(root / "0000:00:03.0");  // no config file at all

  auto functions = os2::devices::ReadHostPciFunctions(root);
  // Of the five entries, the one in domain 1, the one with 32 bytes and the one without a config
  // file are left out. The 64-byte file is long enough.
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].bus, 0);
  EXPECT_EQ(functions[0].device, 0x1F);
  EXPECT_EQ(functions[0].function, 3);
  EXPECT_EQ(functions[0].config[0], 0x86);
  EXPECT_EQ(functions[1].bus, 2);
  EXPECT_EQ(functions[1].config[1], 0x10);
}

}  // namespace
