// `mksfx build --stub FILE` over an arbitrary file: what the stub check says it is. The ELF
// reader follows offsets and sizes from the file's own section table and notes; only an ELF
// program may pass, and every refusal says what the file is.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "tools/mksfx/stub_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string what = mksfx::WhatIsNotAStub(bytes);
  if (what.empty() && (size < 4 || std::memcmp(data,
                                               "\x7f"
                                               "ELF",
                                               4) != 0)) {
    fuzz_support::Fail("a file that is no ELF program passed as the stub");
  }
  return 0;
}
