// The package header loader, the package locator and the scan under them, over an arbitrary
// executable. The first input byte chooses the package to locate and how much filler lies in
// front of the rest (none, a stub, or, for one input in four since it makes the run slow,
// enough to put the rest across a scan block border); the
// second and third choose a text out of the rest that the scan must find exactly where a plain
// search finds it. The rest is the executable's content.
//
// Loader and locator end the process with code 2 when their magic is missing; the target
// survives that exit (see exit_guard.h) and checks it happened for the right reason, with the
// right notice shown.
#include <unistd.h>  // getpid, for tests/package/package_file.h

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ace/reader.h"
#include "app/startup.h"
#include "core/installer_state.h"
#include "fuzz/package/exit_guard.h"
#include "fuzz/support/fuzz_support.h"
#include "package/header.h"
#include "package/scan.h"
#include "tests/package/package_file.h"

namespace {

using fuzz_support::Fail;
using package_test::ForgetHeader;
using package_test::HeaderMagic;
using package_test::MarkerMagic;

std::string Filler(unsigned choice) {
  switch (choice) {
    case 4:
    case 5: return std::string(1000, 'x');
    case 6: return std::string(ScanBlockSize - 7, 'x');
    case 7: return std::string(2 * ScanBlockSize - 3, 'x');
    default: return {};
  }
}

long PlainSearch(const std::string& bytes, const std::string& text) {
  const std::size_t at = bytes.find(text);
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

void ExpectOneNotice(const char* text) {
  const auto boxes = fuzz_support::TakeAnsweredBoxes();
  if (boxes.size() != 1 || boxes[0] != text) Fail("expected exactly one notice", text);
}

void CheckScan(const std::string& bytes, const std::string& text) {
  const long found = FindInExecutable(text.c_str());
  const long expected = text.empty() ? 0 : PlainSearch(bytes, text);
  if (found != expected) {
    Fail("the scan disagrees with a plain search", std::to_string(found) + " instead of " + std::to_string(expected) +
                                                       " for " + std::to_string(text.size()) + " bytes");
  }
}

void CheckLoadedHeader() {
  const SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  for (const char* text : {h.Title, h.HeaderVersion, h.Caption, h.InstallRoot, h.Folders, h.Programs, h.Shadows,
                           h.Objects, h.ConfigSettings, h.ConfigListAdditions, h.ConfigLines}) {
    if (text == nullptr) Fail("a loaded header lacks a text");
  }
  if (h.PackageCount < 0 || h.PackageCount > MaxPackages) Fail("package count outside 0..20");
  if (h.PackageNameCount < 0 || h.PackageNameCount > MaxPackages) Fail("name count outside 0..20");
  for (int i = 0; i < MaxPackages; ++i) {
    if ((h.Packages[i].Name != nullptr) != (i < h.PackageNameCount)) Fail("package names not dense");
  }
}

void CheckLoad(const std::string& bytes) {
  const long magicAt = PlainSearch(bytes, HeaderMagic);
  int loaded = -1;
  if (!RUN_SURVIVING_EXIT(loaded = LoadPackageHeader())) {
    if (magicAt >= 0) Fail("the loader ended the process although the magic is there");
    if (exit_guard::Code != 2) Fail("the loader exited with a code other than 2");
    ExpectOneNotice("Could not find Selfinstaller header in executable.");
    return;
  }
  if (magicAt < 0) Fail("the loader came back without a magic");
  if (!fuzz_support::TakeAnsweredBoxes().empty()) Fail("the loader showed a box");
  if (loaded == 1) {
    // A loaded header ended at a '~' within the text limit behind the magic.
    const std::size_t text = static_cast<std::size_t>(magicAt) + HeaderMagic.size();
    if (bytes.find('~', text) >= text + HeaderTextLimit) Fail("header loaded without its '~'");
    CheckLoadedHeader();
  } else if (loaded != 0) {
    Fail("the loader returned neither 0 nor 1");
  }
}

void CheckLocate(const std::string& bytes, int index) {
  const std::string marker = MarkerMagic + std::to_string(index);
  const long markerAt = PlainSearch(bytes, marker);
  FilesDone = 7;  // the locator starts the count afresh
  if (!RUN_SURVIVING_EXIT(LocatePackage(index))) {
    if (exit_guard::Code != 2) Fail("the locator exited with a code other than 2");
    if (markerAt >= 0) {
      // Refused with its marker present: only a count text without '~' in its 100 bytes may be.
      const std::size_t counts = static_cast<std::size_t>(markerAt) + marker.size();
      if (bytes.find('~', counts) < counts + MarkerCountLimit) Fail("a complete marker was refused");
    }
    ExpectOneNotice("Could not find ACE header in executable.");
    return;
  }
  if (markerAt < 0) Fail("the locator came back without a marker");
  if (!fuzz_support::TakeAnsweredBoxes().empty()) Fail("the locator showed a box");
  if (FilesDone != 0) Fail("the locator left FilesDone");
  if (ArchiveWindow.stream != OwnExecutable) Fail("the window is not on the executable");
  const std::size_t start = ArchiveWindow.start;
  if (start > bytes.size() || start <= static_cast<std::size_t>(markerAt) + marker.size() || bytes[start - 1] != '~') {
    Fail("the archive does not start right behind the count text", std::to_string(start));
  }
  if (start - (static_cast<std::size_t>(markerAt) + marker.size()) > MarkerCountLimit) {
    Fail("the count text is longer than its limit");
  }
  if (std::ftell(OwnExecutable) != static_cast<long>(start)) Fail("the stream is not at the archive");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::AnswerMessageBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int index = (data[0] & 0x1F) % (MaxPackages + 1);
  const std::string content(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::string bytes = Filler(data[0] >> 5) + content;

  // A text out of the content, up to 256 bytes, cut at its first NUL.
  const std::size_t from = std::min<std::size_t>(data[2], content.size());
  std::string text = content.substr(from, std::size_t{data[1]} + 1);
  text.resize(std::strlen(text.c_str()));

  ResetInstallerState();
  package_test::OwnExecutableFile executable(bytes);
  if (OwnExecutable == nullptr) Fail("cannot open the executable's stand-in");

  CheckScan(bytes, text);
  CheckScan(bytes, HeaderMagic);
  CheckLoad(bytes);
  CheckLocate(bytes, index);  // with the header still loaded, its caption titles the notice
  ForgetHeader();
  return 0;
}
