// `mksfx list` / `mksfx verify` over an arbitrary file: the package chain is read back and, when
// found, checked as verify checks it (the first input byte chooses whether archives are decoded).
// A chain that is found must lie inside the file, part after part.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "tools/mksfx/image.h"

namespace {

using fuzz_support::Fail;

void CheckChain(const std::string& image, const mksfx::ImageLayout& layout) {
  const std::size_t size = image.size();
  if (layout.fields.size() != 14) Fail("a chain without its 14 fields");
  std::size_t at = layout.headerOffset;
  if (at > size || size - at < sizeof mksfx::HeaderMagic - 1 + layout.headerTextLength) {
    Fail("the header text runs past the file");
  }
  at += sizeof mksfx::HeaderMagic - 1 + layout.headerTextLength;
  for (const mksfx::ImagePackage& package : layout.packages) {
    if (package.markerOffset != at) Fail("a marker not right behind the previous part");
    if (package.archiveOffset <= package.markerOffset || package.archiveOffset > size) {
      Fail("an archive outside the file", std::to_string(package.archiveOffset));
    }
    if (package.archiveSize > size - package.archiveOffset) {
      Fail("an archive that runs past the end of the file", std::to_string(package.archiveSize));
    }
    at = package.archiveOffset + package.archiveSize;
  }
  if (layout.end != at) Fail("the chain's end is not behind its last part");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool decode = data[0] & 1;
  const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  mksfx::ImageLayout layout;
  std::string error;
  if (!mksfx::ReadLayout(image, &layout, &error)) {
    if (error.empty()) Fail("a refusal without a reason");
    return 0;
  }
  CheckChain(image, layout);
  mksfx::CheckImage(image, layout, decode);
  return 0;
}
