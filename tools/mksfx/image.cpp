#include "tools/mksfx/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "package/header.h"
#include "tools/common/output_file.h"

namespace mksfx {

namespace {

// Fields 0 to 12 are the described values and field 13 is the package count; the names follow from
// 14 on.
constexpr std::size_t HeaderFieldsBeforeNames = 14;

// Splits text at '-' and '~' starting at `at`, looking at most `limit` bytes; fills fields and
// returns the length up to and including '~', or 0 when there is no '~' in reach.
std::size_t SplitFields(const std::string& image, std::size_t at, std::size_t limit, std::vector<std::string>* fields) {
  // "ab-c~" gives the fields "ab" and "c" and the length 5. Success returns at least 1, even for a
  // lone "~", so 0 is free to mean failure.
  fields->clear();
  std::string field;
  for (std::size_t j = 0; j < limit && at + j < image.size(); ++j) {
    const char c = image[at + j];
    if (c == '-' || c == '~') {
      fields->push_back(field);
      field.clear();
      if (c == '~') return j + 1;
    } else {
      field += c;
    }
  }
  return 0;
}

// Reads one candidate chain from the magic at magicAt. The layout is reset first because
// ReadLayout passes the same object for each attempt, and a failed one can leave it partly filled.
bool ReadChainFrom(const std::string& image, std::size_t magicAt, ImageLayout* layout, std::string* error) {
  *layout = ImageLayout{};
  layout->headerOffset = magicAt;
  const std::size_t textAt = magicAt + std::strlen(HeaderMagic);
  std::vector<std::string> fields;
  layout->headerTextLength = SplitFields(image, textAt, HeaderTextLimit, &fields);
  if (layout->headerTextLength == 0) {
    *error = "the header text has no '~' within " + std::to_string(HeaderTextLimit) + " bytes";
    return false;
  }
  if (fields.size() < HeaderFieldsBeforeNames) {
    *error = "the header has " + std::to_string(fields.size()) + " fields, fewer than 14";
    return false;
  }
  layout->fields.assign(fields.begin(), fields.begin() + HeaderFieldsBeforeNames);
  layout->names.assign(fields.begin() + HeaderFieldsBeforeNames, fields.end());
  // atol gives 0 for text that does not start with a number, so such a header reads as one without
  // packages.
  const long count = std::atol(layout->fields[13].c_str());
  if (count < 0 || count > MaxPackages) {
    *error = "the header's package count " + layout->fields[13] + " lies outside 0 to 20";
    return false;
  }
  std::size_t at = textAt + layout->headerTextLength;
  for (long i = 0; i < count; ++i) {
    const std::string marker = MarkerText(i);
    // at never exceeds image.size() here, since each archive was checked against the room left;
    // compare would throw for a start behind the end. At the very end it compares an empty piece,
    // which counts as no marker.
    if (image.compare(at, marker.size(), marker) != 0) {
      *error = "package " + std::to_string(i) + ": no marker right behind the previous part";
      return false;
    }
    ImagePackage package;
    package.name = static_cast<std::size_t>(i) < layout->names.size() ? layout->names[i] : "";
    package.markerOffset = at;
    std::vector<std::string> counts;
    // The index of the marker and the file count stand together without a separator: package 1
    // with 12 files and 500 bytes begins "TARVEN-ACE112-500~". The count can be read only because
    // the marker's length is known and skipped.
    const std::size_t countLength = SplitFields(image, at + marker.size(), MarkerCountLimit, &counts);
    if (countLength == 0 || counts.size() < 2) {
      *error = "package " + std::to_string(i) + ": the count text has no '~' within " +
               std::to_string(MarkerCountLimit) + " bytes";
      return false;
    }
    package.files = std::atol(counts[0].c_str());
    package.archiveSize = std::strtoul(counts[1].c_str(), nullptr, 10);
    package.archiveOffset = at + marker.size() + countLength;
    // Against the room left behind the count text: a size near the type's limit would wrap
    // the sum of offset and size and pass for an archive inside the file.
    if (package.archiveSize > image.size() - package.archiveOffset) {
      *error = "package " + std::to_string(i) + ": the archive runs past the end of the file";
      return false;
    }
    // Archives are stepped over by their announced size, not searched, so marker text inside an
    // archive cannot mislead the chain.
    at = package.archiveOffset + package.archiveSize;
    layout->packages.push_back(package);
  }
  layout->end = at;
  return true;
}

}  // namespace

std::string MarkerText(std::size_t index) { return MarkerMagic + std::to_string(index); }

std::string HeaderText(const std::vector<std::string>& fields, const std::vector<std::string>& names) {
  std::string text = HeaderMagic;
  for (const std::string& field : fields) text += field + "-";
  text += std::to_string(names.size());
  for (const std::string& name : names) text += "-" + name;
  return text + "~";
}

std::string MarkerHead(std::size_t index, std::size_t files, std::uint64_t archiveSize) {
  return MarkerText(index) + std::to_string(files) + "-" + std::to_string(archiveSize) + "~";
}

MarkerScan::MarkerScan(std::size_t packages) {
  needles_.push_back(HeaderMagic);
  for (std::size_t i = 0; i < packages; ++i) needles_.push_back(MarkerText(i));
  found_.assign(needles_.size(), std::string::npos);
}

void MarkerScan::Feed(const char* bytes, std::size_t count) {
  // Every needle begins with the magics' common stem, so the stem is searched for once and
  // each needle compared where it stands. The tail carried over finds a needle split between
  // two pieces; one that stood wholly in it was found before.
  static const std::string_view stem = "TARVEN-";
  std::size_t longest = 0;
  for (const std::string& needle : needles_) longest = std::max(longest, needle.size());
  const std::string window = tail_ + std::string(bytes, count);
  const std::size_t windowStart = seen_ - tail_.size();
  for (std::size_t at = window.find(stem); at != std::string::npos; at = window.find(stem, at + 1)) {
    for (std::size_t i = 0; i < needles_.size(); ++i) {
      if (found_[i] == std::string::npos && window.compare(at, needles_[i].size(), needles_[i]) == 0)
        found_[i] = windowStart + at;
    }
  }
  seen_ += count;
  tail_ = window.substr(window.size() - std::min(window.size(), longest - 1));
}

namespace {

bool WriteScanned(int fd, const char* bytes, std::size_t count, MarkerScan* scan, std::string* error) {
  scan->Feed(bytes, count);
  if (const int failed = tools::WriteAll(fd, bytes, count)) {
    *error = std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace

bool WriteImage(int fd, const std::string& stub, const std::string& headerText, const std::vector<std::string>& names,
                const std::vector<ImageArchive>& archives, ImageLayout* layout, MarkerScan* scan, std::string* error) {
  constexpr std::size_t CopyPiece = 1 << 20;
  *layout = ImageLayout{};
  layout->headerOffset = stub.size();
  layout->headerTextLength = headerText.size() - std::strlen(HeaderMagic);
  layout->names = names;
  std::size_t at = stub.size() + headerText.size();
  if (!WriteScanned(fd, stub.data(), stub.size(), scan, error) ||
      !WriteScanned(fd, headerText.data(), headerText.size(), scan, error))
    return false;
  std::vector<char> piece(CopyPiece);
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string head = MarkerHead(i, archives[i].files, archives[i].size);
    ImagePackage package;
    package.name = i < names.size() ? names[i] : "";
    package.markerOffset = at;
    package.archiveOffset = at + head.size();
    package.archiveSize = static_cast<std::size_t>(archives[i].size);
    package.files = static_cast<long>(archives[i].files);
    layout->packages.push_back(package);
    if (!WriteScanned(fd, head.data(), head.size(), scan, error)) return false;
    if (std::fseek(archives[i].stream, 0, SEEK_SET) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    for (std::uint64_t left = archives[i].size; left > 0;) {
      const std::size_t n = std::fread(piece.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(left, CopyPiece)),
                                       archives[i].stream);
      if (n == 0) {
        *error = "cannot read the archive of package " + package.name;
        return false;
      }
      if (!WriteScanned(fd, piece.data(), n, scan, error)) return false;
      left -= n;
    }
    at = package.archiveOffset + package.archiveSize;
  }
  layout->end = at;
  return true;
}

std::vector<std::string> PlacementProblems(const ImageLayout& layout, const MarkerScan& scan) {
  std::vector<std::string> problems;
  if (scan.HeaderFound() != layout.headerOffset) {
    problems.push_back("the header magic is first found at offset " + std::to_string(scan.HeaderFound()) +
                       ", before its place at " + std::to_string(layout.headerOffset));
  }
  for (std::size_t i = 0; i < layout.packages.size(); ++i) {
    const ImagePackage& package = layout.packages[i];
    if (scan.MarkerFound(i) != package.markerOffset) {
      problems.push_back("package " + std::to_string(i) + " (" + package.name + "): its marker is first found at offset " +
                         std::to_string(scan.MarkerFound(i)) + ", before its place at " +
                         std::to_string(package.markerOffset));
    }
  }
  return problems;
}

std::vector<std::string> ArchiveProblems(const std::string& what, const ArchiveCheck& check, long announcedFiles) {
  if (!check.opened) return {what + ": no valid archive main header"};
  std::vector<std::string> problems;
  if (check.fileBlocks != static_cast<std::size_t>(announcedFiles)) {
    problems.push_back(what + ": the marker announces " + std::to_string(announcedFiles) +
                       " files, the archive holds " + std::to_string(check.fileBlocks) + " file blocks");
  }
  if (!check.complete) {
    problems.push_back(what +
                       ": the block walk ends before the archive's end (a damaged or "
                       "cut header)");
  }
  if (check.checkFailures != 0 || !check.messages.empty()) {
    problems.push_back(what + ": " + std::to_string(check.checkFailures) + " files fail their check value" +
                       (check.messages.empty() ? "" : " (" + check.messages + ")"));
  }
  return problems;
}

bool ReadLayout(const std::string& image, ImageLayout* layout, std::string* error) {
  std::string firstError;
  // The search resumes one byte further on, so a magic that merely occurs in the stub costs one
  // failed attempt. If none leads to a chain, the error of the first attempt is reported.
  for (std::size_t at = image.find(HeaderMagic); at != std::string::npos; at = image.find(HeaderMagic, at + 1)) {
    std::string problem;
    if (ReadChainFrom(image, at, layout, &problem)) return true;
    if (firstError.empty()) firstError = problem;
  }
  *error = firstError.empty() ? "no header magic in the file" : firstError;
  return false;
}

std::vector<std::string> CheckImage(const std::string& image, const ImageLayout& layout, bool decode) {
  MarkerScan scan(layout.packages.size());
  scan.Feed(image.data(), image.size());
  std::vector<std::string> problems = PlacementProblems(layout, scan);
  if (layout.names.size() > static_cast<std::size_t>(MaxPackages)) {
    problems.push_back("the header names more than " + std::to_string(MaxPackages) + " packages");
  }
  if (layout.names.size() != layout.packages.size()) {
    problems.push_back("the header names " + std::to_string(layout.names.size()) + " packages but counts " +
                       std::to_string(layout.packages.size()));
  }
  if (layout.fields[3].size() > static_cast<std::size_t>(InstallRootLimit)) {
    problems.push_back("the installation root is longer than " + std::to_string(InstallRootLimit) + " characters");
  }
  for (std::size_t i = 0; i < layout.packages.size(); ++i) {
    const ImagePackage& package = layout.packages[i];
    const ArchiveCheck check =
        CheckArchive(std::string_view(image).substr(package.archiveOffset, package.archiveSize), decode);
    for (std::string& problem :
         ArchiveProblems("package " + std::to_string(i) + " (" + package.name + ")", check, package.files))
      problems.push_back(std::move(problem));
  }
  return problems;
}

}  // namespace mksfx
