#include "tools/mksfx/product_checks.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "package/variables.h"
#include "tools/mksfx/package_ini.h"

namespace mksfx {

namespace {

// The wizard selects package 1 for installation and nothing else; the support files come out of
// package 0 (ui/wizard.cpp).
constexpr std::size_t SupportPackage = 0;
constexpr std::size_t ProductPackage = 1;

// The support files the wizard extracts by name, and what it does with each (ui/wizard.cpp).
struct SupportFile {
  const char* name;
  const char* use;
};
constexpr SupportFile SupportFiles[] = {
    {"driver.tab", "the welcome page checks the display adapter against it"},
    {"license.txt", "the licence page shows it"},
    {"readme.txt", "the description button shows it"},
};

// The word the extraction replaces by the product directory in every stored name, and the
// variable that holds that directory (engine/extract.cpp).
constexpr char ProductDirWord[] = "USERDIR";
constexpr char ProductDirVariable[] = "%USERPATH%";

// Header fields whose texts the installer acts on after the files are in place: the desktop
// objects (fields 4 to 7) and the CONFIG.SYS changes (8 to 10).
constexpr std::size_t FirstReferringField = 4;
constexpr std::size_t LastReferringField = 10;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string PackageLabel(std::size_t index, const PackageContents& package) {
  return "package " + std::to_string(index) + " (" + package.name + ")";
}

// A stored name as the extraction forms its destination, with the product directory left as
// the variable's name.
std::string Destination(const std::string& stored) {
  char* replaced = ReplaceText(stored.c_str(), ProductDirWord, ProductDirVariable);
  std::string destination = replaced != nullptr ? replaced : stored;
  std::free(replaced);
  return destination;
}

// The part of a destination below the product directory ("" for the directory itself), or
// false when the name lands elsewhere.
bool BelowProductDirectory(const std::string& destination, std::string* relative) {
  const std::string prefix = std::string(ProductDirVariable);
  if (destination.compare(0, prefix.size(), prefix) != 0) return false;
  if (destination.size() == prefix.size()) {
    relative->clear();
    return true;
  }
  if (destination[prefix.size()] != '\\') return false;
  *relative = destination.substr(prefix.size() + 1);
  return true;
}

void CheckPackageCount(const std::vector<PackageContents>& packages, std::vector<std::string>* findings) {
  if (packages.size() > ProductPackage) return;
  findings->push_back("only " + std::to_string(packages.size()) +
                      " package: the installer takes driver.tab, license.txt and readme.txt out of package "
                      "0 and installs package 1, so a product needs two packages");
}

void CheckSupportPackage(const std::vector<PackageContents>& packages, std::vector<std::string>* findings) {
  if (packages.size() <= SupportPackage) return;
  const PackageContents& support = packages[SupportPackage];
  std::set<std::string> held;
  for (const std::string& name : support.names) held.insert(Upper(Destination(name)));
  for (const SupportFile& file : SupportFiles) {
    if (held.count(Upper(file.name)) != 0) continue;
    findings->push_back(PackageLabel(SupportPackage, support) + " lacks " + file.name +
                        " (at the top of the package): " + file.use);
  }
  // The wizard extracts one support file at a time and passes over the other files without
  // decoding them, which only an archive that is not solid allows.
  if (support.solid) {
    findings->push_back(PackageLabel(SupportPackage, support) +
                        " is solid: the wizard takes its files out one at a time, passing over the others "
                        "undecoded, and every file after the first then fails its check (solid = no)");
  }
}

void CheckProductPackage(const std::vector<PackageContents>& packages, std::vector<std::string>* findings) {
  if (packages.size() <= ProductPackage) return;
  const PackageContents& product = packages[ProductPackage];
  std::string relative;
  std::string nearMiss;
  for (const std::string& name : product.names) {
    if (BelowProductDirectory(Destination(name), &relative)) return;
    if (nearMiss.empty() && Upper(name).compare(0, sizeof ProductDirWord - 1, ProductDirWord) == 0) nearMiss = name;
  }
  std::string finding = PackageLabel(ProductPackage, product) + " has no USERDIR entry: nothing lands in the " +
                        "product directory (%USERPATH%, C:\\GWQ by default); its names are taken below the " +
                        "installation root instead";
  if (!nearMiss.empty())
    finding += " (USERDIR counts only in capitals and followed by \\ or nothing, not as in " + nearMiss + ")";
  findings->push_back(finding);
}

// Everything package 1 puts below the product directory, its folders included, in capitals.
std::set<std::string> InstalledBelowProductDirectory(const std::vector<PackageContents>& packages) {
  std::set<std::string> installed;
  if (packages.size() <= ProductPackage) return installed;
  for (const std::string& name : packages[ProductPackage].names) {
    std::string relative;
    if (!BelowProductDirectory(Destination(name), &relative) || relative.empty()) continue;
    relative = Upper(relative);
    installed.insert(relative);
    for (std::size_t cut = relative.find('\\'); cut != std::string::npos; cut = relative.find('\\', cut + 1))
      installed.insert(relative.substr(0, cut));
  }
  return installed;
}

// The paths below the product directory that a header text names as %USERPATH%\X. A path runs
// to the next blank, ';' or ',' (or, when it follows a double quote, to the closing one); a
// path that names another variable is left out, since its value is not known here.
std::vector<std::string> ReferencedPaths(const std::string& text) {
  std::vector<std::string> paths;
  const std::string lead = std::string(ProductDirVariable) + "\\";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    const bool quoted = at > 0 && text[at - 1] == '"';
    const std::size_t start = at + lead.size();
    std::size_t end = text.find_first_of(quoted ? "\"," : " \t;,\"", start);
    if (end == std::string::npos) end = text.size();
    std::string path = text.substr(start, end - start);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    if (!path.empty() && path.find('%') == std::string::npos) paths.push_back(path);
  }
  return paths;
}

void CheckReferences(const std::vector<std::string>& fields, const std::vector<PackageContents>& packages,
                     std::vector<std::string>* findings) {
  const std::set<std::string> installed = InstalledBelowProductDirectory(packages);
  for (std::size_t field = FirstReferringField; field <= LastReferringField && field < fields.size(); ++field) {
    std::set<std::string> told;
    for (const std::string& path : ReferencedPaths(fields[field])) {
      if (installed.count(Upper(path)) != 0 || !told.insert(Upper(path)).second) continue;
      findings->push_back(std::string("field '") + HeaderFieldSpecs[field].key + "' names " + ProductDirVariable +
                          "\\" + path + ", but no package installs " + ProductDirWord + "\\" + path +
                          " (only package 1 is installed)");
    }
  }
}

void CheckCaseOnlyDifferences(const std::vector<PackageContents>& packages, std::vector<std::string>* findings) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    std::map<std::string, std::string> first;  // destination in capitals -> the first name stored so
    for (const std::string& name : packages[i].names) {
      const auto [seen, added] = first.emplace(Upper(Destination(name)), name);
      if (added || seen->second == name) continue;
      findings->push_back(PackageLabel(i, packages[i]) + " holds " + seen->second + " and " + name +
                          ", which differ only in case: an OS/2 drive keeps one of them");
    }
  }
}

}  // namespace

std::vector<std::string> CheckProduct(const std::vector<std::string>& fields,
                                      const std::vector<PackageContents>& packages) {
  std::vector<std::string> findings;
  CheckPackageCount(packages, &findings);
  CheckSupportPackage(packages, &findings);
  CheckProductPackage(packages, &findings);
  CheckReferences(fields, packages, &findings);
  CheckCaseOnlyDifferences(packages, &findings);
  return findings;
}

bool ReportFindings(const std::vector<std::string>& findings, bool strict) {
  for (const std::string& finding : findings) {
    std::cerr << "mksfx: " << (strict ? "error: " : "warning: ") << finding << "\n";
  }
  if (!strict || findings.empty()) return true;
  std::cerr << "mksfx: --strict: nothing built\n";
  return false;
}

}  // namespace mksfx
