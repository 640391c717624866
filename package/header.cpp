// Loading the package header and locating a package's archive inside the own executable.
#include "package/header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/archive_window.h"
#include "core/installer_state.h"
#include "core/report.h"

// Static storage starts zeroed, so the texts are null until they are stored; FillMissingTexts
// recognizes missing fields by that.
SelfinstallerHeaderRecord SelfinstallerHeader;
int PackageSelected[MaxPackages];

namespace {

constexpr int MagicLength = 13;  // strlen("TARVEN-HEADER")
// Fields 0 to 10 are texts, 11 to 13 numbers, and package names start at 14.
constexpr int FirstNameField = 14;
constexpr int TextFieldCount = 11;

// The result is null when memory runs out; otherwise it is independent of the source buffer.
char* CopyText(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// The order of this array is the field order of the header text. index must be 0 to 10.
char** TextField(int index) {
  SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  char** fields[TextFieldCount] = {
      &h.Title,   &h.HeaderVersion, &h.Caption,        &h.InstallRoot,         &h.Folders,    &h.Programs,
      &h.Shadows, &h.Objects,       &h.ConfigSettings, &h.ConfigListAdditions, &h.ConfigLines};
  return fields[index];
}

// Stores field `index` of the header text; false when the text lies outside the format.
bool StoreField(int index, const char* text) {
  SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  if (index < TextFieldCount) {
    *TextField(index) = CopyText(text);
  } else if (index == 11) {
    h.SidePictureWidth = std::atoi(text);
  } else if (index == 12) {
    h.SidePictureHeight = std::atoi(text);
  } else if (index == 13) {
    h.PackageCount = std::atoi(text);
    // The install thread walks PackageSelected up to this count.
    if (h.PackageCount < 0 || h.PackageCount > MaxPackages) return false;
  } else {
    // Field 14 is package 0 and field 33 package 19, the last that fits; field 34 makes the header
    // invalid.
    const int package = index - FirstNameField;
    if (package >= MaxPackages) return false;
    h.Packages[package].Name = CopyText(text);
    h.PackageNameCount = package + 1;
  }
  return true;
}

// A header that ends early still leaves every text usable.
void FillMissingTexts() {
  for (int i = 0; i < TextFieldCount; ++i) {
    if (*TextField(i) == nullptr) *TextField(i) = CopyText("");
  }
}

// Splits bytes[0, count) into fields at '-' and '~' and stores them. Returns the number of bytes
// up to and including the '~', 0 when there is none or the header is outside the format.
int ParseHeaderText(char* bytes, int count) {
  // For "A-B~xyz" field 0 becomes "A", field 1 "B", and the result is 4. Bytes after the '~' are
  // left alone.
  int field = 0;
  int start = 0;
  for (int j = 0; j < count; ++j) {
    const char c = bytes[j];
    if (c != '-' && c != '~') continue;
    // Ends the field in place so that it can be passed on as a C string.
    bytes[j] = '\0';
    if (!StoreField(field, bytes + start)) return 0;
    if (c == '~') return j + 1;
    start = j + 1;
    ++field;
  }
  return 0;
}

}  // namespace

// Two letters make one byte: "FE" gives 5 * 16 + 4 = 84, the letter T. An odd last letter is
// ignored.
char* DecodeMagic(const char* stored) {
  const std::size_t length = std::strlen(stored);
  char* text = static_cast<char*>(std::malloc(length / 2 + 1));
  if (text == nullptr) return nullptr;
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    text[out++] = static_cast<char>((stored[i] - 'A') * 16 + (stored[i + 1] - 'A'));
  }
  text[out] = '\0';
  return text;
}

int LoadPackageHeader() {
  char* magic = DecodeMagic(HeaderMagicStored);
  // A failed allocation takes the same way out as a magic that is not found.
  const long pos = magic != nullptr ? FindInExecutable(magic) : -1;
  std::free(magic);
  if (pos < 0) {
    ReportNotice("Could not find Selfinstaller header in executable.");
    std::exit(2);
  }

  char* buffer = static_cast<char*>(std::malloc(HeaderTextLimit));
  if (buffer == nullptr) return 0;
  int count = 0;
  if (std::fseek(OwnExecutable, pos + MagicLength, SEEK_SET) == 0) {
    // Fewer bytes than the limit are normal near the end of the file; the parser looks only at
    // those read. A failed seek leaves count at 0, which makes the load return 0.
    count = static_cast<int>(std::fread(buffer, 1, HeaderTextLimit, OwnExecutable));
  }
  const int length = ParseHeaderText(buffer, count);
  // The buffer can go because StoreField copied the texts and converted the numbers.
  std::free(buffer);
  if (length == 0) return 0;
  FillMissingTexts();
  return 1;
}

int FindPackage(int index, PackagePlace* place) {
  char* magic = DecodeMagic(MarkerMagicStored);
  char marker[32];
  std::snprintf(marker, sizeof marker, "%s%d", magic != nullptr ? magic : "", index);
  std::free(magic);
  const long markerLength = static_cast<long>(std::strlen(marker));

  const long pos = FindInExecutable(marker);
  char count[MarkerCountLimit];
  std::size_t got = 0;
  if (pos >= 0 && std::fseek(OwnExecutable, pos + markerLength, SEEK_SET) == 0) {
    got = std::fread(count, 1, sizeof count, OwnExecutable);
  }

  // "files-size~": field 0 the announced file blocks, field 1 the archive size.
  long end = -1;
  unsigned long size = 0;
  int files = 0;
  int field = 0;
  std::size_t start = 0;
  for (std::size_t j = 0; j < got && end < 0; ++j) {
    if (count[j] != '-' && count[j] != '~') continue;
    const bool last = count[j] == '~';
    count[j] = '\0';
    if (field == 0) files = std::atoi(count + start);
    if (field == 1) size = std::strtoul(count + start, nullptr, 10);
    if (last) end = static_cast<long>(j) + 1;
    start = j + 1;
    ++field;
  }
  if (pos < 0 || end < 0) return 0;
  place->markerOffset = pos;
  place->files = files;
  place->archiveStart = static_cast<uint32_t>(pos + markerLength + end);
  place->archiveSize = static_cast<uint32_t>(size);
  return 1;
}

int LocatePackage(int index) {
  PackagePlace place;
  if (!FindPackage(index, &place)) {
    ReportNotice("Could not find ACE header in executable.");
    std::exit(2);
  }
  FilesInPackage = place.files;
  FilesDone = 0;
  ArchiveWindow.stream = OwnExecutable;
  ArchiveWindow.start = place.archiveStart;
  ArchiveWindow.size = place.archiveSize;
  std::fseek(OwnExecutable, ArchiveWindow.start, SEEK_SET);
  return 1;
}
