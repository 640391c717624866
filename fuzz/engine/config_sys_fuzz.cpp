// The CONFIG.SYS editor over an arbitrary CONFIG.SYS and arbitrary edits, in an emulated
// system. The input is four lines and the file:
//   name            of the SET variable or list setting
//   value           (expanded as the header's values are)
//   line            a whole line to remove or add
//   edits           up to 8 letters: S set (replace), s set (keep), L list addition,
//                   R remove equal lines, A add the line
//   CONFIG.SYS      the rest of the input
// After loading, every edit and the write-back, the table and the file are checked against
// what the editor promises.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/installer_state.h"
#include "engine/config_sys.h"
#include "engine/install_log.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/input_lines.h"
#include "package/variables.h"

namespace {

using fuzz_support::Fail;

fuzz_support::EmulatedRoot* System;

std::vector<std::string> Table() {
  std::vector<std::string> lines;
  for (int i = 0; i < ConfigLines.Count; ++i) lines.emplace_back(ConfigLines.Lines[i]);
  return lines;
}

// The lines a file holds: ended by LF or CR LF, a CR at the file's end ending the last line, a
// last line without end kept, any other CR kept inside its line; a line is a C text, so it ends
// at its first NUL.
std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  for (std::string& line : lines) line.resize(std::strlen(line.c_str()));
  return lines;
}

// What the edits look at of a line: its text before the first CR or LF.
std::string Statement(const std::string& line) { return line.substr(0, line.find_first_of("\r\n")); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Expanded(const std::string& text) {
  char* expanded = ExpandVariables(text.c_str());
  if (expanded == nullptr) Fail("expansion failed");
  std::string result = expanded;
  std::free(expanded);
  return result;
}

bool HoldsStatement(const std::vector<std::string>& lines, const std::string& statement) {
  for (const std::string& l : lines) {
    if (Statement(l) == statement) return true;
  }
  return false;
}

// An edit changes at most one line or adds one at the end.
void CheckAddedAtMostOne(const std::vector<std::string>& before, const std::vector<std::string>& after,
                         const std::string& added, const char* edit) {
  if (after.size() == before.size() + 1) {
    if (after.back() != added) Fail("an edit added an unexpected line", edit);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (after[i] != before[i]) Fail("an edit that added a line also changed one", edit);
    }
    return;
  }
  if (after.size() != before.size()) Fail("an edit changed the number of lines by more than one", edit);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += after[i] != before[i];
  if (changed > 1) Fail("an edit changed more than one line", edit);
}

void ApplyEdit(char edit, const std::string& name, const std::string& value, const std::string& line) {
  const std::vector<std::string> before = Table();
  const std::string v = Expanded(value);
  switch (edit) {
    case 'S':
    case 's': {
      MergeSetVariable(name.c_str(), value.c_str(), edit == 'S' ? 1 : 0);
      const std::vector<std::string> after = Table();
      const std::string set = "SET " + name + "=" + v;
      CheckAddedAtMostOne(before, after, set, "set");
      if (edit == 'S' && !HoldsStatement(after, Statement(set))) Fail("a replacing SET left no line of the variable");
      if (edit == 's' && after != before && after.size() == before.size()) Fail("a keeping SET changed a line");
      break;
    }
    case 'L': {
      AppendToListSetting(name.c_str(), value.c_str());
      CheckAddedAtMostOne(before, Table(), name + "=" + v + ";", "list");
      break;
    }
    case 'R': {
      RemoveEqualLines(line.c_str());
      std::vector<std::string> kept;
      for (const std::string& l : before) {
        if (Upper(Statement(l)) != Upper(Statement(line))) kept.push_back(l);
      }
      if (Table() != kept) Fail("removal did not drop exactly the equal lines");
      break;
    }
    case 'A': {
      AppendConfigLine(line.c_str());
      std::vector<std::string> expected = before;
      expected.push_back(line);
      if (Table() != expected) Fail("adding a line did not append it");
      break;
    }
    default: break;
  }
}

void CheckWrittenFile(const std::vector<std::string>& table) {
  if (WriteConfigLines("C:\\CONFIG.SYS") != 0) Fail("the CONFIG.SYS was not written back");
  if (ConfigLines.Count != 0 || ConfigLines.Lines != nullptr) Fail("writing left the table filled");
  std::string expected;
  for (const std::string& l : table) expected += l + "\r\n";
  if (System->ReadOnC("CONFIG.SYS") != expected) Fail("the file written is not the table");
  if (!System->ReadOnC("CONFIG.$$N").empty() || !System->ReadOnC("CONFIG.$$O").empty()) {
    Fail("a working copy of CONFIG.SYS was left behind");
  }
  // A CR inside a line reads back as it was; only an LF there (from an edit) would end a line.
  bool lineEndInside = false;
  for (const std::string& l : table) lineEndInside = lineEndInside || l.find('\n') != std::string::npos;
  if (!lineEndInside) {
    if (LoadConfigLines("C:\\CONFIG.SYS") != 0 || Table() != table) Fail("the written file reads back differently");
    ClearConfigLines();
  }
}

}  // namespace

namespace {
FILE* DevNull = nullptr;  // every edit is logged; the lines go nowhere
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  System = &fuzz_support::SharedEmulatedRoot();
  DevNull = std::fopen("/dev/null", "wb");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetInstallerState();
  LogStream = DevNull;
  std::string content;
  const std::vector<std::string> lines = fuzz_input::LeadingLines(data, size, 4, content);
  // The editor takes C texts: each field ends at its first NUL.
  const std::string name = lines[0].c_str();
  const std::string value = lines[1].c_str();
  const std::string line = lines[2].c_str();
  const std::string edits = lines[3].substr(0, 8);

  System->WriteOnC("CONFIG.SYS", content);
  if (LoadConfigLines("C:\\CONFIG.SYS") != 0) Fail("CONFIG.SYS does not load");
  if (std::strcmp(ConfigFileName, "C:\\CONFIG.SYS") != 0) Fail("the log's file name is not the path loaded");
  if (Table() != LinesOf(content)) Fail("the table is not the file's lines");

  for (char edit : edits) ApplyEdit(edit, name, value, line);
  CheckWrittenFile(Table());
  System->CheckOutsideUntouched();
  return 0;
}
