// WinMessageBox: a modal frame with the text, the buttons its style names (ids MBID_*) and the
// same modal loop as a dialog.
#include <algorithm>
#include <string>
#include <vector>

#include "os2/pm/font.h"
#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

// Builds a message box from ordinary windows and returns the id of the button that answers it. The
// style picks a row of buttons, and each button carries its answer as window id, so the WM_COMMAND
// it causes can dismiss the box with that id directly. Closing goes through the same table of
// buttons to find its answer. WinMessageBox creates the frame and its children, runs the modal
// loop, reports the result and destroys the box. Two further functions turn answer ids into names
// and back.
struct ButtonSpec {
  ULONG id;
  const char* text;
};

// Only the low four bits of the style count here. The order is the order on screen, left to right,
// and the index that the default-button flags select.
std::vector<ButtonSpec> ButtonsOf(ULONG style) {
  switch (style & 0x000F) {
    case MB_OKCANCEL: return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_RETRYCANCEL: return {{MBID_RETRY, "Retry"}, {MBID_CANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{MBID_ABORT, "Abort"}, {MBID_RETRY, "Retry"}, {MBID_IGNORE, "Ignore"}};
    case MB_YESNO: return {{MBID_YES, "Yes"}, {MBID_NO, "No"}};
    case MB_YESNOCANCEL: return {{MBID_YES, "Yes"}, {MBID_NO, "No"}, {MBID_CANCEL, "Cancel"}};
    case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
    case MB_ENTER: return {{MBID_ENTER, "Enter"}};
    case MB_ENTERCANCEL: return {{MBID_ENTER, "Enter"}, {MBID_CANCEL, "Cancel"}};
    default: return {{MBID_OK, "OK"}};
  }
}

// The box's layout, in pixels: the text as wide as its longest line up to MaxTextWidth, then
// wrapped at words; its height the lines'; the icon left of the text; the buttons centred in a
// row below. Sizes after the Warp 4 message boxes at the system font.
constexpr LONG Margin = 12;             // between the frame's inside and its contents
constexpr LONG MinTextWidth = 160;      // a short text still gets a box of some width
constexpr LONG MaxTextWidth = 420;      // the widest text line before the text wraps
constexpr LONG ButtonMinWidth = 72;     // a button, at least, and its text plus ButtonPadding
constexpr LONG ButtonPadding = 16;
constexpr LONG ButtonHeight = 24;
constexpr LONG ButtonGap = 8;
constexpr LONG TextToButtons = 14;      // from the text (or icon) to the buttons

struct Layout {
  LONG cx = 0, cy = 0;         // the frame
  LONG textX = 0, textY = 0, textCx = 0, textCy = 0;
  std::vector<LONG> buttonWidths;
  LONG buttonsX = 0, buttonsY = 0;
};

LONG LongestLine(const std::string& text) {
  LONG widest = 0;
  for (const std::string& line : font::BreakLines(text, 0, false, false))
    widest = std::max<LONG>(widest, font::TextWidth(line, false));
  return widest;
}

Layout LayOut(const std::string& text, const std::vector<ButtonSpec>& buttons, bool icon, LONG border,
              LONG titleHeight) {
  Layout l;
  l.textCx = std::clamp(LongestLine(text), MinTextWidth, MaxTextWidth);
  const auto lines = static_cast<LONG>(font::BreakLines(text, l.textCx, false, true).size());
  l.textCy = std::max<LONG>(1, lines) * font::LineHeight;
  LONG buttonsWidth = 0;
  for (const ButtonSpec& b : buttons) {
    l.buttonWidths.push_back(std::max(ButtonMinWidth, font::TextWidth(b.text, false) + ButtonPadding));
    buttonsWidth += l.buttonWidths.back();
  }
  buttonsWidth += ButtonGap * static_cast<LONG>(buttons.size() - 1);
  const LONG iconColumn = icon ? MessageBoxIconSize + Margin : 0;
  const LONG inside = std::max(iconColumn + l.textCx, buttonsWidth);
  l.cx = 2 * border + 2 * Margin + inside;
  const LONG contents = std::max(l.textCy, icon ? MessageBoxIconSize : 0);
  l.cy = 2 * border + titleHeight + Margin + contents + TextToButtons + ButtonHeight + Margin;
  l.textX = border + Margin + iconColumn + (inside - iconColumn - l.textCx) / 2;
  l.textY = border + Margin + ButtonHeight + TextToButtons + (contents - l.textCy);
  l.buttonsX = (l.cx - buttonsWidth) / 2;
  l.buttonsY = border + Margin;
  return l;
}

// Closing a box (Escape, the title-bar close) answers Cancel where there is one, OK for a box
// with only OK or Enter, and is ignored otherwise.
ULONG CloseAnswer(ULONG style) {
  // For example, MB_YESNO has two buttons and no Cancel, so the result is 0 and MessageBoxProc
  // leaves the box open.
  auto buttons = ButtonsOf(style);
  for (const ButtonSpec& b : buttons)
    if (b.id == MBID_CANCEL) return MBID_CANCEL;
  if (buttons.size() == 1) return buttons[0].id;
  return 0;
}

MRESULT MessageBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1)); return nullptr;
    case WM_CHAR: return DialogKeys(hwnd, mp1, mp2);
    case WM_CLOSE: {
      ULONG style;
      {
        auto lock = Lock();
        Window* w = FindWindow(hwnd);
        style = w ? w->msgboxStyle : 0;
      }
      if (ULONG answer = CloseAnswer(style)) WinDismissDlg(hwnd, answer);
      return nullptr;
    }
    default: return FrameProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

const char* AnswerName(ULONG id) {
  switch (id) {
    case MBID_OK: return "ok";
    case MBID_CANCEL: return "cancel";
    case MBID_ABORT: return "abort";
    case MBID_RETRY: return "retry";
    case MBID_IGNORE: return "ignore";
    case MBID_YES: return "yes";
    case MBID_NO: return "no";
    case MBID_HELP: return "help";
    case MBID_ENTER: return "enter";
    default: return "error";
  }
}

// Inverts AnswerName by trying each id from MBID_OK to MBID_ENTER; a name that none of them has
// gives 0.
ULONG AnswerId(const std::string& name) {
  for (ULONG id = MBID_OK; id <= MBID_ENTER; ++id)
    if (name == AnswerName(id)) return id;
  return 0;
}

}  // namespace os2::pm

using namespace os2::pm;

// A caption that is absent shows as "Error", as on OS/2.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  {
    auto lock = Lock();
    if (!CurrentThread()->queue) {
      SetError(PMERR_NO_MSG_QUEUE);
      return MBID_ERROR;
    }
  }
  const std::string text = pszText ? pszText : "";
  const auto buttons = ButtonsOf(flStyle);
  const Layout l = LayOut(text, buttons, (flStyle & 0x00F0) != MB_NOICON, WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME),
                          WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  HWND box = WinCreateWindow(hwndParent == NULLHANDLE ? HWND_DESKTOP : hwndParent, WC_FRAME,
                             pszCaption ? pszCaption : "Error", FS_DLGBORDER | WS_SAVEBITS, (ScreenWidth() - l.cx) / 2,
                             (ScreenHeight() - l.cy) / 2, l.cx, l.cy, hwndOwner, HWND_TOP, idWindow, &flags, nullptr);
  if (!box) return MBID_ERROR;
  {
    auto lock = Lock();
    Window* w = FindWindow(box);
    w->kind = WindowKind::MessageBox;
    w->frameFlags = flags;
    w->msgboxStyle = flStyle;
    w->proc = MessageBoxProc;
    w->modalSince = w->created;
  }
  WinCreateWindow(box, WC_TITLEBAR, pszCaption ? pszCaption : "Error", WS_VISIBLE, 0, 0, 0, 0, box, HWND_TOP,
                  FID_TITLEBAR, nullptr, nullptr);
  LayoutFrame(box);
  WinCreateWindow(box, WC_STATIC, text.c_str(), WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, l.textX,
                  l.textY, l.textCx, l.textCy, box, HWND_BOTTOM, MessageBoxTextId, nullptr, nullptr);
  LONG x = l.buttonsX;
  ULONG defaultIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
  HWND defaultButton = NULLHANDLE;
  for (size_t i = 0; i < buttons.size(); ++i) {
    ULONG style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == defaultIndex ? BS_DEFAULT : 0);
    HWND button = WinCreateWindow(box, WC_BUTTON, buttons[i].text, style, x, l.buttonsY, l.buttonWidths[i],
                                  ButtonHeight, box, HWND_BOTTOM, buttons[i].id, nullptr, nullptr);
    if (i == defaultIndex || !defaultButton) defaultButton = button;
    x += l.buttonWidths[i] + ButtonGap;
  }
  // The keyboard starts on the default button: Enter answers with it.
  if (defaultButton) WinSetFocus(HWND_DESKTOP, defaultButton);
  ULONG result = RunModalLoop(box);
  OnMessageBoxAnswered(box, result);
  WinDestroyWindow(box);
  return result;
}
