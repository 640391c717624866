// Which kind of build an installer stub is, told from the stub's own bytes.
//
// A stub built with AddressSanitizer or UBSan calls into their run-time: every memory access is
// checked, the program needs the run-time's shared library wherever it runs and prints the
// sanitizers' reports to the user. Such a stub is for this project's tests, never for shipping.
// The build cache cannot tell which stub a file is (stubs are copied about), so the program's
// own symbol tables are read: the run-time's entry points (`__asan_init`, `__ubsan_handle_...`)
// are named there in every sanitized program, stripped or not.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mksfx {

struct StubKind {
  bool elf = false;                 // an ELF program, the only kind of stub this project builds
  bool addressSanitizer = false;    // it calls into AddressSanitizer's run-time
  bool undefinedSanitizer = false;  // it calls into UndefinedBehaviorSanitizer's run-time

  bool Sanitized() const { return addressSanitizer || undefinedSanitizer; }
};

StubKind ReadStubKind(std::string_view stub);

// "release", "debug, with AddressSanitizer+UBSan", ... (what `mksfx list` prints after "stub: ").
std::string DescribeStubKind(const StubKind& kind);

// Why `mksfx build` will not take this stub for an installer; empty when it will.
std::string SanitizedStubRefusal(const std::filesystem::path& stubPath, const StubKind& kind);

}  // namespace mksfx
