// The characters HPFS refuses in a file name: control characters and " < > | : (separators are
// split off before a name is looked at; the wildcards * and ? are refused apart, since search
// patterns may hold them). Header-only, so that tools writing host files by OS/2 names (acepack)
// can refuse what the emulated system would, without the emulation itself.
#pragma once

namespace os2::emu {

constexpr bool ForbiddenInName(unsigned char c) {
  return c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == ':';
}

}  // namespace os2::emu
