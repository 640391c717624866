// The package description that `mksfx build` reads: a [header] section with the header's fields
// as they stand, then one [package NAME] section per package, in package order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mksfx {

// One header field: its key in the description and how it is checked.
struct HeaderFieldSpec {
  const char* key;
  int itemsPerEntry;  // 0 plain text, -1 decimal number, N an item list of N items per entry
  bool required;      // the installer shows or logs it, so an absent key is a mistake
};

// Header fields 0 to 12 in header order (field 13, the package count, and the names follow).
extern const HeaderFieldSpec HeaderFieldSpecs[13];

struct PackageSpec {
  std::string name;
  std::filesystem::path dir;      // packed by the encoder, or
  std::filesystem::path archive;  // a ready archive
  bool solid = false;
  int line = 0;  // of its [package NAME] line
};

struct PackageDescription {
  std::vector<std::string> fields;  // in HeaderFieldSpecs order
  std::vector<PackageSpec> packages;
};

// Reads and checks a description. On failure returns false with every problem found, each as
// "FILE:LINE: what" (the path as given; no LINE for what has no line), in file order.
bool ReadPackageDescription(const std::filesystem::path& ini, PackageDescription* description,
                            std::vector<std::string>* errors);

}  // namespace mksfx
