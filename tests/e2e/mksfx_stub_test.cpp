// mksfx tells a stub built with the sanitizers from a release one by the symbols in its bytes:
// `build` refuses a sanitized stub unless asked, and `list` names the kind an installer carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = e2e::fs;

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

class MksfxStub : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path archive = dir_ / "product.ace";
    ASSERT_TRUE(e2e::WriteFile(archive, e2e::StoredArchive({{"a.txt", "alpha"}})));
    ASSERT_TRUE(e2e::WriteFile(ini_, e2e::PackageIni({}, {{"Product", archive, {}, false}})));
  }

  e2e::ProcessResult Build(const fs::path& stub, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {
        e2e::Program("mksfx").string(), "build", ini_.string(), "-o", output_.string(), "--stub", stub.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return e2e::RunProcess(argv);
  }

  // The stub line of `mksfx list`, without its line end.
  std::string ListedKind() {
    const e2e::ProcessResult list = e2e::RunProcess({e2e::Program("mksfx").string(), "list", output_.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::size_t at = list.out.find("stub: ");
    if (at == std::string::npos) return "(no stub line in: " + list.out + ")";
    return list.out.substr(at + 6, list.out.find('\n', at) - at - 6);
  }

  // A refused build names the stub and the sanitizers, writes nothing, and the option lets it
  // through; any other stub is taken as it is.
  void ExpectBuild(const fs::path& stub, const std::string& sanitizers) {
    const e2e::ProcessResult refused = Build(stub);
    if (sanitizers.empty()) {
      ASSERT_EQ(refused.exitCode, 0) << refused.err;
      return;
    }
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("mksfx: the stub " + stub.string() + " was built with " + sanitizers +
                               "; a shipped installer would carry the sanitizer run-time."),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("or --allow-debug-stub to build anyway"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(output_));
    const e2e::ProcessResult allowed = Build(stub, {e2e::AllowDebugStub});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
  }

  e2e::TempDir dir_;
  fs::path ini_ = dir_ / "product.ini";
  fs::path output_ = dir_ / "INSTALL.EXE";
};

class MksfxStubKind : public MksfxStub, public ::testing::WithParamInterface<StubCase> {};

TEST_P(MksfxStubKind, IsToldFromItsSymbols) {
  const StubCase& c = GetParam();
  const fs::path stub = dir_ / "stub";
  ASSERT_TRUE(e2e::WriteFile(stub, c.stub));
  ExpectBuild(stub, c.sanitizers);
  EXPECT_EQ(ListedKind(), c.kind);
}

const std::string NotElf = "not an ELF program; which build it is cannot be told";
// What a program without section headers still holds: its dynamic string table.
constexpr char RunTimeNames[] = "\0__asan_init\0__ubsan_handle_builtin_unreachable\0";

INSTANTIATE_TEST_SUITE_P(
    Kinds, MksfxStubKind,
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

// The build's own stub, as its configuration made it (the Debug build has the sanitizers).
TEST_F(MksfxStub, TheBuildsOwnStubIsToldFromItsBytes) {
  const bool sanitized = GWQ_SANITIZED_BUILD;
  ExpectBuild(e2e::Program("INSTALL"), sanitized ? "AddressSanitizer+UBSan" : "");
  EXPECT_EQ(ListedKind(), sanitized ? "debug, with AddressSanitizer+UBSan" : "release");
}

}  // namespace
