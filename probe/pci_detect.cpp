#include "probe/pci_detect.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/devices/oemhlp.h"
#include "probe/pci_detect_internal.h"

// MatchDriverTable releases the buffer with std::free, so a replacement must return null or memory
// that std::free accepts.
void* (*AllocateTableBuffer)(std::size_t size) = std::malloc;

namespace {

constexpr ULONG RecordKind = 2;
constexpr ULONG ConfigDwords = 16;
constexpr UCHAR ConfigReadSize = 4;

// The walk's device handle and packets; used only between its open and close.
HFILE OemHlp = 0;
PciBiosInfoParm BiosInfoParm;
PciBiosInfoData BiosInfoData;
PciReadConfigParm ReadConfigParm;
PciReadConfigData ReadConfigData;

// The array FindDisplayAdapter hands its result out of.
PciFunctionRecord* AdapterArray = nullptr;

bool OpenOemHlp() {
  ULONG action = 0;
  return DosOpen("OEMHLP$", &OemHlp, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr) == NO_ERROR;
}

void CloseOemHlp() {
  DosClose(OemHlp);
  OemHlp = 0;
}

// Base class 3 is a display controller, with subclass 0 for VGA and 1 for XGA; base class 0 with
// subclass 1 is the older code for a VGA-compatible device. Subclass 0x80, "other", is too broad
// to accept by itself and counts only for the two vendor IDs listed.
bool IsDisplayAdapterClass(const PciFunctionRecord& r) {
  UCHAR base = PciBaseClass(r), sub = PciSubClass(r);
  if (base == 3 && (sub == 0 || sub == 1)) return true;
  if (base == 0 && sub == 1) return true;
  USHORT vendor = PciVendorId(r);
  return base == 3 && sub == 0x80 && (vendor == 0x3D3D || vendor == 0x104C);
}

// Bits 0 and 1 of the command register enable the I/O and memory space decoding; an adapter with
// just one of them set is passed over.
bool IsActive(const PciFunctionRecord& r) { return (PciCommand(r) & 0x3) == 0x3; }

// --- the driver table ---------------------------------------------------------------------

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

enum class LineResult { Match, NoMatch, Malformed };

// Parses the data line at buffer[pos]; on return pos is at the line's end (or where it broke).
LineResult ParseTableLine(const char* buffer, std::size_t length, std::size_t& pos, const PciFunctionRecord& adapter,
                          int* supported) {
  auto atLineEnd = [&] { return pos >= length || IsLineEnd(buffer[pos]); };

  *supported = buffer[pos] == '0';
  // In "0 1234:5678 drv.dll Some text" the flag is '0', the blank is skipped unchecked, the vendor
  // field is 1234 and the device field 5678. The flag is stored before the rest is parsed, so
  // *supported means something only after a Match.
  ++pos;  // the flag character
  if (atLineEnd()) return LineResult::Malformed;
  ++pos;  // the character after it

  std::size_t vendorStart = pos;
  while (!atLineEnd() && buffer[pos] != ':') ++pos;
  if (atLineEnd()) return LineResult::Malformed;
  std::size_t vendorLength = pos - vendorStart;
  ++pos;  // the ':'

  std::size_t deviceStart = pos;
  while (pos < length && !IsWhitespace(buffer[pos])) ++pos;
  // The device field ends at whitespace, which includes line ends, so this check tells a line that
  // stops here from one that goes on.
  if (atLineEnd()) return LineResult::Malformed;
  std::size_t deviceLength = pos - deviceStart;

  while (!atLineEnd() && IsWhitespace(buffer[pos])) ++pos;
  if (atLineEnd()) return LineResult::Malformed;
  while (pos < length && !IsWhitespace(buffer[pos])) ++pos;  // the driver file
  // Whitespace is required after the driver file: a line that ends right behind the file name is
  // Malformed, which ends the whole search and hides the lines below it.
  if (atLineEnd()) return LineResult::Malformed;
  while (!atLineEnd()) ++pos;  // the description

  USHORT vendor = ScanHexField(buffer + vendorStart, vendorLength);
  USHORT device = ScanHexField(buffer + deviceStart, deviceLength);
  if (vendor == PciVendorId(adapter) && device == PciDeviceId(adapter)) return LineResult::Match;
  return LineResult::NoMatch;
}

// The first matching line wins. Each branch moves pos forward by at least one character, which is
// what ends the loop; a parsed line leaves pos on its line end, and the next round skips that.
int SearchTable(const char* buffer, std::size_t length, const PciFunctionRecord& adapter, int* supported) {
  std::size_t pos = 0;
  while (pos < length) {
    if (buffer[pos] == ';') {
      while (pos < length && !IsLineEnd(buffer[pos])) ++pos;
    } else if (IsLineEnd(buffer[pos])) {
      while (pos < length && IsLineEnd(buffer[pos])) ++pos;
    } else {
      switch (ParseTableLine(buffer, length, pos, adapter, supported)) {
        case LineResult::Match: return 1;
        case LineResult::Malformed: return 0;
        case LineResult::NoMatch: break;
      }
    }
  }
  return 0;
}

}  // namespace

USHORT ScanHexField(const char* start, std::size_t length) {
  const char* p = start;
  const char* end = start + length;
  while (p < end && IsWhitespace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  // The scan converts as strtoul does: a number too large for an unsigned long becomes the
  // largest one, sign or not, and the store into the unsigned short keeps the low 16 bits.
  unsigned long value = 0;
  bool overflow = false;
  for (; p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    const unsigned long digit = std::isdigit(static_cast<unsigned char>(*p))
                                    ? static_cast<unsigned long>(*p - '0')
                                    : static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
    overflow = overflow || value > (ULONG_MAX - digit) / 16;
    if (!overflow) value = value * 16 + digit;
  }
  if (overflow) value = ULONG_MAX;
  else if (negative) value = 0 - value;
  return static_cast<USHORT>(value);
}

USHORT QueryPciBios(UCHAR* hardwareMechanism, UCHAR* lastBus) {
  BiosInfoParm = {PCI_GET_BIOS_INFO};
  BiosInfoData = {};
  ULONG parmLength = sizeof BiosInfoParm, dataLength = sizeof BiosInfoData;
  APIRET rc = DosDevIOCtl(OemHlp, IOCTL_OEMHLP, OEMHLP_PCI, &BiosInfoParm, sizeof BiosInfoParm, &parmLength,
                          &BiosInfoData, sizeof BiosInfoData, &dataLength);
  // Two results have to be good: that of the IOCtl itself and the one the PCI BIOS puts in the
  // data packet. On failure the caller's two outputs stay unwritten.
  if (rc != NO_ERROR || BiosInfoData.ReturnCode != PCI_SUCCESSFUL) return 0;
  if (BiosInfoData.MajorVersion == 0 && BiosInfoData.MinorVersion == 0) return 0;
  *hardwareMechanism = BiosInfoData.HardwareMechanism;
  *lastBus = BiosInfoData.LastBus;
  return USHORT(BiosInfoData.MajorVersion << 8 | BiosInfoData.MinorVersion);
}

ULONG ReadPciConfigDword(UCHAR reg, PciAddress address) {
  // Bus 1, device 5, function 2 is address 0x80012A00. Shifted by 16 and cut to a byte it gives
  // bus 0x01, which also drops the enable bit; shifted by 8 it gives 0x2A, the device number in
  // the upper five bits and the function in the lower three.
  ReadConfigParm = {PCI_READ_CONFIG, UCHAR(address >> 16), UCHAR(address >> 8), reg, ConfigReadSize};
  ReadConfigData = {};
  ULONG parmLength = sizeof ReadConfigParm, dataLength = sizeof ReadConfigData;
  APIRET rc = DosDevIOCtl(OemHlp, IOCTL_OEMHLP, OEMHLP_PCI, &ReadConfigParm, sizeof ReadConfigParm, &parmLength,
                          &ReadConfigData, sizeof ReadConfigData, &dataLength);
  // A failed read of register 0 thus looks like vendor 0, which IsRepeatedFunction rejects.
  if (rc != NO_ERROR) return 0;
  return ReadConfigData.Value;
}

bool IsRepeatedFunction(const PciFunctionRecord& record, const PciFunctionRecord& previous) {
  if (PciVendorId(record) == 0) return true;
  // Covers bits 11 to 23, so the function number and the enable bit do not take part in the
  // comparison.
  constexpr PciAddress busAndDevice = 0x00FFF800;
  return (record.Address & busAndDevice) == (previous.Address & busAndDevice) &&
         PciDeviceId(record) == PciDeviceId(previous);
}

ULONG EnumeratePciFunctions(PciFunctionRecord* array, ULONG capacity) {
  if (!OpenOemHlp()) return 0;
  UCHAR mechanism = 0, lastBus = 0;
  if (QueryPciBios(&mechanism, &lastBus) == 0) {
    CloseOemHlp();
    return 0;
  }

  PciFunctionRecord previous = {};
  ULONG count = 0;
  // The counter is wider than lastBus on purpose: a UCHAR could never exceed a lastBus of 255 and
  // the loop would not end.
  for (ULONG bus = 0; bus <= lastBus; ++bus) {
    for (ULONG device = 0; device < 32; ++device) {
      for (ULONG function = 0; function < 8; ++function) {
        PciAddress address = MakePciAddress(bus, device, function);
        if (ReadPciConfigDword(0, address) == 0xFFFFFFFF) continue;

        PciFunctionRecord record = {};
        record.Size = sizeof record;
        record.Address = address;
        record.Kind = RecordKind;
        for (ULONG j = 0; j < ConfigDwords; ++j) record.Config[j] = ReadPciConfigDword(UCHAR(4 * j), address);

        if (!IsRepeatedFunction(record, previous)) {
          if (array != nullptr && count < capacity) {
            // The element's own Size limits the copy, so the caller must set it before the walk;
            // an element with Size 0 receives nothing.
            std::size_t bytes = array[count].Size;
            if (bytes > sizeof record) bytes = sizeof record;
            std::memcpy(&array[count], &record, bytes);
          }
          // Counting goes on when the array is full, so the result can exceed capacity.
          ++count;
        }
        // Dropped records become the previous one too, so a device answering at all eight function
        // numbers is counted once.
        previous = record;
      }
    }
  }
  CloseOemHlp();
  return count;
}

PciFunctionRecord* FindDisplayAdapter() {
  std::free(AdapterArray);
  AdapterArray = nullptr;

  ULONG n = EnumeratePciFunctions(nullptr, 0);
  if (n == 0) return nullptr;
  AdapterArray = static_cast<PciFunctionRecord*>(std::calloc(n, sizeof(PciFunctionRecord)));
  if (AdapterArray == nullptr) return nullptr;
  for (ULONG i = 0; i < n; ++i) AdapterArray[i].Size = sizeof(PciFunctionRecord);

  ULONG found = EnumeratePciFunctions(AdapterArray, n);
  if (found == 0) return nullptr;
  // The two walks are separate, and the second may count more functions than the array has room
  // for.
  if (found > n) found = n;
  for (ULONG i = 0; i < found; ++i) {
    if (IsDisplayAdapterClass(AdapterArray[i]) && IsActive(AdapterArray[i])) return &AdapterArray[i];
  }
  return nullptr;
}

int MatchDriverTable(const PciFunctionRecord& adapter, FILE* stream, int* supported) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return TableUnreadable;
  long end = std::ftell(stream);
  if (end < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return TableUnreadable;
  // An empty table is a readable one that lists nothing. Leaving here also avoids a zero-byte
  // allocation, whose null result would pass for an unreadable table.
  if (end == 0) return 0;

  char* buffer = static_cast<char*>(AllocateTableBuffer(std::size_t(end)));
  if (buffer == nullptr) return TableUnreadable;
  std::size_t length = std::fread(buffer, 1, std::size_t(end), stream);
  int listed = SearchTable(buffer, length, adapter, supported);
  std::free(buffer);
  return listed;
}

int DetectDisplayAdapter(int count, const char* const* list) {
  if (count < 2) return NoPciDisplay;
  const PciFunctionRecord* adapter = FindDisplayAdapter();
  if (adapter == nullptr) return NoPciDisplay;

  // This starting value is what remains when the table does not open.
  int listed = TableUnreadable, supported = 0;
  if (FILE* table = crt::fopen(list[1], "rb")) {
    listed = MatchDriverTable(*adapter, table, &supported);
    std::fclose(table);
  }
  // The adapter points into this array, so it can be released only after the table search.
  std::free(AdapterArray);
  AdapterArray = nullptr;

  if (listed == TableUnreadable) return TableUnreadable;
  if (listed == 0) return AdapterNotListed;
  return supported ? AdapterSupported : AdapterNotSupported;
}
