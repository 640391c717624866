/*
 * Builds the installer image as one string and reads it back by following its parts. AssembleImage
 * and ReadChainFrom are mirror images, so a change to the separators, the field order or the
 * marker must be made in both. ReadLayout tries the header magics in turn until ReadChainFrom gets
 * through a whole chain. CheckImage then takes that layout and compares it with what a plain
 * search from the start of the file finds, and runs CheckArchive over each package's archive.
 */
#include "tools/mksfx/image.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "package/header.h"
#include "tools/mksfx/archive_check.h"

namespace mksfx {

namespace {

// Fields 0 to 12 are the described values and field 13 is the package count; the names follow from
// 14 on.
constexpr std::size_t HeaderFieldsBeforeNames = 14;

std::size_t FirstOccurrence(const std::string& image, const std::string& text) { return image.find(text); }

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

// names, archives and files run in parallel; files and archives are indexed together, so files
// must be at least as long as archives.
std::string AssembleImage(const std::string& stub, const std::vector<std::string>& fields,
                          const std::vector<std::string>& names, const std::vector<std::string>& archives,
                          const std::vector<std::size_t>& files) {
  std::string image = stub;
  image += HeaderMagic;
  // Each field brings its own '-', so the package count lands in field 13. Two packages A and B
  // end the text with "-2-A-B~".
  for (const std::string& field : fields) image += field + "-";
  image += std::to_string(names.size());
  for (const std::string& name : names) image += "-" + name;
  image += "~";
  for (std::size_t i = 0; i < archives.size(); ++i) {
    image += MarkerText(i) + std::to_string(files[i]) + "-" + std::to_string(archives[i].size()) + "~";
    image += archives[i];
  }
  return image;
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

// Needs a layout that ReadLayout filled successfully, as fields[3] is read without a size check.
// Problems are collected rather than stopping at the first, and an empty result means none was
// found.
std::vector<std::string> CheckImage(const std::string& image, const ImageLayout& layout, bool decode) {
  std::vector<std::string> problems;
  const std::size_t magicFirst = FirstOccurrence(image, HeaderMagic);
  if (magicFirst != layout.headerOffset) {
    problems.push_back("the header magic is first found at offset " + std::to_string(magicFirst) +
                       ", before its place at " + std::to_string(layout.headerOffset));
  }
  if (layout.names.size() > static_cast<std::size_t>(MaxPackages)) {
    problems.push_back("the header names more than " + std::to_string(MaxPackages) + " packages");
  }
  if (layout.names.size() != layout.packages.size()) {
    problems.push_back("the header names " + std::to_string(layout.names.size()) + " packages but counts " +
                       std::to_string(layout.packages.size()));
  }
  // Field 3 is the "root" entry of HeaderFieldSpecs.
  if (layout.fields[3].size() > static_cast<std::size_t>(InstallRootLimit)) {
    problems.push_back("the installation root is longer than " + std::to_string(InstallRootLimit) + " characters");
  }
  for (std::size_t i = 0; i < layout.packages.size(); ++i) {
    const ImagePackage& package = layout.packages[i];
    const std::string what = "package " + std::to_string(i) + " (" + package.name + ")";
    // Marker texts can also arise from an earlier index and count: package 1 with 2 files starts
    // "TARVEN-ACE12", which is marker 12 as well. With 13 or more packages this is reported here.
    const std::size_t first = FirstOccurrence(image, MarkerText(i));
    if (first != package.markerOffset) {
      problems.push_back(what + ": its marker is first found at offset " + std::to_string(first) +
                         ", before its place at " + std::to_string(package.markerOffset));
    }
    const ArchiveCheck check =
        CheckArchive(std::string_view(image).substr(package.archiveOffset, package.archiveSize), decode);
    if (!check.opened) {
      problems.push_back(what + ": no valid archive main header");
      // Without a main header the block counts and the walk's end say nothing, so the remaining
      // comparisons are left out.
      continue;
    }
    if (check.fileBlocks != static_cast<std::size_t>(package.files)) {
      problems.push_back(what + ": the marker announces " + std::to_string(package.files) +
                         " files, the archive holds " + std::to_string(check.fileBlocks) + " file blocks");
    }
    if (!check.complete) {
      problems.push_back(what +
                         ": the block walk ends before the archive's end (a damaged or "
                         "cut header)");
    }
    // Reader messages alone are enough for a problem, so the text can say "0 files fail" followed
    // by the messages.
    if (check.checkFailures != 0 || !check.messages.empty()) {
      problems.push_back(what + ": " + std::to_string(check.checkFailures) + " files fail their check value" +
                         (check.messages.empty() ? "" : " (" + check.messages + ")"));
    }
  }
  return problems;
}

}  // namespace mksfx
