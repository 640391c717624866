// Variable expansion and text replacement over arbitrary texts and values: the texts come from
// the package header, the values from the user (destination), the system and the vendor's
// release file. The input is lines: text, name, value (for ReplaceText), then values for
// %INSTALLPATH%, %USERPATH%, %WEB_VER% and %WEB_LOCATION1%; the result of both functions is
// compared with a plain replacement that cuts at the 4095-character limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/installer_state.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/input_lines.h"
#include "package/variables.h"

namespace {

using fuzz_support::Fail;

constexpr std::size_t Limit = ExpandedTextSize - 1;

std::string Replaced(const std::string& text, const std::string& name, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < Limit;) {
    if (!name.empty() && text.compare(i, name.size(), name) == 0) {
      out += value;
      i += name.size();
    } else {
      out += text[i++];
    }
  }
  if (out.size() > Limit) out.resize(Limit);
  return out;
}

std::string Taken(char* result) {
  if (result == nullptr) Fail("no result");
  std::string text = result;
  std::free(result);
  return text;
}

template <std::size_t N>
void SetValue(char (&storage)[N], const std::string& value) {
  std::snprintf(storage, N, "%s", value.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetInstallerState();
  std::string rest;
  std::vector<std::string> lines = fuzz_input::LeadingLines(data, size, 7, rest);
  for (std::string& line : lines) line.resize(std::char_traits<char>::length(line.c_str()));
  // Long texts are what the limit is about: the rest of the input makes the text longer.
  const std::string text = lines[0] + std::string(rest.c_str());
  const std::string& name = lines[1];
  const std::string& value = lines[2];

  const std::string replaced = Taken(ReplaceText(text.c_str(), name.c_str(), value.c_str()));
  if (replaced != Replaced(text, name, value)) Fail("ReplaceText differs from a plain replacement");

  SetValue(InstallPath, lines[3]);
  SetValue(UserPath, lines[4]);
  SetValue(WebVer, lines[5]);
  SetValue(WebLocation1, lines[6]);
  std::string expected = text;
  for (const InstallVariable& variable : InstallVariables) expected = Replaced(expected, variable.Name, variable.Value);
  if (Taken(ExpandVariables(text.c_str())) != expected)
    Fail("ExpandVariables differs from the replacements in table order");
  return 0;
}
