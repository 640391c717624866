/*
 * Converts text between UTF-8 and code page 850, with one table serving both directions. Encoding
 * to UTF-8 indexes the table by byte; the way back decodes one code point at a time and searches
 * the table for it. Bytes below 0x80 bypass the table, and nothing here keeps state between calls.
 */
#include "os2/pm/cp850.h"

#include <array>
#include <cstdint>

namespace os2::pm {

namespace {

// The Unicode code points of bytes 0x80-0xFF of code page 850 (IBM's table for the code page).
constexpr std::array<char32_t, 128> Upper850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes the UTF-8 sequence at `i` and moves past it; false for an invalid sequence (then
// past its first byte).
bool NextCodePoint(std::string_view s, size_t& i, char32_t& c) {
  // Reads without a bounds check, so the caller must ensure `i` is below the size.
  const auto lead = static_cast<uint8_t>(s[i++]);
  int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0) return false;
  // The shift leaves the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for one, two and
  // three following bytes.
  c = more == 0 ? lead : lead & (0x3F >> more);
  for (; more > 0; --more) {
    // The offending byte is not consumed, so the next call reads it as a lead: 0xC3 0x41 loses
    // 0xC3 but keeps the "A".
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return false;
    c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  return true;
}

}  // namespace

uint8_t Cp850Byte(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < Upper850.size(); ++i)
    if (Upper850[i] == c) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

char32_t Cp850ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : Upper850[byte - 0x80]; }

std::string Cp850ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char byte : text) {
    const char32_t u = Cp850ToUnicode(byte);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // Three bytes are enough, as the table's highest entry is 0x25A0. Byte 0xC4 gives 0x2500,
      // written as E2 94 80.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Cp850FromUtf8(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    // Even a failed decode advances `i`, so the loop ends.
    if (!NextCodePoint(utf8, i, c)) continue;
    if (c == 0) continue;
    // UTF-8 C3 A9 decodes to 0xE9, found at index 2, giving byte 0x82. A result of 0 means no
    // match and adds nothing.
    if (const uint8_t b = Cp850Byte(c)) out += static_cast<char>(b);
  }
  return out;
}

}  // namespace os2::pm
