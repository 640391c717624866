// The plain text replacement and the expansion of the installer variables.
#include "package/variables.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/drives.h"

namespace {

// Appends up to `count` bytes to the fixed output area, never past its last character; what
// does not fit is dropped (an expanded text holds at most ExpandedTextSize - 1 characters).
void Append(char* output, std::size_t& length, const char* bytes, std::size_t count) {
  std::size_t room = ExpandedTextSize - 1 - length;
  if (count > room) count = room;
  std::memcpy(output + length, bytes, count);
  length += count;
}

char* CopyOf(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

char* ReplaceText(const char* text, const char* name, const char* value) {
  char output[ExpandedTextSize];
  std::size_t length = 0;
  const std::size_t nameLength = std::strlen(name);
  const std::size_t valueLength = std::strlen(value);
  const char* at = text;
  // Occurrences are taken from the left, none overlapping; the text between two of them is
  // copied as one run (every destination name of an archive passes through here). Once the
  // area is full nothing more can be appended, so the walk may stop there.
  while (*at != '\0' && length < ExpandedTextSize - 1) {
    const char* next = nameLength != 0 ? std::strstr(at, name) : nullptr;
    if (next == nullptr) {
      Append(output, length, at, std::strlen(at));
      break;
    }
    Append(output, length, at, static_cast<std::size_t>(next - at));
    Append(output, length, value, valueLength);
    at = next + nameLength;
  }
  return CopyOf(output, length);
}

char* ExpandVariables(const char* text) {
  char* result = CopyOf(text, std::strlen(text));
  for (const InstallVariable& variable : InstallVariables) {
    if (result == nullptr) return nullptr;
    char* next = ReplaceText(result, variable.Name, variable.Value);
    std::free(result);
    result = next;
  }
  return result;
}

APIRET ChangeToBootRoot() {
  char path[PathValueSize] = {};
  char* root = ExpandVariables("%BOOTDRIVE%:\\");
  if (root != nullptr) std::strncpy(path, root, sizeof path - 1);
  std::free(root);
  std::size_t length = std::strlen(path);
  if (length > 3 && path[length - 1] == '\\') path[--length] = '\0';
  for (std::size_t i = 0; i < length; ++i) {
    path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
  }
  return ChangeDirectory(path);
}
