// The emulation's INI reader (system.ini and the other text tables) over arbitrary text: what it
// writes back must read back to the same sections and entries, a second write must give the
// same text but for CRs (each write drops one CR from the end of a comment or other line), and
// every typed accessor must cope with every value found.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "os2/emu/ini.h"

namespace {

using fuzz_support::Fail;

void ExpectSameEntries(const os2::emu::IniFile& a, const os2::emu::IniFile& b, const char* when) {
  if (a.sections() != b.sections()) Fail("sections differ", when);
  for (const std::string& section : a.sections()) {
    if (a.entries(section) != b.entries(section)) Fail("entries differ", when);
  }
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Writes and reads back; the result must hold the same entries, and a second write the same text.
void CheckRoundTrip(const os2::emu::IniFile& ini, const char* when) {
  os2::emu::IniFile once;
  once.parse(ini.text());
  ExpectSameEntries(ini, once, when);
  if (WithoutCr(once.text()) != WithoutCr(ini.text())) Fail("the text written does not read back", when);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  os2::emu::IniFile ini;
  ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckRoundTrip(ini, "as read");
  const std::string written = ini.text();

  for (const std::string& section : ini.sections()) {
    for (const auto& [key, value] : ini.entries(section)) {
      if (ini.get(section, key) == std::nullopt) Fail("an entry listed cannot be looked up", key);
      ini.getInt(section, key, 0);
      ini.getNumber(section, key, 0.0);
      ini.getBool(section, key, false);
      if (ini.getAll(section, key).empty()) Fail("a listed key has no values", key);
    }
  }
  // Edits keep the table readable. A value is one line's text without blanks around it (the
  // file keeps none there).
  std::string value = written.substr(0, written.find_first_of("\r\n")).substr(0, 40);
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  ini.set("fuzz", "key", value);
  ini.removeValue("system", "boot", "C");
  CheckRoundTrip(ini, "edited");
  return 0;
}
