// `mksfx list` / `mksfx verify` over an arbitrary file: the package chain is read back and, when
// found, checked as verify checks it (the first input byte chooses whether archives are decoded).
// A chain that is found must lie inside the file, part after part. The stub in front of it (or
// the whole file, when no chain is found) is read for its kind as `list` reads it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "tools/mksfx/image.h"
#include "tools/mksfx/stub_kind.h"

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

// Only an ELF program can be told to be sanitized, and only a sanitized one is refused.
void CheckStubKind(std::string_view stub) {
  const mksfx::StubKind kind = mksfx::ReadStubKind(stub);
  if (kind.elf != stub.starts_with("\177ELF")) Fail("an ELF program not told as one, or the reverse");
  if (kind.Sanitized() && !kind.elf) Fail("sanitizers found in a file that is no ELF program");
  if (mksfx::SanitizedStubRefusal("stub", kind).empty() == kind.Sanitized())
    Fail("a refusal that does not follow the kind");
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
    CheckStubKind(image);
    return 0;
  }
  CheckChain(image, layout);
  CheckStubKind(std::string_view(image).substr(0, layout.headerOffset));
  mksfx::CheckImage(image, layout, decode);
  return 0;
}
