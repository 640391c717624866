// The system's code page, 850 (multilingual Latin-1 with the box-drawing characters), for
// drivers that receive text from the host in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace os2::pm {

// The text in code page 850. Characters the code page does not have, and bytes that are not
// valid UTF-8, are dropped; the ASCII range is kept as it is.
std::string Cp850FromUtf8(std::string_view utf8);

}  // namespace os2::pm
