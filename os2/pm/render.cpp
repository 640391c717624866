// The rendering driver: the window model drawn the way OS/2 Warp 4 shows it.
#include "os2/pm/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "os2/pm/bitmap_os2.h"
#include "os2/pm/canvas.h"
#include "os2/pm/font.h"
#include "os2/pm/internal.h"
#include "os2/pm/resources.h"
#include "os2/pm/window_look.h"

namespace os2::pm {

namespace {
constexpr long TitleBarButton = 18;  // the square system-menu, minimize and maximize buttons
constexpr long ScrollBarWidth = 16;
constexpr long ComboButtonWidth = 16;
constexpr long GroupTitleIndent = 6;  // a group box's title from its left and right edges

// A colour presentation parameter of the window or the nearest ancestor that has one.
uint32_t PresColour(const Window* w, ULONG id, uint32_t fallback) {
  // The walk starts at the window itself and ends when FindWindow finds no parent. A value shorter
  // than four bytes is passed over and the search goes on upwards. FindWindow reads the shared
  // window table, so the lock must be held.
  for (; w; w = FindWindow(w->parent)) {
    auto it = w->presParams.find(id);
    if (it != w->presParams.end() && it->second.size() >= 4) {
      uint32_t v;
      // Copied byte by byte since the stored data need not be aligned for a uint32_t; the mask
      // then keeps the 24 colour bits.
      std::memcpy(&v, it->second.data(), 4);
      return v & 0xFFFFFF;
    }
  }
  return fallback;
}

// ---- pictures -----------------------------------------------------------------------------

bool DecodeBitmapResource(ULONG id, os2::pm::bitmap::Image& image) {
  // An unknown id yields a null resource, and the && then skips the decoding; the result is false
  // as it is for data that does not decode.
  const os2::pm::resources::BinaryResource* r = os2::pm::resources::FindBitmap(NULLHANDLE, id);
  return r && os2::pm::bitmap::DecodeBitmap(static_cast<const uint8_t*>(r->data), r->size, image) ==
                  os2::pm::bitmap::DecodeStatus::Ok;
}

// A null handle is answered with false before any resource lookup.
bool DecodePointer(HPOINTER hptr, os2::pm::bitmap::Icon& icon) {
  const os2::pm::resources::BinaryResource* r = hptr ? os2::pm::resources::PointerResource(hptr) : nullptr;
  return r && os2::pm::bitmap::DecodeColourIcon(static_cast<const uint8_t*>(r->data), r->size, icon) ==
                  os2::pm::bitmap::DecodeStatus::Ok;
}

// Draws the icon with its lower-left corner at (x, y), scaled to size x size (0: as stored).
bool DrawIcon(Canvas& c, HPOINTER hptr, long x, long y, long size) {
  // A false result means nothing was drawn, which lets DrawTitleBar paint a substitute; the record
  // painters ignore it and leave the space blank.
  os2::pm::bitmap::Icon icon;
  if (!DecodePointer(hptr, icon)) return false;
  const long cx = size ? size : icon.colour.width, cy = size ? size : icon.colour.height;
  c.picture(x, y, icon.colour, icon.opaque, cx, cy);
  return true;
}

// ---- text -----------------------------------------------------------------------------------

// Text with '~' marking its mnemonic: the tilde is not shown, the letter after it underlined.
// One line whose top edge is `top` (its rows lie below it), the mnemonic letter underlined.
void DrawLine(Canvas& c, long x, long top, const Mnemonic& m, uint32_t rgb, bool bold) {
  const long baseline = top - font::Ascent;
  c.text(x, baseline, m.text, rgb, bold);
  if (m.underlined >= m.text.size()) return;
  const long from = x + font::TextWidth(std::string_view(m.text).substr(0, m.underlined), bold);
  const long width = font::Advance(static_cast<unsigned char>(m.text[m.underlined]), bold) - 1;
  c.hline(from, from + width, baseline - 2, rgb);
}

long LineX(const Box& box, long width, ULONG dt) {
  if (dt & DT_CENTER) return box.x0 + (box.width() - width) / 2;
  if (dt & DT_RIGHT) return box.x1 - width;
  return box.x0;
}

// Where a text goes in its box and how much of it shows. The renderer draws from it and the
// transcript's "clipped" mark is read from it, so the picture and the mark always agree.
struct TextLayout {
  std::vector<Mnemonic> lines;  // the lines drawn, the first at `top`, each LineHeight lower
  long top = 0;
  bool clipped = false;  // a line is cut at a side or the bottom, or lines are left out
};

// The block of lines placed in the box by DT_ flags (DT_TOP, DT_VCENTER, DT_BOTTOM; DT_LEFT,
// DT_CENTER, DT_RIGHT), broken at words with DT_WORDBREAK. Lines are drawn while they fit
// the box whole; the first one is drawn (clipped) even when it does not.
TextLayout LayOutText(const Box& box, const std::string& text, ULONG dt, bool bold, bool mnemonic) {
  const Mnemonic whole = mnemonic ? TakeMnemonic(ExpandTabs(text)) : Mnemonic{ExpandTabs(text)};
  const std::vector<std::string> lines = font::BreakLines(whole.text, box.width(), bold, dt & DT_WORDBREAK);
  TextLayout layout;
  const long block = static_cast<long>(lines.size()) * font::LineHeight;
  // A block taller than the box starts at its top whatever the flags, but for a single line
  // centred in a box lower than a line (an entry field): that line loses as much at its top, where
  // only accents reach, as at its descenders.
  layout.top = box.y1;
  if ((block < box.height() || lines.size() == 1) && (dt & DT_VCENTER))
    layout.top = box.y1 - (box.height() - block) / 2;
  else if (block < box.height() && (dt & DT_BOTTOM)) layout.top = box.y0 + block;
  size_t at = 0;  // where the line starts in the whole text, to place the underline
  for (size_t i = 0; i < lines.size(); ++i) {
    const long lineTop = layout.top - static_cast<long>(i) * font::LineHeight;
    const bool fitsWhole = lineTop <= box.y1 && lineTop - font::LineHeight >= box.y0;
    if (i > 0 && !fitsWhole) {
      layout.clipped = true;
      break;
    }
    if (!fitsWhole || font::TextWidth(lines[i], bold) > box.width()) layout.clipped = true;
    Mnemonic line{lines[i]};
    const size_t start = whole.text.find(lines[i], at);
    if (start != std::string::npos) {
      if (whole.underlined >= start && whole.underlined < start + lines[i].size())
        line.underlined = whole.underlined - start;
      at = start + lines[i].size();
    }
    layout.lines.push_back(std::move(line));
  }
  return layout;
}

void DrawTextBox(Canvas& c, const Box& box, const std::string& text, ULONG dt, uint32_t rgb, bool bold,
                 bool mnemonic = false) {
  Canvas::ClipGuard clip(c, box);
  const TextLayout layout = LayOutText(box, text, dt, bold, mnemonic);
  long top = layout.top;
  for (const Mnemonic& m : layout.lines) {
    DrawLine(c, LineX(box, font::TextWidth(m.text, bold), dt), top, m, rgb, bold);
    top -= font::LineHeight;
  }
}

// The box a control's text is laid out in and how. Push buttons, radio buttons, check boxes,
// static texts and group box titles lay their text out this way; entry fields, lists and MLEs
// scroll theirs and have no place (`laidOut` false).
struct TextPlace {
  Box box;
  ULONG dt = 0;
  bool mnemonic = false;
  bool laidOut = false;
};

// The part of a window that its frame controls leave to its other children (its own
// coordinates): inside the border, below a visible title bar.
Box ClientArea(const Window* frame) {
  const long bx = FrameBorderX(frame), by = FrameBorderY(frame);
  Box area{bx, by, frame->cx - bx, frame->cy - by};
  for (HWND h : frame->children) {
    const Window* c = FindWindow(h);
    if (c && c->id == FID_TITLEBAR && !c->destroying && (c->style & WS_VISIBLE)) area.y1 = std::min<long>(area.y1, c->y);
  }
  return area;
}

// A text is laid out in the part of its box that the parent shows: a template that puts a
// text's top under the title bar (the question dialog's) still shows the text's first line.
TextPlace InClientArea(const Window* w, const Box& box, TextPlace place) {
  const Window* parent = FindWindow(w->parent);
  if (!parent) return place;
  const Box area = ClientArea(parent);
  const long originX = box.x0 - w->x, originY = box.y0 - w->y;  // the parent's corner, where `box` is
  place.box = place.box.intersect({originX + area.x0, originY + area.y0, originX + area.x1, originY + area.y1});
  return place;
}

TextPlace TextPlaceOf(const Window* w, const Box& box) {
  TextPlace place;
  if (IsClass(w, WC_BUTTON)) {
    place.laidOut = place.mnemonic = true;
    if (FormOfButton(w) == ButtonForm::Push) {
      place.box = ((w->style & BS_DEFAULT) ? box.inset(1) : box).inset(2);
      place.dt = DT_CENTER | DT_VCENTER;
    } else {
      place.box = {box.x0 + CheckMarkSize + 4, box.y0, box.x1, box.y1};
      place.dt = DT_LEFT | DT_VCENTER;
    }
    return place;
  }
  if (IsClass(w, WC_STATIC) && (w->style & 0x000F) == SS_TEXT) {
    place.laidOut = true;
    place.box = box;
    place.dt = w->style & 0xFF00;
    place.mnemonic = (w->style & DT_MNEMONIC) != 0;
  } else if (IsClass(w, WC_STATIC) && (w->style & 0x000F) == SS_GROUPBOX) {
    place.laidOut = place.mnemonic = true;
    place.box = {box.x0 + GroupTitleIndent, box.y1 - font::LineHeight, box.x1 - GroupTitleIndent, box.y1};
    place.dt = DT_LEFT | DT_TOP;
  }
  return place.laidOut ? InClientArea(w, box, place) : place;
}

// ---- small parts ----------------------------------------------------------------------------

void Raised(Canvas& c, const Box& b) {
  c.bevel(b, colour::Light, colour::Dark, 1);
  c.bevel(b.inset(1), colour::Face, colour::Shadow, 1);
}

void Sunken(Canvas& c, const Box& b) {
  c.bevel(b, colour::Shadow, colour::Light, 1);
  c.bevel(b.inset(1), colour::Dark, colour::Face, 1);
}

// A small triangle pointing down (or up), centred in the box.
void Arrow(Canvas& c, const Box& b, bool down, uint32_t rgb) {
  const long cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  // Four rows that span 7, 5, 3 and 1 pixels. Pointing down, the widest is at cy + 2 and the tip
  // at cy - 1; pointing up, the rows are mirrored about cy.
  for (long i = 0; i < 4; ++i) {
    const long y = down ? cy + 2 - i : cy - 2 + i;
    c.hline(cx - 3 + i, cx + 4 - i, y, rgb);
  }
}

void ButtonBox(Canvas& c, const Box& b) {
  c.fill(b, colour::Face);
  Raised(c, b);
}

// The keyboard focus: a dotted rectangle, every other pixel, as the system marks it.
void FocusFrame(Canvas& c, const Box& b) {
  if (b.empty()) return;
  for (long x = b.x0; x < b.x1; x += 2) {
    c.plot(x, b.y0, colour::Black);
    c.plot(x, b.y1 - 1, colour::Black);
  }
  for (long y = b.y0; y < b.y1; y += 2) {
    c.plot(b.x0, y, colour::Black);
    c.plot(b.x1 - 1, y, colour::Black);
  }
}

bool HasFocus(const Window* w) { return FocusWindowLocked() == w->hwnd; }

// The box round one line of text placed in `room` (centred vertically), where the focus is
// drawn on buttons: two pixels off the text at each side, one above and below.
Box AroundText(const Box& room, const std::string& text, ULONG dt, bool bold) {
  const long width = font::TextWidth(text, bold);
  const long x = LineX(room, width, dt);
  const long y = room.y0 + (room.height() - font::LineHeight) / 2;
  return {x - 2, y - 1, x + width + 2, y + font::LineHeight + 1};
}

// ---- frames -------------------------------------------------------------------------------

void DrawBorder(Canvas& c, const Window* w, const Box& box) {
  // No border draws nothing, and a width of 1 is a plain black line. Wider borders are nested
  // rings: with a width of 4, rings 0 and 1 form the outer edge, ring 2 is plain face colour and
  // ring 3 is the inner edge.
  const long bx = FrameBorderX(w), by = FrameBorderY(w);
  if (bx == 0 && by == 0) return;
  if (bx == 1) {
    c.frame(box, colour::Black);
    return;
  }
  c.bevel(box, colour::Face, colour::Black, 1);
  c.bevel(box.inset(1), colour::Light, colour::Shadow, 1);
  for (long i = 2; i < std::min(bx, by) - 1; ++i) c.bevel(box.inset(i), colour::Face, colour::Face, 1);
  c.bevel(box.inset(std::min(bx, by) - 1), colour::Shadow, colour::Light, 1);
}

// The icon of a message box's style, drawn as the sign in a disc: a square of
// MessageBoxIconSize, centred in the room left of the text, level with the text's top.
void DrawMessageBoxIcon(Canvas& c, const Window* box, const Box& frame) {
  ULONG icon = box->msgboxStyle & 0x00F0;
  if (icon == MB_NOICON) return;
  const Window* text = nullptr;
  for (HWND h : box->children) {
    const Window* child = FindWindow(h);
    if (child && child->id == MessageBoxTextId) text = child;
  }
  if (!text) return;
  struct Sign {
    const char* text;
    uint32_t disc;
  };
  const Sign sign = icon == MB_ICONQUESTION      ? Sign{"?", 0x0040C0}
                    : icon == MB_ICONEXCLAMATION ? Sign{"!", 0xE0B000}
                    : icon == MB_ICONHAND        ? Sign{"X", 0xC00000}
                                                 : Sign{"i", 0x0040C0};
  const long inner = FrameBorderX(box);
  const long r = MessageBoxIconSize / 2 - 2;
  const long cx = frame.x0 + (inner + text->x) / 2, cy = frame.y0 + text->y + text->cy - MessageBoxIconSize / 2;
  for (long y = -r; y < r; ++y)
    for (long x = -r; x < r; ++x)
      if ((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5) <= r * r) c.plot(cx + x, cy + y, sign.disc);
  const font::Glyph& g = font::GlyphFor(static_cast<unsigned char>(sign.text[0]), true);
  c.text(cx - g.left - g.width / 2, cy - g.top / 2, sign.text, colour::Light, true);
}

void DrawFrame(Canvas& c, const Window* w, const Box& box) {
  // The fill covers the whole frame, so it has to come before the border and the icon; the
  // children are painted later by DrawTree.
  c.fill(box, PresColour(w, PP_BACKGROUNDCOLOR, colour::Face));
  DrawBorder(c, w, box);
  if (w->kind == WindowKind::MessageBox) DrawMessageBoxIcon(c, w, box);
}

// A frame without an icon of its own shows a small window in its system-menu button: an
// outline with a title band, the picture the system menu stands for.
void DrawSystemMenuGlyph(Canvas& c, const Box& button) {
  const Box window{button.x0 + 4, button.y0 + 4, button.x1 - 4, button.y1 - 5};
  c.fill(window, colour::Field);
  c.fill({window.x0, window.y1 - 3, window.x1, window.y1}, colour::ActiveTitle);
  c.frame(window, colour::Black);
}

void DrawTitleBar(Canvas& c, const Window* w, const Box& box, bool active) {
  const Window* frame = FindWindow(w->parent);
  const ULONG flags = frame ? frame->frameFlags : 0;
  c.fill(box, active ? colour::ActiveTitle : colour::InactiveTitle);
  Box textBox = box;
  if (flags & FCF_SYSMENU) {
    Box button{box.x0, box.y0, box.x0 + TitleBarButton, box.y1};
    ButtonBox(c, button);
    if (!frame || !DrawIcon(c, frame->icon, button.x0 + 1, button.y0 + 1, TitleBarButton - 2))
      DrawSystemMenuGlyph(c, button);
    textBox.x0 = button.x1;
  }
  long right = box.x1;
  if (flags & FCF_MAXBUTTON) {
    // A maximized window shows the restore button (two windows) in the maximize button's place.
    Box button{right - TitleBarButton, box.y0, right, box.y1};
    ButtonBox(c, button);
    if (frame && (frame->style & WS_MAXIMIZED)) {
      c.frame({button.x0 + 7, button.y0 + 7, button.x1 - 4, button.y1 - 4}, colour::Black);
      c.fill({button.x0 + 4, button.y0 + 4, button.x1 - 7, button.y1 - 7}, colour::Face);
      c.frame({button.x0 + 4, button.y0 + 4, button.x1 - 7, button.y1 - 7}, colour::Black);
    } else {
      c.frame(button.inset(4), colour::Black);
      c.hline(button.x0 + 4, button.x1 - 4, button.y1 - 6, colour::Black);
    }
    right = button.x0;
  }
  if (flags & FCF_MINBUTTON) {
    Box button{right - TitleBarButton, box.y0, right, box.y1};
    ButtonBox(c, button);
    c.fill({button.x0 + 7, button.y0 + 7, button.x1 - 7, button.y0 + 11}, colour::Black);
    right = button.x0;
  }
  textBox.x1 = right;
  DrawTextBox(c, textBox, w->text, DT_CENTER | DT_VCENTER, active ? colour::ActiveTitleText : colour::InactiveTitleText,
              false);
}

// ---- buttons --------------------------------------------------------------------------------

void DrawPushButton(Canvas& c, const Window* w, const Box& box) {
  const ControlLook look = LookOf(w);
  Box b = box;
  c.fill(b, colour::Face);
  if (w->style & BS_DEFAULT) {
    c.frame(b, colour::Black);
    b = b.inset(1);
  }
  if (!(w->style & BS_NOBORDER)) {
    if (look.hilite) {
      c.bevel(b, colour::Dark, colour::Light, 1);
      c.bevel(b.inset(1), colour::Shadow, colour::Face, 1);
    } else {
      Raised(c, b);
    }
  }
  TextPlace place = TextPlaceOf(w, box);
  if (look.hilite) {  // pressed: the text moves a pixel right and down
    place.box.x0 += 1;
    place.box.x1 += 1;
    place.box.y0 -= 1;
    place.box.y1 -= 1;
  }
  DrawTextBox(c, place.box, w->text, place.dt, Enabled(w) ? colour::Text : colour::Shadow, IsBold(w), place.mnemonic);
  if (HasFocus(w))
    FocusFrame(c, AroundText(place.box, TakeMnemonic(w->text).text, place.dt, IsBold(w)).intersect(b.inset(2)));
}

// The radio button's circle: a sunken ring round a white disc, the dot when checked.
void DrawRadioMark(Canvas& c, long x0, long y0, bool checked) {
  // Each pixel is classed by the distance of its centre from the middle of the mark: one outer
  // ring, one inner ring, then the disc, whose pixels within 2.6 are black when checked.
  const double centre = CheckMarkSize / 2.0;
  for (long y = 0; y < CheckMarkSize; ++y) {
    for (long x = 0; x < CheckMarkSize; ++x) {
      const double dx = x + 0.5 - centre, dy = centre - (y + 0.5);  // dy up
      const double r = std::sqrt(dx * dx + dy * dy);
      const bool upperLeft = dx - dy < 0;
      uint32_t rgb;
      // Corner pixels outside the circle are left alone, so the parent's background shows there.
      if (r > centre) continue;
      if (r > centre - 1) rgb = upperLeft ? colour::Shadow : colour::Light;
      else if (r > centre - 2) rgb = upperLeft ? colour::Dark : colour::Face;
      else rgb = (checked && r <= 2.6) ? colour::Black : colour::Field;
      c.plot(x0 + x, y0 + y, rgb);
    }
  }
}

// The check box's square; 1 draws the tick, 2 (a three-state box's third state) a grey one.
void DrawCheckMark(Canvas& c, long x0, long y0, ULONG state) {
  const Box b{x0, y0, x0 + CheckMarkSize, y0 + CheckMarkSize};
  c.fill(b, colour::Field);
  Sunken(c, b);
  if (!state) return;
  static const char* const tick[] = {
      ".......#", "......##", "#....##.", "##..##..", ".####...", "..##....",
  };
  const uint32_t rgb = state == 2 ? colour::Shadow : colour::Black;
  // Row 0 of the pattern is its top. It lands at y0 + CheckMarkSize - 3, the highest row inside
  // the two-pixel edge, and later rows go down from it.
  for (long row = 0; row < 6; ++row)
    for (long col = 0; col < 8; ++col)
      if (tick[row][col] == '#') c.plot(x0 + 2 + col, y0 + CheckMarkSize - 3 - row, rgb);
}

void DrawToggle(Canvas& c, const Window* w, const Box& box, bool radio) {
  const ULONG checked = w->control ? w->control->checked() : 0;
  const long markY = box.y0 + (box.height() - CheckMarkSize) / 2;
  if (radio) DrawRadioMark(c, box.x0, markY, checked != 0);
  else DrawCheckMark(c, box.x0, markY, checked);
  const TextPlace place = TextPlaceOf(w, box);
  DrawTextBox(c, place.box, w->text, place.dt, Enabled(w) ? colour::Text : colour::Shadow, IsBold(w), place.mnemonic);
  if (HasFocus(w)) FocusFrame(c, AroundText(place.box, TakeMnemonic(w->text).text, place.dt, IsBold(w)).intersect(box));
}

void DrawButton(Canvas& c, const Window* w, const Box& box) {
  const ButtonForm form = FormOfButton(w);
  if (form == ButtonForm::Push) DrawPushButton(c, w, box);
  else DrawToggle(c, w, box, form == ButtonForm::Radio);
}

// ---- statics --------------------------------------------------------------------------------

void DrawGroupBox(Canvas& c, const Window* w, const Box& box, uint32_t background) {
  const bool bold = IsBold(w);
  const long top = box.y1 - font::LineHeight / 2;
  if (top - box.y0 >= 3) {
    c.frame({box.x0, box.y0 + 1, box.x1 - 1, top}, colour::Shadow);
    c.frame({box.x0 + 1, box.y0, box.x1, top - 1}, colour::Light);
  } else {
    c.hline(box.x0, box.x1, top, colour::Shadow);
    c.hline(box.x0, box.x1, top - 1, colour::Light);
  }
  if (w->text.empty()) return;
  const TextPlace place = TextPlaceOf(w, box);
  const long width = std::min<long>(font::TextWidth(TakeMnemonic(w->text).text, bold), place.box.width());
  c.fill({place.box.x0 - 2, place.box.y0, place.box.x0 + width + 2, place.box.y1}, background);
  DrawTextBox(c, place.box, w->text, place.dt, Enabled(w) ? colour::Text : colour::Shadow, bold, place.mnemonic);
}

void DrawStatic(Canvas& c, const Window* w, const Box& box) {
  const uint32_t background = PresColour(w, PP_BACKGROUNDCOLOR, colour::Face);
  const uint32_t foreground = PresColour(w, PP_FOREGROUNDCOLOR, colour::Text);
  switch (w->style & 0x000F) {
    case SS_TEXT: {
      const TextPlace place = TextPlaceOf(w, box);
      DrawTextBox(c, place.box, w->text, place.dt, Enabled(w) ? foreground : colour::Shadow, IsBold(w),
                  place.mnemonic);
      return;
    }
    case SS_GROUPBOX: DrawGroupBox(c, w, box, background); return;
    case SS_BITMAP: {
      os2::pm::bitmap::Image image;
      const ControlLook look = LookOf(w);
      if (look.resourceId && DecodeBitmapResource(look.resourceId, image))
        c.picture(box.x0, box.y1 - static_cast<long>(image.height), image, {}, image.width, image.height);
      return;
    }
    case SS_ICON:
    case SS_SYSICON: {
      const ControlLook look = LookOf(w);
      os2::pm::bitmap::Icon icon;
      if (DecodePointer(look.pointer, icon))
        c.picture(box.x0 + (box.width() - static_cast<long>(icon.colour.width)) / 2,
                  box.y0 + (box.height() - static_cast<long>(icon.colour.height)) / 2, icon.colour, icon.opaque,
                  icon.colour.width, icon.colour.height);
      return;
    }
    case SS_FGNDRECT: c.fill(box, foreground); return;
    case SS_HALFTONERECT: c.fill(box, colour::Shadow); return;
    case SS_BKGNDRECT: c.fill(box, background); return;
    case SS_FGNDFRAME: c.frame(box, foreground); return;
    case SS_HALFTONEFRAME: c.frame(box, colour::Shadow); return;
    case SS_BKGNDFRAME: c.frame(box, background); return;
    default: return;
  }
}

// ---- fields and lists ---------------------------------------------------------------------

// A white field with a sunken edge; returns the room inside the edge.
Box Field(Canvas& c, const Box& box, uint32_t background) {
  c.fill(box, background);
  Sunken(c, box);
  return box.inset(2);
}

// The room an entry field's text is drawn in, in the field's own coordinates.
Box EntryTextBox(const Window& w) { return Box{3, 2, w.cx - 3, w.cy - 2}; }

ULONG EntryAlignment(const Window& w) {
  return DT_VCENTER | ((w.style & ES_CENTER) ? DT_CENTER : (w.style & ES_RIGHT) ? DT_RIGHT : DT_LEFT);
}

bool EntryScrolls(const Window& w) { return (w.style & ES_AUTOSCROLL) && !(w.style & (ES_CENTER | ES_RIGHT)); }

// The first character shown, as the field keeps it.
size_t EntryFirst(const Window& w) {
  if (!EntryScrolls(w)) return 0;
  return static_cast<size_t>(std::clamp<LONG>(LookOf(&w).firstShown, 0, static_cast<LONG>(w.text.size())));
}

// What the field shows: its text (starred when unreadable) from the first character shown.
std::string EntryShownText(const Window& w) {
  const std::string all = (w.style & ES_UNREADABLE) ? std::string(w.text.size(), '*') : w.text;
  return all.substr(EntryFirst(w));
}

// Where the text's first character starts, in the field's own coordinates.
long EntryTextX(const Window& w) {
  const Box room = EntryTextBox(w);
  return LineX(room, font::TextWidth(EntryShownText(w), IsBold(&w)), EntryAlignment(w));
}

void DrawEntryField(Canvas& c, const Window* w, const Box& box) {
  const bool readOnly = w->style & ES_READONLY;
  Field(c, box, PresColour(w, PP_BACKGROUNDCOLOR, readOnly ? colour::Face : colour::Field));
  const Box room = EntryTextBox(*w);
  const Box inside{box.x0 + room.x0, box.y0 + room.y0, box.x0 + room.x1, box.y0 + room.y1};
  const std::string text = EntryShownText(*w);
  const ULONG dt = EntryAlignment(*w);
  const bool bold = IsBold(w);
  DrawTextBox(c, inside, text, dt, Enabled(w) ? colour::Text : colour::Shadow, bold);
  if (!HasFocus(w)) return;
  const ControlLook look = LookOf(w);
  const long x0 = box.x0 + EntryTextX(*w);
  const LONG first = static_cast<LONG>(EntryFirst(*w));
  auto xAt = [&](LONG at) {
    const size_t shown = static_cast<size_t>(std::clamp<LONG>(at - first, 0, static_cast<LONG>(text.size())));
    return x0 + font::TextWidth(std::string_view(text).substr(0, shown), bold);
  };
  const long textTop = inside.y1 - (inside.height() - font::LineHeight) / 2;
  if (look.anchor != look.caret) {
    // The selection: the field's text again, in the selection's colours, clipped to it.
    const Box selection{xAt(std::min(look.anchor, look.caret)), textTop - font::LineHeight,
                        xAt(std::max(look.anchor, look.caret)), textTop};
    Canvas::ClipGuard clip(c, selection.intersect(inside));
    c.fill(selection, colour::Selection);
    DrawTextBox(c, inside, text, dt, colour::SelectionText, bold);
  }
  // The caret: a bar one pixel wide the height of a line.
  Canvas::ClipGuard clip(c, inside.inset(-1));
  c.vline(xAt(look.caret), textTop - font::LineHeight, textTop, colour::Text);
}

// Items from the top of the box, the selected one highlighted.
void DrawItems(Canvas& c, const Box& inside, const std::vector<std::string>& items, LONG selected, bool bold) {
  Canvas::ClipGuard clip(c, inside);
  long top = inside.y1;
  for (size_t i = 0; i < items.size() && top > inside.y0; ++i) {
    const bool chosen = static_cast<LONG>(i) == selected;
    if (chosen) c.fill({inside.x0, top - font::LineHeight - 1, inside.x1, top}, colour::Selection);
    c.text(inside.x0 + 2, top - font::Ascent, items[i], chosen ? colour::SelectionText : colour::Text, bold);
    top -= font::LineHeight + 1;
  }
}

// The list of a combo box below its field (a simple one's, or a dropped one's).
Box ComboListBox(const Box& box) { return {box.x0, box.y0, box.x1, box.y1 - ComboFieldHeight() - 1}; }

void DrawList(Canvas& c, const Window* w, const Box& box) {
  const ControlLook look = LookOf(w);
  if (!IsClass(w, WC_COMBOBOX)) {
    DrawItems(c, Field(c, box, colour::Field), look.items, look.selected, IsBold(w));
    if (HasFocus(w)) FocusFrame(c, box.inset(2));
    return;
  }
  // A combo box: the field with its drop-down button along the top; a simple one (or one
  // whose list the person dropped) shows its list below.
  const Box top{box.x0, box.y1 - ComboFieldHeight(), box.x1, box.y1};
  const bool simple = (w->style & 0x0007) == CBS_SIMPLE;
  const Box button{top.x1 - 2 - ComboButtonWidth, top.y0 + 2, top.x1 - 2, top.y1 - 2};
  Box inside = Field(c, top, colour::Field);
  if (!simple) {
    ButtonBox(c, button);
    Arrow(c, button, true, Enabled(w) ? colour::Black : colour::Shadow);
    inside.x1 = button.x0;
  }
  inside.x0 += 1;
  DrawTextBox(c, inside, w->text, DT_LEFT | DT_VCENTER, Enabled(w) ? colour::Text : colour::Shadow, IsBold(w));
  if (HasFocus(w)) FocusFrame(c, inside);
  if (simple || look.dropped)
    DrawItems(c, Field(c, ComboListBox(box), colour::Field), look.items, look.selected, IsBold(w));
}

// A scroll bar: arrows at both ends, the thumb sized to the part shown and placed where that
// part starts (`at`, 0 to 1 of the whole).
void DrawScrollBar(Canvas& c, const Box& bar, bool vertical, double shown, double at = 0) {
  c.fill(bar, 0xE0E0E0);
  shown = std::clamp(shown, 0.05, 1.0);
  if (vertical) {
    const Box up{bar.x0, bar.y1 - ScrollBarWidth, bar.x1, bar.y1};
    const Box down{bar.x0, bar.y0, bar.x1, bar.y0 + ScrollBarWidth};
    ButtonBox(c, up);
    Arrow(c, up, false, colour::Black);
    ButtonBox(c, down);
    Arrow(c, down, true, colour::Black);
    const long track = up.y0 - down.y1;
    const long length = std::max<long>(8, static_cast<long>(track * shown));
    const long from = up.y0 - std::clamp<long>(static_cast<long>(track * at), 0, std::max<long>(0, track - length));
    ButtonBox(c, {bar.x0, from - length, bar.x1, from});
  } else {
    const long track = bar.width() - 2 * ScrollBarWidth;
    ButtonBox(c, {bar.x0, bar.y0, bar.x0 + ScrollBarWidth, bar.y1});
    ButtonBox(c, {bar.x1 - ScrollBarWidth, bar.y0, bar.x1, bar.y1});
    const long length = std::max<long>(8, static_cast<long>(track * shown));
    ButtonBox(c, {bar.x0 + ScrollBarWidth, bar.y0, bar.x0 + ScrollBarWidth + length, bar.y1});
  }
}

// Where an MLE puts its parts, in its own coordinates.
struct MleBoxes {
  Box text, vbar, hbar;  // a bar is empty when the style asks for none
};

MleBoxes MleBoxesOf(const Window& w) {
  const Box box{0, 0, w.cx, w.cy};
  const Box inside = (w.style & MLS_BORDER) ? box.inset(2) : box;
  const bool vscroll = w.style & MLS_VSCROLL, hscroll = w.style & MLS_HSCROLL;
  Box text = inside;
  if (vscroll) text.x1 -= ScrollBarWidth;
  if (hscroll) text.y0 += ScrollBarWidth;
  text = {text.x0 + 2, text.y0, text.x1 - 2, text.y1 - 1};
  MleBoxes b{text, {}, {}};
  if (vscroll) b.vbar = {text.x1 + 2, hscroll ? inside.y0 + ScrollBarWidth : inside.y0, inside.x1, inside.y1};
  if (hscroll)
    b.hbar = {inside.x0, inside.y0, vscroll ? inside.x1 - ScrollBarWidth : inside.x1, inside.y0 + ScrollBarWidth};
  return b;
}

std::vector<std::string> MleLines(const Window& w, const Box& text) {
  return font::BreakLines(ExpandTabs(w.text), text.width(), IsBold(&w), w.style & MLS_WORDWRAP);
}

Box Moved(const Box& b, const Box& by) { return {b.x0 + by.x0, b.y0 + by.y0, b.x1 + by.x0, b.y1 + by.y0}; }

void DrawMle(Canvas& c, const Window* w, const Box& box) {
  c.fill(box, PresColour(w, PP_BACKGROUNDCOLOR, colour::Field));
  if (w->style & MLS_BORDER) Sunken(c, box);
  const MleBoxes parts = MleBoxesOf(*w);
  const Box text = Moved(parts.text, box);
  const bool bold = IsBold(w);
  std::vector<std::string> lines = MleLines(*w, parts.text);
  const long fits = std::max<long>(1, text.height() / font::LineHeight);
  const long first = std::clamp<long>(LookOf(w).firstLine, 0, std::max<long>(0, static_cast<long>(lines.size()) - 1));
  if (!parts.vbar.empty())
    DrawScrollBar(c, Moved(parts.vbar, box), true,
                  lines.empty() ? 1.0 : static_cast<double>(fits) / static_cast<double>(lines.size()),
                  lines.empty() ? 0.0 : static_cast<double>(first) / static_cast<double>(lines.size()));
  if (!parts.hbar.empty()) DrawScrollBar(c, Moved(parts.hbar, box), false, 1.0);
  if (HasFocus(w)) FocusFrame(c, text.inset(-1));
  Canvas::ClipGuard clip(c, text);
  long top = text.y1;
  const uint32_t rgb = Enabled(w) ? PresColour(w, PP_FOREGROUNDCOLOR, colour::Text) : colour::Shadow;
  for (size_t i = static_cast<size_t>(first); i < lines.size(); ++i) {
    if (top <= text.y0) break;
    c.text(text.x0, top - font::Ascent, lines[i], rgb, bold);
    top -= font::LineHeight;
  }
}

// ---- slider -----------------------------------------------------------------------------------

// Where a slider's shaft lies along its width, in its own coordinates.
struct SliderShaft {
  long start = 0, length = 0;
};

SliderShaft ShaftOf(const Window& w, const ControlLook& look) {
  const long length = std::clamp<long>(look.shaft, 0, std::max<long>(w.cx - 10, 0));
  return {(w.cx - length) / 2, length};
}

void DrawSlider(Canvas& c, const Window* w, const Box& box) {
  const ControlLook look = LookOf(w);
  const bool readOnly = w->style & SLS_READONLY;
  const SliderShaft along = ShaftOf(*w, look);
  const long length = along.length;
  const long start = box.x0 + along.start;
  const long breadth = 8;
  long y0 = box.y0 + (box.height() - breadth) / 2;
  if (w->style & SLS_TOP) y0 = box.y1 - 3 - breadth;
  else if (w->style & SLS_BOTTOM) y0 = box.y0 + 3;
  const Box shaft{start - 2, y0, start + length + 2, y0 + breadth};
  c.fill(shaft, colour::Field);
  Sunken(c, shaft);
  const bool homeRight = w->style & SLS_HOMERIGHT;
  const long arm = std::clamp<long>(look.arm, 0, length);
  const long armX = homeRight ? start + length - arm : start + arm;
  if (w->style & SLS_RIBBONSTRIP) {
    Box ribbon = shaft.inset(2);
    if (homeRight) ribbon.x0 = armX;
    else ribbon.x1 = armX;
    c.fill(ribbon, colour::Ribbon);
  }
  const long half = readOnly ? 2 : 5;
  ButtonBox(c, {armX - half, shaft.y0 - 3, armX + half + 1, shaft.y1 + 3});
  if (HasFocus(w)) FocusFrame(c, box);
}

// ---- container ------------------------------------------------------------------------------

void DrawRecordText(Canvas& c, long x, long top, const ControlLook::Record& r, bool bold, long rowRight) {
  const long width = font::TextWidth(r.text, bold);
  if (r.selected) c.fill({x - 1, top - font::LineHeight, std::min(x + width + 1, rowRight), top}, colour::Selection);
  c.text(x, top - font::Ascent, r.text, r.selected ? colour::SelectionText : colour::Text, bold);
}

long RecordIconSize(const ControlLook& look) { return look.iconCy > 0 ? look.iconCy : ((look.view & CV_MINI) ? 16 : 32); }
bool RowsWithIcons(const ControlLook& look) { return (look.view & (CV_DETAIL | CV_NAME)) != 0; }
bool RowView(const ControlLook& look) { return (look.view & (CV_DETAIL | CV_NAME | CV_TEXT)) != 0; }
long RowHeight(const ControlLook& look) {
  return std::max<long>(RowsWithIcons(look) ? RecordIconSize(look) : 0, font::LineHeight) + 2;
}

// The icon view's grid.
struct IconCells {
  long width, height;
};
IconCells CellsOf(const ControlLook& look) {
  const long iconSize = RecordIconSize(look);
  return {std::max<long>(iconSize + 16, 72), iconSize + font::LineHeight + 8};
}

// Details, name and text views: one record a row, its icon (when it has one) before the text.
void DrawRecordRows(Canvas& c, const Box& inside, const ControlLook& look, bool withIcons, bool bold) {
  const long iconSize = withIcons ? RecordIconSize(look) : 0;
  const long rowHeight = RowHeight(look);
  long top = inside.y1 - 1;
  for (const ControlLook::Record& r : look.records) {
    if (top <= inside.y0) break;
    long x = inside.x0 + 2;
    if (withIcons) {
      DrawIcon(c, r.icon, x + 2, top - 1 - iconSize, iconSize);
      x += iconSize + 8;
      if (look.view & CV_DETAIL) c.vline(x - 4, top - rowHeight, top, 0xC0C0C0);
    }
    DrawRecordText(c, x, top - (rowHeight - font::LineHeight) / 2, r, bold, inside.x1);
    top -= rowHeight;
  }
}

// Icon view: a grid of cells, each the icon above its centred text.
void DrawRecordIcons(Canvas& c, const Box& inside, const ControlLook& look, bool bold) {
  const long iconSize = RecordIconSize(look);
  const long cellWidth = CellsOf(look).width, cellHeight = CellsOf(look).height;
  long x = inside.x0 + 4, top = inside.y1 - 4;
  for (const ControlLook::Record& r : look.records) {
    if (top <= inside.y0) break;
    DrawIcon(c, r.icon, x + (cellWidth - iconSize) / 2, top - iconSize, iconSize);
    const Box cell{x, top - cellHeight, x + cellWidth, top};
    Canvas::ClipGuard clip(c, cell);
    const long width = font::TextWidth(r.text, bold);
    DrawRecordText(c, x + std::max<long>(0, (cellWidth - width) / 2), top - iconSize - 2, r, bold, cell.x1);
    x += cellWidth;
    if (x + cellWidth > inside.x1) {
      x = inside.x0 + 4;
      top -= cellHeight;
    }
  }
}

void DrawContainer(Canvas& c, const Window* w, const Box& box) {
  const ControlLook look = LookOf(w);
  const Box inside = Field(c, box, PresColour(w, PP_BACKGROUNDCOLOR, colour::Field));
  Canvas::ClipGuard clip(c, inside);
  const bool bold = IsBold(w);
  if (RowView(look)) DrawRecordRows(c, inside, look, RowsWithIcons(look), bold);
  else DrawRecordIcons(c, inside, look, bold);
  if (HasFocus(w)) FocusFrame(c, inside);
}

// ---- windows ----------------------------------------------------------------------------------

void DrawSelf(Canvas& c, const Window* w, const Box& box, bool active) {
  // A window of another class paints nothing itself, but DrawTree still goes on to its children.
  // Only the title bar uses the active flag.
  if (IsClass(w, WC_FRAME)) DrawFrame(c, w, box);
  else if (IsClass(w, WC_TITLEBAR)) DrawTitleBar(c, w, box, active);
  else if (IsClass(w, WC_BUTTON)) DrawButton(c, w, box);
  else if (IsClass(w, WC_STATIC)) DrawStatic(c, w, box);
  else if (IsClass(w, WC_ENTRYFIELD)) DrawEntryField(c, w, box);
  else if (IsClass(w, WC_COMBOBOX) || IsClass(w, WC_LISTBOX)) DrawList(c, w, box);
  else if (IsClass(w, WC_MLE)) DrawMle(c, w, box);
  else if (IsClass(w, WC_SLIDER)) DrawSlider(c, w, box);
  else if (IsClass(w, WC_CONTAINER)) DrawContainer(c, w, box);
}

// Accepts null, so the result of FindWindow can be passed straight in.
bool Shown(const Window* w) { return w && !w->destroying && (w->style & WS_VISIBLE); }

// The window and its children (front of the child list on top), clipped to it (lock held).
void DrawTree(Canvas& c, const Window* w, long originX, long originY, bool active) {
  // A window's position is relative to its parent's lower-left corner: a child at (40, 40) in a
  // frame at (100, 50) is drawn at (140, 90).
  const Box box{originX + w->x, originY + w->y, originX + w->x + w->cx, originY + w->y + w->cy};
  Canvas::ClipGuard clip(c, box);
  // With nothing of the window left to see, its whole subtree is skipped.
  if (c.clip().empty()) return;
  DrawSelf(c, w, box, active);
  // The child list has the front window first, so it is walked backwards to paint the front one
  // last. A hidden child is not entered, which hides its descendants too.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    const Window* child = FindWindow(*it);
    if (Shown(child)) DrawTree(c, child, box.x0, box.y0, active);
  }
}

}  // namespace

bool TextClipped(const Window* w) {
  if (w->text.empty()) return false;
  const TextPlace place = TextPlaceOf(w, {0, 0, w->cx, w->cy});
  return place.laidOut && LayOutText(place.box, w->text, place.dt, IsBold(w), place.mnemonic).clipped;
}

Framebuffer RenderScreen() {
  Framebuffer fb(ScreenWidth(), ScreenHeight(), colour::Desktop);
  Canvas canvas(fb);
  // Held until the return, because the window pointers collected below and each FindWindow during
  // drawing rely on a table that does not change. The mutex is not recursive, so no painter may
  // call Lock, nor may the caller hold it.
  auto lock = Lock();
  std::vector<const Window*> top;
  for (HWND h : AllWindows()) {
    const Window* w = FindWindow(h);
    if (Shown(w) && w->parent == HWND_DESKTOP) top.push_back(w);
  }
  // Ascending by raised, so the window with the highest value is painted last and covers the
  // others; equal values keep the order of AllWindows. That last window alone is drawn as active.
  std::stable_sort(top.begin(), top.end(), [](const Window* a, const Window* b) { return a->raised < b->raised; });
  for (size_t i = 0; i < top.size(); ++i) DrawTree(canvas, top[i], 0, 0, i + 1 == top.size());
  return fb;
}

long ComboFieldHeight() { return font::LineHeight + 8; }

long ListItemAt(bool combo, long cy, long y) {
  const long top = (combo ? cy - ComboFieldHeight() - 1 : cy) - 2;  // inside the field's edge
  if (y >= top || y < 2) return -1;
  return (top - 1 - y) / (font::LineHeight + 1);
}

long ContainerRecordAt(const ControlLook& look, long cx, long cy, long x, long y) {
  const Box inside = Box{0, 0, cx, cy}.inset(2);
  if (x < inside.x0 || x >= inside.x1 || y < inside.y0 || y >= inside.y1) return -1;
  long index;
  if (RowView(look)) {
    const long top = inside.y1 - 1;
    if (y >= top) return -1;
    index = (top - 1 - y) / RowHeight(look);
  } else {
    const IconCells cells = CellsOf(look);
    const long perRow = std::max<long>(1, (inside.width() - 4) / cells.width);
    const long column = (x - inside.x0 - 4) / cells.width, row = (inside.y1 - 4 - 1 - y) / cells.height;
    if (x < inside.x0 + 4 || y >= inside.y1 - 4 || column >= perRow) return -1;
    index = row * perRow + column;
  }
  return index < static_cast<long>(look.records.size()) ? index : -1;
}

long EntryPositionAt(const Window& w, long x) {
  const std::string text = EntryShownText(w);
  const long first = static_cast<long>(EntryFirst(w));
  const bool bold = IsBold(&w);
  long at = EntryTextX(w);
  for (size_t i = 0; i < text.size(); ++i) {
    const long advance = font::Advance(static_cast<unsigned char>(text[i]), bold);
    if (x < at + advance / 2) return first + static_cast<long>(i);
    at += advance;
  }
  return first + static_cast<long>(text.size());
}

long EntryFirstShown(const Window& w, long caret, long first) {
  if (!EntryScrolls(w)) return 0;
  const std::string all = (w.style & ES_UNREADABLE) ? std::string(w.text.size(), '*') : w.text;
  caret = std::clamp<long>(caret, 0, static_cast<long>(all.size()));
  first = std::clamp<long>(first, 0, caret);
  const long room = EntryTextBox(w).width() - 1;  // the caret's own column
  const bool bold = IsBold(&w);
  auto width = [&](long from) {
    return font::TextWidth(std::string_view(all).substr(static_cast<size_t>(from), static_cast<size_t>(caret - from)), bold);
  };
  while (first < caret && width(first) > room) ++first;
  return first;
}

long SliderArmAt(const Window& w, long x) {
  const ControlLook look = LookOf(&w);
  const SliderShaft shaft = ShaftOf(w, look);
  const long along = std::clamp<long>(x - shaft.start, 0, shaft.length);
  return (w.style & SLS_HOMERIGHT) ? shaft.length - along : along;
}

MleRows MleRowsOf(const Window& w) {
  const Box text = MleBoxesOf(w).text;
  return {static_cast<long>(MleLines(w, text).size()), std::max<long>(1, text.height() / font::LineHeight)};
}

int MleScrollPartAt(const Window& w, long x, long y) {
  const Box bar = MleBoxesOf(w).vbar;
  if (bar.empty() || x < bar.x0 || x >= bar.x1 || y < bar.y0 || y >= bar.y1) return 0;
  if (y >= bar.y1 - ScrollBarWidth) return -1;
  if (y < bar.y0 + ScrollBarWidth) return 1;
  // The thumb, as DrawScrollBar places it.
  const MleRows rows = MleRowsOf(w);
  const long track = bar.height() - 2 * ScrollBarWidth;
  const double shown = std::clamp(rows.lines ? static_cast<double>(rows.shown) / rows.lines : 1.0, 0.05, 1.0);
  const long length = std::max<long>(8, static_cast<long>(track * shown));
  const double at = rows.lines ? static_cast<double>(LookOf(&w).firstLine) / rows.lines : 0.0;
  const long from = bar.y1 - ScrollBarWidth - std::clamp<long>(static_cast<long>(track * at), 0, std::max<long>(0, track - length));
  if (y >= from) return -2;
  if (y < from - length) return 2;
  return 0;
}

bool SaveScreenPng(const std::string& path, std::string& error) {
  // Opened before rendering, so an unusable path costs no drawing. An existing file is emptied at
  // this point, even if the writing fails later.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    const std::vector<uint8_t> png = EncodePng(RenderScreen());
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffered bytes, so a failure that shows only then still sets the
    // stream's state for the test below. The error string is left untouched on success.
    out.close();
  }
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace os2::pm
