// The release information reader over arbitrary bytes, as the update check reads the file it
// fetched: line after line until the stream ends. The first input byte chooses the stream and
// the characters: bit 0 reads through the emulated C run-time in text mode (as the update check
// opens the file, so that CR LF and Ctrl-Z are translated on the way; the translation is
// checked against the bytes), otherwise an in-memory stream of the bytes as they are; bit 1
// takes comment, separator and quote from the next three bytes instead of '#', '=' and '"'.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/installer_state.h"
#include "fuzz/support/fuzz_support.h"
#include "os2/crt.h"
#include "update/release_info.h"

namespace {

using fuzz_support::Fail;

fuzz_support::EmulatedRoot* System;

constexpr const char LocalFile[] = "C:\\gwqos2.ini";

// What a text-mode read gives: CR LF as LF, nothing from the first Ctrl-Z on.
std::string TextModeView(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x1A) break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

std::string ReadAll(FILE* stream) {
  std::string all;
  char piece[97];  // odd-sized reads put CR LF pairs across read boundaries
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, stream)) > 0) all.append(piece, got);
  return all;
}

void CheckField(const InfoField& field, const char* which) {
  // At most a line of 254 characters comes back; the terminator must lie inside the buffer.
  if (std::memchr(field, '\0', InfoFieldSize) == nullptr) Fail("an unterminated field", which);
  if (std::strlen(field) > 254) Fail("a field longer than a line", which);
}

void ReadEveryLine(FILE* stream, std::size_t size, char comment, char separator, char quote) {
  InfoField key, value, remainder;
  // Every call consumes at least one byte until the end, which the last call reaches.
  std::size_t calls = 0;
  while (!std::feof(stream) && !std::ferror(stream)) {
    if (++calls > size + 2) Fail("the reader does not get through the stream");
    std::memset(key, 'K', sizeof key);
    std::memset(value, 'V', sizeof value);
    std::memset(remainder, 'R', sizeof remainder);
    ReadInfoLine(stream, comment, separator, quote, key, value, remainder);
    CheckField(key, "key");
    CheckField(value, "value");
    CheckField(remainder, "remainder");
    if (std::strlen(key) + std::strlen(value) + std::strlen(remainder) > 254) Fail("fields longer than their line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  System = &fuzz_support::SharedEmulatedRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  ResetInstallerState();
  const bool textMode = data[0] & 1;
  const bool ownCharacters = data[0] & 2;
  const char comment = ownCharacters ? static_cast<char>(data[1]) : '#';
  const char separator = ownCharacters ? static_cast<char>(data[2]) : '=';
  const char quote = ownCharacters ? static_cast<char>(data[3]) : '"';
  std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  FILE* stream = nullptr;
  if (textMode) {
    System->WriteOnC("gwqos2.ini", bytes);
    FILE* whole = crt::fopen(LocalFile, "r");
    if (whole == nullptr) Fail("the fetched file does not open");
    if (ReadAll(whole) != TextModeView(bytes)) Fail("text mode does not read as CR LF to LF, up to Ctrl-Z");
    std::fclose(whole);
    stream = crt::fopen(LocalFile, "r");
  } else {
    if (bytes.empty()) return 0;  // fmemopen takes no empty buffer; the text mode covers it
    stream = fmemopen(bytes.data(), bytes.size(), "r");
  }
  if (stream == nullptr) Fail("the stream does not open");
  ReadEveryLine(stream, bytes.size(), comment, separator, quote);
  std::fclose(stream);
  return 0;
}
