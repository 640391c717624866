// Inside the window system: what both drawing drivers (the pixel renderer and the character
// cells) read of a window the same way — its face, whether it takes input, its control's look,
// and the text it shows once tabs and the mnemonic marker are taken out. Lock held by the
// caller, as for every Window field.
#pragma once

#include <string>
#include <string_view>

#include "os2/pm/internal.h"

namespace os2::pm {

// True when the window's effective font is a bold face ("9.WarpSans Bold").
bool IsBold(const Window* w);
bool Enabled(const Window* w);
// What the window's control class shows beyond the common fields (empty for other windows).
ControlLook LookOf(const Window* w);
// How a window of the button class shows: a push button (every style that is not a check box's
// or a radio button's), or a check box or radio button with its mark beside the text.
enum class ButtonForm { Push, Check, Radio };
ButtonForm FormOfButton(const Window* w);
// A tab shows as four blanks.
std::string ExpandTabs(std::string_view s);

// A text with its mnemonic marker taken out: the first '~' that has a character after it
// marks that character (underlined where the driver can).
struct Mnemonic {
  std::string text;
  size_t underlined = std::string::npos;
};
Mnemonic TakeMnemonic(const std::string& s);

}  // namespace os2::pm
