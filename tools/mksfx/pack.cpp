/*
 * Checks that the directory exists, has the encoder collect its entries and write them to a byte
 * vector, and copies that into the caller's string.
 */
#include "tools/mksfx/pack.h"

#include <vector>

#include "ace/encoder.h"

namespace mksfx {

bool PackDirectory(const std::filesystem::path& dir, bool solid, std::string* archive, std::string* error) {
  if (!std::filesystem::is_directory(dir)) {
    *error = "dir " + dir.string() + " is no directory";
    return false;
  }
  std::vector<ace::ArchiveEntry> entries;
  if (!ace::CollectEntries(dir.string(), entries, error)) return false;
  ace::ArchiveOptions options;
  options.solid = solid;
  std::vector<std::uint8_t> bytes;
  if (!ace::WriteArchive(entries, options, bytes, error)) return false;
  // Reached only after both encoder steps succeeded, so a failure leaves the caller's archive
  // string untouched.
  archive->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace mksfx
