// What `mksfx build` can tell a vendor about a product before anyone installs it. The installer
// this tool builds for serves one product and makes these choices itself: it takes driver.tab,
// license.txt and readme.txt out of package 0 one at a time, installs package 1 and no other,
// puts a name into the product directory (%USERPATH%) only when it begins with USERDIR, and
// writes every name onto a drive that does not tell upper from lower case. A package that
// misses one of these builds and verifies cleanly and then installs wrongly; each finding here
// is one sentence naming what and where.
#pragma once

#include <string>
#include <vector>

namespace mksfx {

struct PackageContents {
  std::string name;                // the package's name in the header
  std::vector<std::string> names;  // the stored names of its file blocks, in archive order
  bool solid = false;
};

// fields: header fields 0 to 12 in package description order. Findings in the order a vendor
// meets them: the packages, package 0, package 1, the header's references, the names.
std::vector<std::string> CheckProduct(const std::vector<std::string>& fields,
                                      const std::vector<PackageContents>& packages);

// Prints the findings to standard error as "mksfx: warning: ..." or, when strict, as
// "mksfx: error: ..."; false when strict refuses the build because of them.
bool ReportFindings(const std::vector<std::string>& findings, bool strict);

}  // namespace mksfx
