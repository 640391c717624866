/*
 * Splits a line in one pass over a scratch copy, ending the key at the first separator and closing
 * up the text as quotes are deleted. The outputs are emptied before parsing, so an early return
 * leaves valid strings.
 */
#include "update/release_info.h"

#include <cstring>

namespace {

// fgets reads at most this many characters of a line (its size argument is one more).
constexpr int LineCharacters = 254;

void CopyField(InfoField& to, const char* from) {
  std::size_t length = std::strlen(from);
  if (length >= InfoFieldSize) length = InfoFieldSize - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

void ReadInfoLine(FILE* stream, char comment, char separator, char quote, InfoField& key, InfoField& value,
                  InfoField& remainder) {
  char line[InfoFieldSize] = {};
  if (std::fgets(line, LineCharacters + 1, stream) == nullptr) line[0] = '\0';
  line[std::strcspn(line, "\r\n")] = '\0';

  key[0] = value[0] = remainder[0] = '\0';

  char work[InfoFieldSize];
  std::memcpy(work, line, sizeof work);
  if (work[0] == comment) return;

  // With '=' and '"', the line version="1=2"=x gives key version, value 1=2 and remainder x: the
  // inner '=' is passed over while inQuotes is set.
  bool inQuotes = false;
  bool separatorSeen = false;
  std::size_t valueStart = 0;
  std::size_t i = 0;
  while (work[i] != '\0') {
    if (!inQuotes && work[i] == separator) {
      work[i] = '\0';
      std::size_t next = i + 1;
      while (work[next] == separator) ++next;
      if (separatorSeen) {
        CopyField(value, work + valueStart);
        CopyField(remainder, work + next);
        return;
      }
      CopyField(key, work);
      separatorSeen = true;
      valueStart = next;
      i = next;
    }
    // A zero quote means no quoting; without that test it would match the terminator.
    if (work[i] == quote && quote != '\0') {
      // Delete the quote; the character that moves into its place is examined again.
      std::memmove(work + i, work + i + 1, std::strlen(work + i + 1) + 1);
      inQuotes = !inQuotes;
      continue;
    }
    // After "key=", i already rests on the terminator and must not step past it.
    if (work[i] != '\0') ++i;
  }

  if (separatorSeen) CopyField(value, work + valueStart);
  else CopyField(key, work);
}
