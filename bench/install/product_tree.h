// A product tree for the installation benchmark: a fixed number of files of a given total size
// below DIR/USERDIR, the same bytes on every run. The files are a mix as products ship them:
// texts that compress well (documentation, settings, command files), executables and
// libraries that compress partly (code, tables, padding, strings) and already compressed data
// that does not compress at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace install_bench {

struct TreeSize {
  int files = 0;
  std::uint64_t bytes = 0;
};

// Where the files go: Spread deals them out over 64 folders (8 kinds of folder, 8 below each),
// one after the other, as a product of a few thousand files; Grouped fills folders of
// FilesPerGroup files, 20 folders to a group, as a large tree of small files (documentation,
// headers, fonts) lies on disk, so that no folder grows with the size of the tree.
enum class Layout { Spread, Grouped };
constexpr int FilesPerGroup = 200;

// Writes the tree; the total comes within a few bytes of totalBytes. Returns what was written
// (files: -1 when a file could not be written).
TreeSize WriteProductTree(const std::filesystem::path& dir, int files, std::uint64_t totalBytes,
                          Layout layout = Layout::Spread);

// Copies real files below DIR/USERDIR: for each source folder, its regular files in name order
// (folders walked depth first, names sorted) while they fit that source's share of totalBytes,
// leaving out files over maxFileBytes and names an OS/2 drive cannot hold (characters HPFS
// refuses, bytes outside ASCII, paths of 200 characters or more below the product folder, a
// second spelling of a name that differs only in case). The same files on every run of one
// machine. Returns what was copied (files: -1 when a copy failed).
struct RealSource {
  std::filesystem::path folder;  // e.g. /usr/include
  std::string as;                // its folder name below USERDIR
  double share;                  // of totalBytes
};
TreeSize CopyRealTree(const std::filesystem::path& dir, const std::vector<RealSource>& sources,
                      std::uint64_t totalBytes, std::uint64_t maxFileBytes);

// The files and bytes below dir, directories not counted.
TreeSize MeasureTree(const std::filesystem::path& dir);

}  // namespace install_bench
