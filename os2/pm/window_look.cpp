/*
 * Answers what the drawing drivers ask about a window from its style bits, effective font and
 * control, and prepares text for showing. It keeps no state of its own between calls.
 */
#include "os2/pm/window_look.h"

#include <algorithm>
#include <cctype>

namespace os2::pm {

bool IsBold(const Window* w) {
  std::string font = EffectiveFont(w);
  std::transform(font.begin(), font.end(), font.begin(), [](unsigned char c) { return std::tolower(c); });
  return font.find("bold") != std::string::npos;
}

bool Enabled(const Window* w) { return !(w->style & WS_DISABLED); }

ControlLook LookOf(const Window* w) {
  ControlLook look;
  if (w->control) w->control->look(look);
  return look;
}

ButtonForm FormOfButton(const Window* w) {
  switch (w->style & BS_PRIMARYSTYLES) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return ButtonForm::Check;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return ButtonForm::Radio;
    default: return ButtonForm::Push;
  }
}

std::string ExpandTabs(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "    ";
    else out += c;
  }
  return out;
}

// Once a marker is found, later tildes stay in the text, as does one at the very end: "~Save~"
// gives the text "Save~" with underlined at 0.
Mnemonic TakeMnemonic(const std::string& s) {
  Mnemonic m;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && i + 1 < s.size() && m.underlined == std::string::npos) {
      m.underlined = m.text.size();
      continue;
    }
    m.text += s[i];
  }
  return m;
}

}  // namespace os2::pm
