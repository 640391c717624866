// The driver table search: line grammar, line ends, first match, malformed lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe/pci_detect.h"
#include "probe/pci_detect_internal.h"

namespace {

PciFunctionRecord Adapter(USHORT vendor, USHORT device) {
  PciFunctionRecord r = {};
  r.Size = sizeof r;
  // The first configuration dword holds the vendor ID in its low half and the device ID in its
  // high half: 0x3D3D and 0x0009 give 0x00093D3D. The cast comes before the shift so that a device
  // ID of 0x8000 or more is not shifted into the sign bit of an int.
  r.Config[0] = ULONG(device) << 16 | vendor;
  return r;
}

struct Outcome {
  int listed;
  int supported;
};

// Runs one search over a table held in memory. The defaults are the adapter that the table rows
// are written for, so most callers pass only the text.
Outcome Search(const std::string& table, USHORT vendor = 0x3D3D, USHORT device = 0x0009) {
  // fmemopen takes a writable buffer and reads from it directly, so the copy has to outlive the
  // stream.
  std::string copy = table;
  // Some C libraries refuse a buffer of size zero, so an empty table is a fresh one-byte "w+"
  // stream, which starts with no content. Otherwise the size leaves out the string's terminator,
  // and the stream ends at the table's last character.
  FILE* stream = copy.empty() ? fmemopen(nullptr, 1, "w+") : fmemopen(copy.data(), copy.size(), "rb");
  // Neither 0 nor 1, so a result of -7 shows that the search left the flag unwritten.
  int supported = -7;
  int listed = MatchDriverTable(Adapter(vendor, device), stream, &supported);
  std::fclose(stream);
  return {listed, supported};
}

struct Case {
  // Also becomes the end of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::string table;
  int listed;
  int supported;  // -7: not looked at
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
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

// Where a line breaks off before the blank that follows its third field, the expected result is 0
// even if the next line would match, as in "flag_alone" and "no_colon". An ID that is not
// hexadecimal is no such break: "zz:qq" reads as 0:0, differs from the adapter, and the next line
// is still found. IDs are compared in sixteen bits: 13d3d keeps 3d3d, and -c2c3 is 0x10000 -
// 0xC2C3 = 0x3D3D.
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
                      Case{"long_vendor_field", "0 " + std::string(40, '0') + "3d3d:0009 b.dll ;\n", 1, 1},
                      Case{"long_device_field", "0 3d3d:" + std::string(300, '0') + "9 b.dll ;\n", 1, 1},
                      Case{"long_field_of_another_id", "0 " + std::string(40, '0') + "3d3e:0009 b.dll ;\n", 0, -7},
                      Case{"five_digits_keep_the_low_sixteen_bits", "0 13d3d:10009 b.dll ;\n", 1, 1},
                      Case{"blanks_before_the_vendor_id", "0   3d3d:0009 b.dll ;\n", 1, 1},
                      Case{"negative_vendor_id", "0 -c2c3:0009 b.dll ;\n", 1, 1},
                      Case{"only_comments", "; a\r\n; b\r\n", 0, -7}, Case{"empty", "", 0, -7}),
    [](const auto& info) { return std::string(info.param.name); });

// The vendor and device fields: each is read as "%hx" reads it, which the host's own scan
// confirms for every case.
struct FieldCase {
  const char* name;
  // Goes to ScanHexField with its length and to sscanf as a terminated string, so it must hold no
  // embedded NUL.
  std::string text;
  USHORT value;
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class HexField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HexField, IsReadAsTheScanFormatReadsIt) {
  const FieldCase& c = GetParam();
  // A buffer of exactly the field's size: ASan reports any read beyond it.
  std::vector<char> field(c.text.begin(), c.text.end());
  // The vector has no terminator, so the length passed is the only thing that ends the field.
  EXPECT_EQ(ScanHexField(field.data(), field.size()), c.value);
  unsigned short scanned = 0;
  // sscanf gives 0 or EOF when nothing converts; the value is then set to 0, which is what
  // ScanHexField is expected to return for text without a number.
  if (std::sscanf(c.text.c_str(), "%hx", &scanned) != 1) scanned = 0;
  EXPECT_EQ(scanned, c.value) << "the host's scan reads it otherwise";
}

// A number one digit longer than an unsigned long holds.
const std::string TooLargeForUnsignedLong = "1" + std::string(2 * sizeof(unsigned long), '0');

// Values wrap to sixteen bits, so 12345 gives 0x2345 and -0x10 gives 0xFFF0. A number too large
// for unsigned long saturates to all ones first, hence 0xFFFF, where plain truncation of its
// trailing zeros would give 0. A prefix counts only once and directly at the start of the digits:
// "00x12" stops at the x with 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexField,
    ::testing::Values(FieldCase{"four_digits", "3d3d", 0x3D3D}, FieldCase{"upper_case", "3D3D", 0x3D3D},
                      FieldCase{"one_digit", "9", 0x9},
                      FieldCase{"leading_zeros_beyond_31_characters", "000000000000000000000000000000001234", 0x1234},
                      FieldCase{"hundreds_of_leading_zeros", std::string(500, '0') + "1234", 0x1234},
                      FieldCase{"prefix_0x", "0x1234", 0x1234}, FieldCase{"prefix_0X", "0X1234", 0x1234},
                      FieldCase{"prefix_without_digits", "0x", 0}, FieldCase{"prefix_then_other", "0xg", 0},
                      FieldCase{"prefix_after_a_zero", "00x12", 0}, FieldCase{"prefix_twice", "0x0x12", 0},
                      FieldCase{"five_digits", "12345", 0x2345}, FieldCase{"nine_digits", "123456789", 0x6789},
                      FieldCase{"too_large_for_unsigned_long", TooLargeForUnsignedLong, 0xFFFF},
                      FieldCase{"minus_one", "-1", 0xFFFF}, FieldCase{"minus_with_prefix", "-0x10", 0xFFF0},
                      FieldCase{"plus", "+12", 0x12}, FieldCase{"blanks_and_tab_first", "  \t12", 0x12},
                      FieldCase{"stops_at_a_blank", "12 34", 0x12}, FieldCase{"stops_at_other", "1g", 0x1},
                      FieldCase{"sign_alone", "-", 0}, FieldCase{"letter_x_first", "x12", 0},
                      FieldCase{"not_hexadecimal", "zz", 0}, FieldCase{"empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Hexadecimal digits follow both fields, so a scan that ignored the length would return 0x12AB and
// 0x5678 instead.
TEST(HexField, EndsAtTheFieldsLengthWhateverFollowsIt) {
  const char line[] = "12ab:5678";
  EXPECT_EQ(ScanHexField(line, 2), 0x12);
  EXPECT_EQ(ScanHexField(line + 5, 3), 0x567);
}

// The line matches the default adapter, so only the failed allocation can keep it from being
// found.
TEST(DriverTable, WithoutMemoryForTheBufferTheTableIsNotRead) {
  auto saved = AllocateTableBuffer;
  AllocateTableBuffer = [](std::size_t) -> void* { return nullptr; };
  Outcome o = Search("0 3d3d:0009 b.dll ;\n");
  // The hook is shared by the whole program, so it is put back before the checks and later tests
  // allocate normally.
  AllocateTableBuffer = saved;
  EXPECT_EQ(o.listed, TableUnreadable);
  EXPECT_EQ(o.supported, -7);
}

TEST(DriverTable, BufferIsExactlyTheTableSizeSoNoReadGoesBeyondIt) {
  // ASan guards the malloc'ed buffer: a walk past its end on a line cut at the last byte would
  // be reported. Every prefix of a valid line is searched.
  const std::string line = "0 3d3d:0009 b.dll ;";
  // Starts at 1 because an empty table takes the other branch in Search; the "empty" row covers
  // it.
  for (std::size_t n = 1; n <= line.size(); ++n) {
    Outcome o = Search(line.substr(0, n));
    // The first 17 characters end with "b.dll"; the 18th is the blank that completes the third
    // field, so the line counts from there on, with or without the semicolon.
    EXPECT_EQ(o.listed, n >= 18 ? 1 : 0) << n;
  }
}

}  // namespace
