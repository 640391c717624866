/*
 * Reads the package description line by line and checks it against the limits of the header
 * format. Header keys are gathered in a map first and then brought into the order of
 * HeaderFieldSpecs, so their order in the file does not matter. Package keys go straight into the
 * package opened by the latest section line. The checks on separators matter to the image code,
 * which splits the header text at '-' and '~' and has no way to escape them.
 */
#include "tools/mksfx/package_ini.h"

#include <fstream>
#include <map>

#include "package/header.h"

namespace mksfx {

// The order is that of fields 0 to 12 in the header text, so moving an entry changes the format.
// The number steers CheckField: above 0 the value is a comma list whose length must be a multiple
// of it, 0 is free text, and -1 is a decimal number.
const HeaderFieldSpec HeaderFieldSpecs[13] = {
    {"title", 0},    {"version", 0},        {"caption", 0},         {"root", 0}, {"folders", 5},
    {"programs", 6}, {"shadows", 4},        {"objects", 5},         {"set", 3},  {"lists", 2},
    {"lines", 1},    {"picture_width", -1}, {"picture_height", -1},
};

namespace {

// Taking off '\r' as well lets files with CRLF line ends work, since getline leaves it on the
// line.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Counts commas plus one, so "a,b,c" has 3 items and "a," has 2. The empty list has 0, which is a
// multiple of any entry size and so passes CheckField.
std::size_t ItemCount(const std::string& list) {
  if (list.empty()) return 0;
  std::size_t items = 1;
  for (char c : list) items += c == ',';
  return items;
}

// The header separates fields with '-' and ends with '~'; neither can stand inside a value.
bool CheckSeparators(const std::string& what, const std::string& value, std::string* error) {
  for (char c : {'-', '~'}) {
    if (value.find(c) != std::string::npos) {
      *error = what + " contains '" + c + "', which the header format cannot carry";
      return false;
    }
  }
  return true;
}

bool CheckField(const HeaderFieldSpec& spec, const std::string& value, std::string* error) {
  const std::string what = std::string("field '") + spec.key + "'";
  if (!CheckSeparators(what, value, error)) return false;
  // An empty value would pass this test; ReadPackageDescription has put "0" in its place before.
  if (spec.itemsPerEntry < 0 && value.find_first_not_of("0123456789") != std::string::npos) {
    *error = what + " must be a decimal number";
    return false;
  }
  // With 5 items per entry, 10 items make two entries and pass, while 11 leave a remainder of 1
  // and are refused.
  if (spec.itemsPerEntry > 0 && ItemCount(value) % spec.itemsPerEntry != 0) {
    *error = what + " has " + std::to_string(ItemCount(value)) + " items, not a multiple of " +
             std::to_string(spec.itemsPerEntry) + " (an item cannot contain ',')";
    return false;
  }
  if (std::string(spec.key) == "root" &&
      (value.size() < 1 || value.size() > static_cast<std::size_t>(InstallRootLimit))) {
    *error = what + " must hold 1 to " + std::to_string(InstallRootLimit) + " characters";
    return false;
  }
  return true;
}

// Paths are joined to the description's directory, so relative ones do not depend on where the
// tool is started; an absolute value replaces base.
bool SetPackageKey(PackageSpec* package, const std::string& key, const std::string& value,
                   const std::filesystem::path& base, std::string* error) {
  const std::string what = "[package " + package->name + "] ";
  if (key == "dir") {
    package->dir = base / value;
  } else if (key == "archive") {
    package->archive = base / value;
  } else if (key == "solid") {
    if (value != "yes" && value != "no") {
      *error = what + "solid must be yes or no";
      return false;
    }
    package->solid = value == "yes";
  } else {
    *error = what + "unknown key '" + key + "'";
    return false;
  }
  return true;
}

bool CheckPackages(const std::vector<PackageSpec>& packages, std::string* error) {
  if (packages.empty()) {
    *error = "no [package NAME] section";
    return false;
  }
  if (packages.size() > static_cast<std::size_t>(MaxPackages)) {
    *error = "more than " + std::to_string(MaxPackages) + " packages";
    return false;
  }
  for (const PackageSpec& package : packages) {
    if (!CheckSeparators("package name '" + package.name + "'", package.name, error)) {
      return false;
    }
    // Equal results mean that both are empty or both are set, and either is refused.
    if (package.dir.empty() == package.archive.empty()) {
      *error = "[package " + package.name + "] needs exactly one of dir and archive";
      return false;
    }
  }
  return true;
}

}  // namespace

// Packages are appended to the description, so it should come in without any. On failure it may be
// partly filled.
bool ReadPackageDescription(const std::filesystem::path& ini, PackageDescription* description, std::string* error) {
  std::ifstream in(ini, std::ios::binary);
  if (!in) {
    *error = "cannot read " + ini.string();
    return false;
  }
  const std::filesystem::path base = ini.parent_path();
  std::map<std::string, std::string> header;
  enum { None, Header, Package } section = None;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::string where = ini.filename().string() + ":" + std::to_string(number) + ": ";
    // A lone "[" does not end in ']', so the line has at least two characters here and the length
    // below cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      if (name == "header") {
        section = Header;
      } else if (name.rfind("package ", 0) == 0) {
        section = Package;
        // "package " is 8 characters long, so "[package Core]" gives the name "Core". A section
        // without a name is trimmed to "package" and refused as unknown.
        description->packages.push_back({Trim(name.substr(8)), {}, {}, false});
      } else {
        *error = where + "unknown section [" + name + "]";
        return false;
      }
      continue;
    }
    // Splits at the first '=', so a value may contain more of them.
    const auto equals = line.find('=');
    if (equals == std::string::npos || section == None) {
      *error = where + "expected key = value inside a section";
      return false;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (section == Header) {
      // A key given twice keeps its last value.
      header[key] = value;
    } else if (!SetPackageKey(&description->packages.back(), key, value, base, error)) {
      *error = where + *error;
      return false;
    }
  }

  description->fields.clear();
  for (const HeaderFieldSpec& spec : HeaderFieldSpecs) {
    auto found = header.find(spec.key);
    std::string value = found != header.end() ? found->second : "";
    // Known keys are taken out as they are used, so what remains in the map after the loop is
    // unknown.
    if (found != header.end()) header.erase(found);
    // Without this a missing number would put an empty field into the header.
    if (spec.itemsPerEntry < 0 && value.empty()) value = "0";
    if (!CheckField(spec, value, error)) return false;
    description->fields.push_back(value);
  }
  if (!header.empty()) {
    *error = "unknown key '" + header.begin()->first + "' in [header]";
    return false;
  }
  return CheckPackages(description->packages, error);
}

}  // namespace mksfx
