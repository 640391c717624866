// PCI display-adapter detection: walks the PCI bus through the OEMHLP$ device, takes the first
// active display adapter and looks it up in the product's driver table.
#pragma once

#include <cstdio>

#include "os2/os2def.h"

// PCI configuration address: bits 8-10 function, 11-15 device, 16-23 bus, bit 31 enable.
using PciAddress = ULONG;
inline constexpr PciAddress PciEnableBit = 0x80000000u;

constexpr PciAddress MakePciAddress(ULONG bus, ULONG device, ULONG function) {
  return PciEnableBit | (bus & 0xFF) << 16 | (device & 0x1F) << 11 | (function & 0x7) << 8;
}

// One PCI function as the walk reports it.
struct PciFunctionRecord {
  ULONG Size;  // 104; set by the caller in array elements, limits what the walk copies
  PciAddress Address;
  ULONG Kind;        // always 2
  ULONG Config[16];  // configuration registers 0, 4, ..., 60
  BYTE Rest[28];     // zero
};
static_assert(sizeof(PciFunctionRecord) == 104);

inline USHORT PciVendorId(const PciFunctionRecord& r) { return USHORT(r.Config[0] & 0xFFFF); }
inline USHORT PciDeviceId(const PciFunctionRecord& r) { return USHORT(r.Config[0] >> 16); }
inline USHORT PciCommand(const PciFunctionRecord& r) { return USHORT(r.Config[1] & 0xFFFF); }
inline UCHAR PciSubClass(const PciFunctionRecord& r) { return UCHAR(r.Config[2] >> 16); }
inline UCHAR PciBaseClass(const PciFunctionRecord& r) { return UCHAR(r.Config[2] >> 24); }

// Results of DetectDisplayAdapter.
inline constexpr int AdapterSupported = 0;      // listed with flag '0'
inline constexpr int AdapterNotSupported = -1;  // listed with another flag
inline constexpr int AdapterNotListed = -2;
inline constexpr int NoPciDisplay = -3;     // no OEMHLP$, no function, or no active adapter
inline constexpr int TableUnreadable = -4;  // the table does not open (or cannot be read)

// list[1] is the driver table's path; list[0] is not used. Returns one of the results above.
int DetectDisplayAdapter(int count, const char* const* list);

// The first active VGA/XGA-class display adapter in bus, device, function order, or null.
// The record lies in an array that stays valid until the next call of FindDisplayAdapter or
// DetectDisplayAdapter.
PciFunctionRecord* FindDisplayAdapter();

// Walks every bus, device and function number. Without an array it only counts; with one it
// stores at most `capacity` records. Returns the number of distinct functions found (0 also
// when OEMHLP$ or its PCI services are unavailable).
ULONG EnumeratePciFunctions(PciFunctionRecord* array, ULONG capacity);

// PCI BIOS information: the version (major << 8 | minor), 0 when unavailable.
USHORT QueryPciBios(UCHAR* hardwareMechanism, UCHAR* lastBus);

// Configuration register `reg` of the function at `address`; 0 when the IOCtl fails, 0xFFFFFFFF
// where no function answers. Uses the OEMHLP$ handle the walk opened.
ULONG ReadPciConfigDword(UCHAR reg, PciAddress address);

// True for a record without vendor, or one that repeats the previous record's bus, device and
// device ID (a single-function device answering at every function number).
bool IsRepeatedFunction(const PciFunctionRecord& record, const PciFunctionRecord& previous);

// Looks the adapter's vendor and device IDs up in the table stream. Returns 1 when a line lists
// them (supported := that line's flag is '0'), 0 when none does or a malformed line ends the
// search, TableUnreadable when the table cannot be read into memory.
int MatchDriverTable(const PciFunctionRecord& adapter, FILE* stream, int* supported);
