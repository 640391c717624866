// The installer image: stub, header magic, header text, then marker, count text and archive of
// every package. Building one, and reading one back the way the installer finds its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mksfx/archive_check.h"

namespace mksfx {

inline constexpr char HeaderMagic[] = "TARVEN-HEADER";
inline constexpr char MarkerMagic[] = "TARVEN-ACE";

struct ImagePackage {
  std::string name;
  std::size_t markerOffset = 0;
  std::size_t archiveOffset = 0;
  std::size_t archiveSize = 0;
  long files = 0;
};

struct ImageLayout {
  std::size_t headerOffset = 0;      // of the magic
  std::size_t headerTextLength = 0;  // up to and including '~'
  std::vector<std::string> fields;   // header fields 0 to 13
  std::vector<std::string> names;    // fields 14 and on
  std::vector<ImagePackage> packages;
  std::size_t end = 0;  // behind the last archive
};

std::string MarkerText(std::size_t index);

// The header magic and text behind the stub: fields are header fields 0 to 12, names the
// packages'. Its length less the magic's is what the header's text limit counts.
std::string HeaderText(const std::vector<std::string>& fields, const std::vector<std::string>& names);
// What precedes package i's archive: marker and count text.
std::string MarkerHead(std::size_t index, std::size_t files, std::uint64_t archiveSize);

// A package's archive on its way into the image: read from the stream's first byte.
struct ImageArchive {
  std::FILE* stream = nullptr;
  std::uint64_t size = 0;
  std::size_t files = 0;  // file blocks
};

// Where the installer's scan, reading the file from its first byte, first finds the header
// magic and each of `packages` markers, from bytes seen a piece at a time.
class MarkerScan {
 public:
  explicit MarkerScan(std::size_t packages);
  void Feed(const char* bytes, std::size_t count);
  std::size_t HeaderFound() const { return found_[0]; }  // npos when never seen
  std::size_t MarkerFound(std::size_t index) const { return found_[index + 1]; }

 private:
  std::vector<std::string> needles_;  // the magic, then marker 0, 1, ...
  std::vector<std::size_t> found_;
  std::string tail_;  // the last bytes seen, as long as the longest needle less one
  std::size_t seen_ = 0;
};

// Writes stub, header and packages to the descriptor from its current offset, copying every
// archive from its stream, and fills in where each part went and what the scan found first.
bool WriteImage(int fd, const std::string& stub, const std::string& headerText, const std::vector<std::string>& names,
                const std::vector<ImageArchive>& archives, ImageLayout* layout, MarkerScan* scan, std::string* error);

// Every package whose marker, and the header magic, the scan finds before its place.
std::vector<std::string> PlacementProblems(const ImageLayout& layout, const MarkerScan& scan);
// An archive that the installer would read wrongly: `what` names the package.
std::vector<std::string> ArchiveProblems(const std::string& what, const ArchiveCheck& check, long announcedFiles);

// Finds the package chain: a header magic whose header text is followed, package by package,
// by each marker right at its place. The first such magic is taken as the intended one.
bool ReadLayout(const std::string& image, ImageLayout* layout, std::string* error);

// What the installer would get wrong: every package whose marker, and the header magic, when the
// first occurrence in the file (where the installer's scan stops) is not at its place. Also
// format limits, archives whose file block count differs from the announced count or whose walk
// stops early, and (with decode) files whose decoded bytes fail their check value.
std::vector<std::string> CheckImage(const std::string& image, const ImageLayout& layout, bool decode);

}  // namespace mksfx
