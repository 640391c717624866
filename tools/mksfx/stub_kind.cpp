#include "tools/mksfx/stub_kind.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace mksfx {
namespace {

// The records of a 64-bit ELF file as the System V ABI lays them out (the fields this reader
// needs are named; the others are kept for the layout).
struct Elf64Header {
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, programHeaderOffset, sectionHeaderOffset;
  uint32_t flags;
  uint16_t headerSize, programHeaderSize, programHeaderCount;
  uint16_t sectionHeaderSize, sectionHeaderCount, sectionNamesIndex;
};
static_assert(sizeof(Elf64Header) == 64);

struct Elf64SectionHeader {
  uint32_t name, type;
  uint64_t flags, address, offset, size;
  uint32_t link, info;
  uint64_t alignment, entrySize;
};
static_assert(sizeof(Elf64SectionHeader) == 64);

struct Elf64Symbol {
  uint32_t name;
  unsigned char info, other;
  uint16_t sectionIndex;
  uint64_t value, size;
};
static_assert(sizeof(Elf64Symbol) == 24);

constexpr char ElfMagic[] = "\177ELF";
constexpr std::size_t ElfClassAt = 4, ElfDataAt = 5;
constexpr unsigned char ElfClass64 = 2, ElfLittleEndian = 1;
constexpr uint32_t SectionSymbolTable = 2, SectionDynamicSymbols = 11;

// The run-time's own names: every instrumented file's constructor calls __asan_init, and each
// check UBSan makes reports through a __ubsan_handle_... function.
constexpr std::string_view AddressSanitizerPrefix = "__asan_";
constexpr std::string_view UndefinedSanitizerPrefix = "__ubsan_";
constexpr std::string_view AddressSanitizerEntry = "__asan_init";
constexpr std::string_view UndefinedSanitizerHandler = "__ubsan_handle_";

bool Holds(std::string_view bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

template <typename Record>
std::optional<Record> ReadRecord(std::string_view bytes, uint64_t offset) {
  if (!Holds(bytes, offset, sizeof(Record))) return std::nullopt;
  Record record;
  std::memcpy(&record, bytes.data() + offset, sizeof record);
  return record;
}

std::string_view NameAt(std::string_view strings, uint32_t offset) {
  if (offset >= strings.size()) return {};
  const std::string_view rest = strings.substr(offset);
  return rest.substr(0, rest.find('\0'));
}

void NoteSymbol(std::string_view name, StubKind* kind) {
  if (name.starts_with(AddressSanitizerPrefix)) kind->addressSanitizer = true;
  if (name.starts_with(UndefinedSanitizerPrefix)) kind->undefinedSanitizer = true;
}

// Notes the run-time's symbols of one table; false when the table or its names lie outside the file.
bool ReadSymbolTable(std::string_view bytes, const Elf64SectionHeader& table, const Elf64SectionHeader& names,
                     StubKind* kind) {
  if (!Holds(bytes, table.offset, table.size) || !Holds(bytes, names.offset, names.size)) return false;
  const std::string_view strings = bytes.substr(names.offset, names.size);
  const uint64_t step = table.entrySize ? table.entrySize : sizeof(Elf64Symbol);
  if (step < sizeof(Elf64Symbol)) return false;
  for (uint64_t at = 0; table.size - at >= sizeof(Elf64Symbol); at += step) {
    const auto symbol = ReadRecord<Elf64Symbol>(bytes, table.offset + at);
    if (!symbol) return false;
    NoteSymbol(NameAt(strings, symbol->name), kind);
    if (table.size - at < step) break;
  }
  return true;
}

// The section headers of a 64-bit little-endian ELF file; none when it has no table of them
// (an `sstrip`ped program) or the table does not fit the file.
std::vector<Elf64SectionHeader> SectionHeaders(std::string_view bytes) {
  if constexpr (std::endian::native != std::endian::little) return {};
  if (bytes.size() <= ElfDataAt || bytes[ElfClassAt] != ElfClass64 || bytes[ElfDataAt] != ElfLittleEndian) return {};
  const auto header = ReadRecord<Elf64Header>(bytes, 0);
  if (!header || header->sectionHeaderOffset == 0 || header->sectionHeaderSize < sizeof(Elf64SectionHeader)) return {};
  uint64_t count = header->sectionHeaderCount;
  if (count == 0) {  // more sections than 16 bits can count: the number stands in section 0's size
    const auto first = ReadRecord<Elf64SectionHeader>(bytes, header->sectionHeaderOffset);
    if (!first) return {};
    count = first->size;
  }
  if (count > bytes.size() / header->sectionHeaderSize) return {};
  if (!Holds(bytes, header->sectionHeaderOffset, count * header->sectionHeaderSize)) return {};
  std::vector<Elf64SectionHeader> sections;
  for (uint64_t i = 0; i < count; ++i) {
    const auto section =
        ReadRecord<Elf64SectionHeader>(bytes, header->sectionHeaderOffset + i * header->sectionHeaderSize);
    if (!section) return {};
    sections.push_back(*section);
  }
  return sections;
}

// Reads every symbol table of the file; false when it has none this reader can read.
bool ReadSymbols(std::string_view bytes, StubKind* kind) {
  const std::vector<Elf64SectionHeader> sections = SectionHeaders(bytes);
  bool found = false;
  for (const Elf64SectionHeader& section : sections) {
    if (section.type != SectionSymbolTable && section.type != SectionDynamicSymbols) continue;
    if (section.link < sections.size() && ReadSymbolTable(bytes, section, sections[section.link], kind)) found = true;
  }
  return found;
}

}  // namespace

StubKind ReadStubKind(std::string_view stub) {
  StubKind kind;
  kind.elf = stub.starts_with(ElfMagic);
  if (!kind.elf) return kind;
  if (ReadSymbols(stub, &kind)) return kind;
  // A 32-bit or big-endian program, or one without section headers: the names still stand in
  // its dynamic string table, so they are looked for in the bytes.
  kind.addressSanitizer = stub.find(AddressSanitizerEntry) != std::string_view::npos;
  kind.undefinedSanitizer = stub.find(UndefinedSanitizerHandler) != std::string_view::npos;
  return kind;
}

std::string DescribeStubKind(const StubKind& kind) {
  if (!kind.elf) return "not an ELF program; which build it is cannot be told";
  if (kind.addressSanitizer && kind.undefinedSanitizer) return "debug, with AddressSanitizer+UBSan";
  if (kind.addressSanitizer) return "debug, with AddressSanitizer";
  if (kind.undefinedSanitizer) return "debug, with UBSan";
  return "release";
}

std::string SanitizedStubRefusal(const std::filesystem::path& stubPath, const StubKind& kind) {
  if (!kind.Sanitized()) return {};
  const std::string sanitizers = DescribeStubKind(kind).substr(std::strlen("debug, with "));
  return "the stub " + stubPath.string() + " was built with " + sanitizers +
         "; a shipped installer would carry the sanitizer run-time. Use a Release build "
         "(scripts/build.sh --release), or --allow-debug-stub to build anyway";
}

}  // namespace mksfx
