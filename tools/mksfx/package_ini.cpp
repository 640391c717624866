#include "tools/mksfx/package_ini.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>

#include "package/header.h"

namespace mksfx {

const HeaderFieldSpec HeaderFieldSpecs[13] = {
    {"title", 0, true},
    {"version", 0, true},
    {"caption", 0, true},
    {"root", 0, true},
    {"folders", 5, false},
    {"programs", 6, false},
    {"shadows", 4, false},
    {"objects", 5, false},
    {"set", 3, false},
    {"lists", 2, false},
    {"lines", 1, false},
    {"picture_width", -1, false},
    {"picture_height", -1, false},
};

namespace {

// A problem of the description; line 0 for one of the whole file (something that is missing).
struct Problem {
  int line;
  std::string text;
};

struct HeaderValue {
  std::string value;
  int line;
};

// What has been read so far, and everything found wrong on the way.
struct Reading {
  std::map<std::string, HeaderValue> header;
  int headerLine = 0;  // of the first [header] line; 0 while there is none
  std::vector<PackageSpec> packages;
  std::vector<Problem> problems;

  void Add(int line, std::string text) { problems.push_back({line, std::move(text)}); }
};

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

const HeaderFieldSpec* FieldSpec(const std::string& key) {
  for (const HeaderFieldSpec& spec : HeaderFieldSpecs) {
    if (key == spec.key) return &spec;
  }
  return nullptr;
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
  if (spec.required && value.empty()) {
    *error = what + " is empty";
    return false;
  }
  if (spec.itemsPerEntry < 0 && value.find_first_not_of("0123456789") != std::string::npos) {
    *error = what + " must be a decimal number";
    return false;
  }
  if (spec.itemsPerEntry > 0 && ItemCount(value) % spec.itemsPerEntry != 0) {
    *error = what + " has " + std::to_string(ItemCount(value)) + " items, not a multiple of " +
             std::to_string(spec.itemsPerEntry) + " (an item cannot contain ',')";
    return false;
  }
  if (std::string(spec.key) == "root" && value.size() > static_cast<std::size_t>(InstallRootLimit)) {
    *error = what + " must hold 1 to " + std::to_string(InstallRootLimit) + " characters";
    return false;
  }
  return true;
}

void SetHeaderKey(Reading* reading, const std::string& key, const std::string& value, int line) {
  const HeaderFieldSpec* spec = FieldSpec(key);
  if (spec == nullptr) {
    reading->Add(line, "unknown key '" + key + "' in [header]");
    return;
  }
  const auto given = reading->header.find(key);
  if (given != reading->header.end()) {
    reading->Add(line, "key '" + key + "' is given twice in [header] (first at line " +
                           std::to_string(given->second.line) + ")");
    return;
  }
  reading->header[key] = {value, line};
  std::string error;
  if (!CheckField(*spec, value, &error)) reading->Add(line, error);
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

void StartPackage(Reading* reading, const std::string& name, int line) {
  reading->packages.push_back({name, {}, {}, false, line});
  if (reading->packages.size() == static_cast<std::size_t>(MaxPackages) + 1) {
    reading->Add(line, "more than " + std::to_string(MaxPackages) + " packages");
  }
  std::string error;
  if (!CheckSeparators("package name '" + name + "'", name, &error)) reading->Add(line, error);
}

// What can only be told at the end: keys and sections that never came.
void CheckCompleteness(Reading* reading) {
  if (reading->headerLine == 0) {
    reading->Add(0, "missing section [header]");
  } else {
    for (const HeaderFieldSpec& spec : HeaderFieldSpecs) {
      if (spec.required && reading->header.count(spec.key) == 0) {
        reading->Add(reading->headerLine, std::string("[header] is missing the key '") + spec.key + "'");
      }
    }
  }
  if (reading->packages.empty()) reading->Add(0, "missing section [package NAME]: no package");
  for (const PackageSpec& package : reading->packages) {
    const std::string what = "[package " + package.name + "] ";
    if (package.dir.empty() && package.archive.empty()) {
      reading->Add(package.line, what + "is missing the key 'dir' (or 'archive')");
    } else if (!package.dir.empty() && !package.archive.empty()) {
      reading->Add(package.line, what + "has both 'dir' and 'archive'; give one of them");
    }
  }
}

void ReadLines(std::istream& in, const std::filesystem::path& base, Reading* reading) {
  enum { None, Header, Package, Unknown } section = None;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      if (name == "header") {
        section = Header;
        if (reading->headerLine == 0) reading->headerLine = number;
      } else if (name.rfind("package ", 0) == 0) {
        section = Package;
        StartPackage(reading, Trim(name.substr(8)), number);
      } else {
        // Its keys would only repeat the mistake, so they are passed over.
        section = Unknown;
        reading->Add(number, "unknown section [" + name + "]");
      }
      continue;
    }
    if (section == Unknown) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos || section == None) {
      reading->Add(number, "expected key = value inside a section");
      continue;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    std::string error;
    if (section == Header) {
      SetHeaderKey(reading, key, value, number);
    } else if (!SetPackageKey(&reading->packages.back(), key, value, base, &error)) {
      reading->Add(number, error);
    }
  }
}

std::vector<std::string> Report(const std::filesystem::path& ini, std::vector<Problem> problems) {
  // The whole file's problems (line 0) come after every line's.
  const auto order = [](const Problem& p) { return p.line == 0 ? std::numeric_limits<int>::max() : p.line; };
  std::stable_sort(problems.begin(), problems.end(),
                   [&](const Problem& a, const Problem& b) { return order(a) < order(b); });
  std::vector<std::string> texts;
  for (const Problem& problem : problems) {
    const std::string where = problem.line == 0 ? "" : ":" + std::to_string(problem.line);
    texts.push_back(ini.string() + where + ": " + problem.text);
  }
  return texts;
}

}  // namespace

bool ReadPackageDescription(const std::filesystem::path& ini, PackageDescription* description,
                            std::vector<std::string>* errors) {
  std::ifstream in(ini, std::ios::binary);
  if (!in) {
    errors->push_back("cannot read " + ini.string());
    return false;
  }
  Reading reading;
  ReadLines(in, ini.parent_path(), &reading);
  CheckCompleteness(&reading);
  if (!reading.problems.empty()) {
    *errors = Report(ini, std::move(reading.problems));
    return false;
  }
  description->fields.clear();
  for (const HeaderFieldSpec& spec : HeaderFieldSpecs) {
    const auto given = reading.header.find(spec.key);
    std::string value = given != reading.header.end() ? given->second.value : "";
    if (spec.itemsPerEntry < 0 && value.empty()) value = "0";
    description->fields.push_back(value);
  }
  description->packages = std::move(reading.packages);
  return true;
}

}  // namespace mksfx
