// Fitting a page dialog to the side picture the package header announces.
#include <algorithm>

#include "core/ids.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/wizard.h"

namespace {

// Room around the picture and the heading, in pixels.
constexpr LONG FrameMarginX = 40;      // left margin, gap to the page and right margin together
constexpr LONG FrameMarginY = 55;      // room above the picture for the heading and below the buttons
constexpr LONG HeadingGapX = 25;       // the heading starts this far right of the picture's width
constexpr LONG HeadingGapY = 25;       // the heading's foot lies this far above the picture's height
constexpr LONG HeadingTopMargin = 10;  // between the heading and the title bar
constexpr LONG SeparatorInset = 10;

SWP PositionOf(HWND window) {
  SWP swp{};
  WinQueryWindowPos(window, &swp);
  return swp;
}

void Place(HWND window, LONG x, LONG y, LONG cx, LONG cy) {
  WinSetWindowPos(window, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
}

}  // namespace

ULONG PageAnchorId(int page) {
  static constexpr ULONG anchors[WizardPageCount] = {
      IDC_TEXT2, IDC_LICENCE_TEXT, IDC_TEXT3, IDC_TEXT3, IDC_TEXT3, IDC_TEXT1,
      IDC_TEXT2, IDC_DIRECTORIES,  IDC_TEXT3, IDC_TEXT3, IDC_TEXT3, IDC_TEXT1,
  };
  return page >= 0 && page < WizardPageCount ? anchors[page] : 0;
}

void FitPageLayout(HWND hwnd) {
  const LONG w = SelfinstallerHeader.SidePictureWidth;
  const LONG h = SelfinstallerHeader.SidePictureHeight;

  HWND heading = WinWindowFromID(hwnd, IDC_HEADING);
  HWND separator = WinWindowFromID(hwnd, IDC_SEPARATOR);
  const SWP oldHeading = PositionOf(heading);
  const LONG cyTitle = PositionOf(WinWindowFromID(hwnd, FID_TITLEBAR)).cy;
  const SWP line = PositionOf(separator);

  const LONG W = oldHeading.cx + w + FrameMarginX;
  const LONG H = h + cyTitle + line.y + FrameMarginY;
  const LONG T = h + line.y + HeadingGapY;

  const LONG screenX = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  const LONG screenY = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  WinSetWindowPos(hwnd, NULLHANDLE, (screenX - W) / 2, (screenY - H) / 2, W, H,
                  SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);

  Place(separator, SeparatorInset, line.y, W - 2 * SeparatorInset, line.cy);
  Place(heading, w + HeadingGapX, T, oldHeading.cx, H - cyTitle - T - HeadingTopMargin);
  const LONG D = oldHeading.x - (w + HeadingGapX);

  const ULONG anchorId = PageAnchorId(CurrentPage);
  const SWP anchor = PositionOf(WinWindowFromID(hwnd, anchorId));

  LONG top = oldHeading.y;
  for (ULONG id = IDC_LAYOUT_FIRST; id <= IDC_LAYOUT_LAST; ++id)
    if (HWND control = WinWindowFromID(hwnd, id)) top = std::max(top, PositionOf(control).y);
  const LONG shift = top == 0 ? 0 : T - top;

  for (ULONG id = IDC_LAYOUT_FIRST; id <= IDC_LAYOUT_LAST; ++id) {
    HWND control = WinWindowFromID(hwnd, id);
    if (!control) continue;
    const SWP at = PositionOf(control);
    if (id == anchorId) Place(control, at.x - D, at.y, at.cx, at.cy + shift);
    else if (at.y > anchor.y) Place(control, at.x - D, at.y + shift, at.cx, at.cy);
    else Place(control, at.x - D, at.y, at.cx, at.cy);
  }
}
