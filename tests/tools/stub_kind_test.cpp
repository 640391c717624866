// The kind of build a stub is, told from the symbols in its bytes: what `mksfx list` says of
// it and whether `mksfx build` refuses it. Through the tool, only the installer program is
// taken as a stub at all, so the hand-made programs here meet the reading itself.
#include "tools/mksfx/stub_kind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Put(std::string& bytes, std::size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

constexpr uint32_t FullSymbolTable = 2, StringTable = 3, DynamicSymbols = 11;
constexpr uint32_t NoSymbolTable = 0;

// A 64-bit little-endian ELF file, laid out as the System V ABI has it: the header, a string
// table naming symbols, a symbol table of tableType (none: no section headers at all, as an
// `sstrip`ped program has), then text as the program's data.
std::string ElfStub(const std::vector<std::string>& symbols, uint32_t tableType, const std::string& text = "") {
  constexpr std::size_t HeaderSize = 64, SectionSize = 64, SymbolSize = 24;
  std::string names(1, '\0');
  std::vector<std::size_t> nameAt;
  for (const std::string& symbol : symbols) {
    nameAt.push_back(names.size());
    names += symbol + '\0';
  }
  const std::size_t namesAt = HeaderSize, symbolsAt = namesAt + names.size();
  const std::size_t symbolsSize = SymbolSize * (symbols.size() + 1);  // entry 0 is the null symbol
  const std::size_t textAt = symbolsAt + symbolsSize, sectionsAt = textAt + text.size();
  const std::size_t sectionCount = tableType == NoSymbolTable ? 0 : 3;
  std::string elf(sectionsAt + SectionSize * sectionCount, '\0');
  elf.replace(0, 4, "\177ELF");
  elf[4] = 2;             // 64-bit
  elf[5] = 1;             // little-endian
  elf[6] = 1;             // version
  Put(elf, 16, 2, 2);     // an executable
  Put(elf, 18, 0x3E, 2);  // x86-64
  Put(elf, 20, 1, 4);
  Put(elf, 52, HeaderSize, 2);
  if (sectionCount != 0) {
    Put(elf, 40, sectionsAt, 8);
    Put(elf, 58, SectionSize, 2);
    Put(elf, 60, sectionCount, 2);
  }
  elf.replace(namesAt, names.size(), names);
  for (std::size_t i = 0; i < symbols.size(); ++i) Put(elf, symbolsAt + SymbolSize * (i + 1), nameAt[i], 4);
  elf.replace(textAt, text.size(), text);
  if (sectionCount != 0) {
    const std::size_t strings = sectionsAt + SectionSize, table = strings + SectionSize;
    Put(elf, strings + 4, StringTable, 4);
    Put(elf, strings + 24, namesAt, 8);
    Put(elf, strings + 32, names.size(), 8);
    Put(elf, table + 4, tableType, 4);
    Put(elf, table + 24, symbolsAt, 8);
    Put(elf, table + 32, symbolsSize, 8);
    Put(elf, table + 40, 1, 4);  // its names: section 1
    Put(elf, table + 56, SymbolSize, 8);
  }
  return elf;
}

// The stub with its symbol table (the last section header) moved to offset.
std::string WithTableAt(std::string elf, uint64_t offset) {
  constexpr std::size_t SectionSize = 64, OffsetField = 24;
  Put(elf, elf.size() - SectionSize + OffsetField, offset, 8);
  return elf;
}

struct StubCase {
  const char* name;
  std::string stub;
  std::string kind;        // what `mksfx list` says after "stub: "
  std::string sanitizers;  // what the refusal names; empty: not refused
};

void PrintTo(const StubCase& c, std::ostream* out) { *out << c.name; }

class StubKindOf : public ::testing::TestWithParam<StubCase> {};

TEST_P(StubKindOf, IsToldFromItsSymbols) {
  const StubCase& c = GetParam();
  const mksfx::StubKind kind = mksfx::ReadStubKind(c.stub);
  EXPECT_EQ(mksfx::DescribeStubKind(kind), c.kind);
  const std::string refusal = mksfx::SanitizedStubRefusal("bin/INSTALL", kind);
  if (c.sanitizers.empty()) {
    EXPECT_EQ(refusal, "");
  } else {
    EXPECT_NE(refusal.find("the stub bin/INSTALL was built with " + c.sanitizers +
                           "; a shipped installer would carry the sanitizer run-time."),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("or --allow-debug-stub to build anyway"), std::string::npos) << refusal;
  }
}

const std::string NotElf = "not an ELF program; which build it is cannot be told";
// What a program without section headers still holds: its dynamic string table.
constexpr char RunTimeNames[] = "\0__asan_init\0__ubsan_handle_builtin_unreachable\0";

INSTANTIATE_TEST_SUITE_P(
    Kinds, StubKindOf,
    ::testing::Values(
        StubCase{"SharedRunTimes",
                 ElfStub({"main", "__asan_init", "__ubsan_handle_add_overflow_abort"}, DynamicSymbols),
                 "debug, with AddressSanitizer+UBSan", "AddressSanitizer+UBSan"},
        StubCase{"StaticAddressSanitizer", ElfStub({"__asan_report_load8", "main"}, FullSymbolTable),
                 "debug, with AddressSanitizer", "AddressSanitizer"},
        StubCase{"UndefinedBehaviourOnly", ElfStub({"__ubsan_handle_type_mismatch_v1"}, DynamicSymbols),
                 "debug, with UBSan", "UBSan"},
        // Only a symbol counts: a release program may well quote the run-time's names.
        StubCase{"ReleaseQuotingTheNames",
                 ElfStub({"main", "printf"}, DynamicSymbols, "__asan_init __ubsan_handle_ AddressSanitizer"), "release",
                 ""},
        StubCase{"NoSectionHeaders", ElfStub({}, NoSymbolTable, std::string(RunTimeNames, sizeof RunTimeNames - 1)),
                 "debug, with AddressSanitizer+UBSan", "AddressSanitizer+UBSan"},
        StubCase{"NoSectionHeadersNoRunTime", ElfStub({}, NoSymbolTable, "puts"), "release", ""},
        StubCase{"NotAnElfProgram", "MZ a program of another system", NotElf, ""},
        // Section headers or a symbol table past the end are not read; the bytes still tell.
        StubCase{"CutShort", ElfStub({"__asan_init"}, DynamicSymbols).substr(0, 120), "debug, with AddressSanitizer",
                 "AddressSanitizer"},
        StubCase{"TableOutsideTheFile", WithTableAt(ElfStub({"__asan_init"}, DynamicSymbols), uint64_t{1} << 40),
                 "debug, with AddressSanitizer", "AddressSanitizer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
