// The installer image: stub, header magic, header text, then marker, count text and archive of
// every package. Building one, and reading one back the way the installer finds its parts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// Appends the header and packages to stub. archives[i] belongs to names[i]; files[i] is its
// count of file blocks. fields are header fields 0 to 12.
std::string AssembleImage(const std::string& stub, const std::vector<std::string>& fields,
                          const std::vector<std::string>& names, const std::vector<std::string>& archives,
                          const std::vector<std::size_t>& files);

// Finds the package chain: a header magic whose header text is followed, package by package,
// by each marker right at its place. The first such magic is taken as the intended one.
bool ReadLayout(const std::string& image, ImageLayout* layout, std::string* error);

// What the installer would get wrong: every package whose marker, and the header magic, when the
// first occurrence in the file (where the installer's scan stops) is not at its place. Also
// format limits, archives whose file block count differs from the announced count or whose walk
// stops early, and (with decode) files whose decoded bytes fail their check value.
std::vector<std::string> CheckImage(const std::string& image, const ImageLayout& layout, bool decode);

}  // namespace mksfx
