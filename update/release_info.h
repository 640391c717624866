// The key=value reader for the vendor's release information file.
#pragma once

#include <cstddef>
#include <cstdio>

// Size of every buffer ReadInfoLine fills: at most 254 characters of a line plus terminator fit
// with room to spare, so a key, value or remainder always fits.
inline constexpr std::size_t InfoFieldSize = 256;
using InfoField = char[InfoFieldSize];

// Reads one line of at most 254 characters from stream (a longer line continues as the next
// line; the line is cut at its first CR or LF) and splits it:
// - a line starting with `comment` yields empty key, value and remainder;
// - the text before the first separator is the key, the text after the run of separators up to
//   the next separator is the value, the text after that second run is the remainder;
// - `quote` characters are removed and protect separators between them;
// - nothing is trimmed. A line without a separator is all key.
// At the end of the stream all three come back empty.
void ReadInfoLine(FILE* stream, char comment, char separator, char quote, InfoField& key, InfoField& value,
                  InfoField& remainder);
