// The driver table search: line grammar, line ends, first match, malformed lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe/pci_detect.h"
#include "probe/pci_detect_internal.h"

namespace {

// Packs both IDs the way configuration dword 0 holds them, vendor in the low half and device in
// the high half: 0x3D3D and 0x0009 give 0x00093D3D. The cast comes before the shift so that a
// device ID of 0x8000 or more is not shifted into the sign bit of an int.
PciFunctionRecord Adapter(USHORT vendor, USHORT device) {
  PciFunctionRecord r = {};
  r.Size = sizeof r;
  r.Config[0] = ULONG(device) << 16 | vendor;
  return r;
}

struct Outcome {
  int listed;
  int supported;
};

// Runs one search over a table held in memory. An empty string takes the "w+" branch, since a
// zero-length buffer is not portable with fmemopen; that mode truncates, so the stream has nothing
// to read. The supported flag starts at -7, so a caller can tell whether the search wrote it.
Outcome Search(const std::string& table, USHORT vendor = 0x3D3D, USHORT device = 0x0009) {
  std::string copy = table;
  FILE* stream = copy.empty() ? fmemopen(nullptr, 1, "w+") : fmemopen(copy.data(), copy.size(), "rb");
  int supported = -7;
  int listed = MatchDriverTable(Adapter(vendor, device), stream, &supported);
  std::fclose(stream);
  return {listed, supported};
}

struct Case {
  // Also the test's name suffix, so it must be unique in the list and hold only letters, digits
  // and underscores.
  const char* name;
  std::string table;
  int listed;
  int supported;  // -7: not looked at
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DriverTable : public ::testing::TestWithParam<Case> {};

TEST_P(DriverTable, FindsTheAdapterAsTheLinesSay) {
  const Case& c = GetParam();
  Outcome o = Search(c.table);
  EXPECT_EQ(o.listed, c.listed);
  if (c.supported != -7) {
    EXPECT_EQ(o.supported, c.supported);
  }
}

// Several tables end in a line that would match, yet expect 0: a line without its colon, its third
// field or whitespace after that field on the same line ends the search there. A field that is
// merely not hexadecimal is passed over, and the next line still matches.
INSTANTIATE_TEST_SUITE_P(
    Lines, DriverTable,
    ::testing::Values(Case{"supported_lf", "0 3d3d:0009 gwqperm.dll ; Permedia 2\n", 1, 1},
                      Case{"unsupported_flag", "1 3D3D:0009 gwqperm.dll ; listed, not accelerated\n", 1, 0},
                      Case{"flag_x_is_unsupported", "x 3d3d:0009 gwqperm.dll ;\n", 1, 0},
                      Case{"crlf", "; comment\r\n\r\n0 3d3d:0009 gwqperm.dll \r\n", 1, 1},
                      Case{"cr_only", "0 1002:4755 gwqati.dll ;\r0 3d3d:0009 gwqperm.dll ;\r", 1, 1},
                      Case{"lf_only_with_empty_lines", "\n\n\n0 1002:4755 a.dll x\n\n0 3d3d:0009 b.dll x\n", 1, 1},
                      Case{"hex_either_case", "0 3D3d:0009 b.dll ;\n", 1, 1},
                      Case{"hex_prefix_accepted_by_scan", "0 0x3d3d:0x9 b.dll ;\n", 1, 1},
                      Case{"comment_line_is_not_data", ";0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"first_match_wins", "1 3d3d:0009 old.dll ;\n0 3d3d:0009 new.dll ;\n", 1, 0},
                      Case{"not_listed", "0 1002:4755 gwqati.dll ;\n0 3d3d:000a gwqperm.dll ;\n", 0, -7},
                      Case{"tab_as_whitespace", "0 3d3d:0009\tb.dll\t; tabbed\n", 1, 1},
                      Case{"ends_after_third_field", "0 1002:4755 gwqati.dll\n0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"third_field_then_one_space", "0 1002:4755 gwqati.dll \n0 3d3d:0009 b.dll \n", 1, 1},
                      Case{"third_field_at_end_of_buffer", "0 3d3d:0009 b.dll", 0, -7},
                      Case{"third_field_then_space_at_end", "0 3d3d:0009 b.dll ", 1, 1},
                      Case{"no_colon", "0 3d3d 0009 b.dll ;\n0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"no_third_field", "0 3d3d:0009 \n0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"line_end_after_device", "0 3d3d:0009\n0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"flag_alone", "0\n0 3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"not_hexadecimal", "0 zz:qq b.dll ;\n0 3d3d:0009 b.dll ;\n", 1, 1},
                      Case{"overlong_field_never_matches", "0 " + std::string(40, '0') + "3d3d:0009 b.dll ;\n", 0, -7},
                      Case{"only_comments", "; a\r\n; b\r\n", 0, -7}, Case{"empty", "", 0, -7}),
    [](const auto& info) { return std::string(info.param.name); });

// The allocator is a replaceable global, so it is put back before the checks and later tests get
// the real one.
TEST(DriverTable, WithoutMemoryForTheBufferTheTableIsNotRead) {
  auto saved = AllocateTableBuffer;
  AllocateTableBuffer = [](std::size_t) -> void* { return nullptr; };
  Outcome o = Search("0 3d3d:0009 b.dll ;\n");
  AllocateTableBuffer = saved;
  EXPECT_EQ(o.listed, TableUnreadable);
  EXPECT_EQ(o.supported, -7);
}

TEST(DriverTable, BufferIsExactlyTheTableSizeSoNoReadGoesBeyondIt) {
  // ASan guards the malloc'ed buffer: a walk past its end on a line cut at the last byte would
  // be reported. Every prefix of a valid line is searched.
  const std::string line = "0 3d3d:0009 b.dll ;";
  for (std::size_t n = 1; n <= line.size(); ++n) {
    Outcome o = Search(line.substr(0, n));
    // The first 17 characters end with "b.dll"; the 18th is the space that completes the third
    // field. Shorter prefixes must therefore find nothing, while the closing semicolon is not
    // needed.
    EXPECT_EQ(o.listed, n >= 18 ? 1 : 0) << n;
  }
}

}  // namespace
