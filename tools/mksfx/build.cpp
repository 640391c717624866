#include "tools/mksfx/build.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <vector>

#include "package/header.h"
#include "tools/common/output_file.h"
#include "tools/mksfx/archive_check.h"
#include "tools/mksfx/image.h"
#include "tools/mksfx/pack.h"

namespace mksfx {

namespace {

constexpr mode_t ExecutableMode = 0755;
// The reader's window and the locator's sizes are 32-bit.
constexpr std::uint64_t LargestArchive = std::numeric_limits<std::uint32_t>::max();

bool CheckHeaderText(const std::string& text, std::string* error) {
  const std::size_t length = text.size() - std::strlen(HeaderMagic);
  if (length <= static_cast<std::size_t>(HeaderTextLimit)) return true;
  *error = "the header text (" + std::to_string(length) + " bytes with its '~') is longer than " +
           std::to_string(HeaderTextLimit) + " bytes";
  return false;
}

// The file blocks of each archive, which its marker announces; false for an archive the
// installer would not read whole.
bool CountFileBlocks(const std::vector<PackageSpec>& packages, const std::vector<PackedArchive>& packed,
                     std::vector<ImageArchive>* archives, std::vector<ArchiveCheck>* checks, std::string* error) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const std::string what = "[package " + packages[i].name + "]";
    if (packed[i].size() > LargestArchive) {
      *error = what + " its archive is 4 GiB or larger";
      return false;
    }
    const ArchiveCheck check = CheckArchive(packed[i].stream(), static_cast<std::uint32_t>(packed[i].size()), false);
    if (!check.opened) {
      *error = what + " is not an ACE archive";
      return false;
    }
    const std::vector<std::string> problems =
        ArchiveProblems("package " + std::to_string(i) + " (" + packages[i].name + ")", check,
                        static_cast<long>(check.fileBlocks));
    if (!problems.empty()) {
      *error = problems.front();
      return false;
    }
    archives->push_back({packed[i].stream(), packed[i].size(), check.fileBlocks});
    checks->push_back(check);
  }
  return true;
}

}  // namespace

bool BuildInstaller(const PackageDescription& description, const std::string& stub,
                    const std::filesystem::path& output, int jobs, const PackedHook& packed, BuiltInstaller* built,
                    std::string* error) {
  std::vector<std::string> names;
  for (const PackageSpec& package : description.packages) names.push_back(package.name);
  const std::string headerText = HeaderText(description.fields, names);
  if (!CheckHeaderText(headerText, error)) return false;

  std::filesystem::path workDir = output.parent_path();
  if (workDir.empty()) workDir = ".";
  std::vector<PackedArchive> archiveFiles;
  std::vector<ImageArchive> archives;
  std::vector<ArchiveCheck> checks;
  if (!PackPackages(description.packages, workDir, jobs, &archiveFiles, error) ||
      !CountFileBlocks(description.packages, archiveFiles, &archives, &checks, error))
    return false;
  for (const ArchiveCheck& check : checks) built->files += check.fileBlocks - check.dirBlocks;
  if (packed && !packed(checks)) {
    error->clear();
    return false;
  }

  tools::ReplacementFile file(output);
  if (!file.Open(error)) return false;
  ImageLayout layout;
  MarkerScan scan(archives.size());
  if (!WriteImage(file.fd(), stub, headerText, names, archives, &layout, &scan, error)) {
    *error = "cannot write " + output.string() + ": " + *error;
    return false;
  }
  const std::vector<std::string> problems = PlacementProblems(layout, scan);
  if (!problems.empty()) {
    *error = problems.front();
    return false;
  }
  if (!file.Commit(ExecutableMode, error)) return false;
  std::error_code ec;
  built->size = std::filesystem::file_size(output, ec);
  return true;
}

}  // namespace mksfx
