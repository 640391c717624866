// The system's code page, 850 (multilingual Latin-1 with the box-drawing characters), for
// drivers that receive text from the host in UTF-8.
#pragma once

#include <string>
#include <cstdint>
#include <string_view>

namespace os2::pm {

// The text in code page 850. Characters the code page does not have, and bytes that are not
// valid UTF-8, are dropped; the ASCII range is kept as it is.
std::string Cp850FromUtf8(std::string_view utf8);

// The other way, for drivers that show the system's text on a UTF-8 host.
std::string Cp850ToUtf8(std::string_view text);
char32_t Cp850ToUnicode(uint8_t byte);
// The byte of code point `c` in code page 850, or 0 when the code page has none.
uint8_t Cp850Byte(char32_t c);

}  // namespace os2::pm
