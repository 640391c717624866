// The character-cell renderer (cells.h): the window model read the way render.cpp reads it,
// drawn in cells instead of pixels.
#include "os2/pm/cells.h"

#include <algorithm>
#include <map>

#include "os2/pm/display.h"
#include "os2/pm/internal.h"
#include "os2/pm/render.h"
#include "os2/pm/window_look.h"

namespace os2::pm::cells {

namespace {

// Code page 850's box-drawing and other characters the renderer draws with.
namespace glyph {
constexpr uint8_t Horizontal = 0xC4, Vertical = 0xB3, TopLeft = 0xDA, TopRight = 0xBF, BottomLeft = 0xC0,
                  BottomRight = 0xD9;
constexpr uint8_t DoubleHorizontal = 0xCD, DoubleVertical = 0xBA, DoubleTopLeft = 0xC9, DoubleTopRight = 0xBB,
                  DoubleBottomLeft = 0xC8, DoubleBottomRight = 0xBC;
constexpr uint8_t Track = 0xB0, Thumb = 0xDB;
constexpr uint8_t Clipped = 0xAF;  // », where a text goes on beyond what is shown
}  // namespace glyph

long FloorDiv(long v, long unit) { return v >= 0 ? v / unit : -((-v + unit - 1) / unit); }
long RoundDiv(long v, long unit) { return FloorDiv(v + unit / 2, unit); }

// A pixel box of the screen (y up, x0 <= x < x1) in cells: the cells its rounded edges
// enclose, at least one each way (then the one at its centre).
Rect BlockCells(long x0, long y0, long x1, long y1) {
  const long height = ScreenHeight();
  Rect r{RoundDiv(x0, CellWidth), RoundDiv(height - y1, CellHeight), RoundDiv(x1, CellWidth),
         RoundDiv(height - y0, CellHeight)};
  if (r.col1 <= r.col0) {
    r.col0 = FloorDiv((x0 + x1) / 2, CellWidth);
    r.col1 = r.col0 + 1;
  }
  if (r.row1 <= r.row0) {
    r.row0 = FloorDiv(height - (y0 + y1) / 2, CellHeight);
    r.row1 = r.row0 + 1;
  }
  return r;
}

// A control of one line: its columns as BlockCells has them, on the row of its centre.
Rect LineCells(long x0, long y0, long x1, long y1) {
  Rect r = BlockCells(x0, y0, x1, y1);
  r.row0 = FloorDiv(ScreenHeight() - (y0 + y1) / 2, CellHeight);
  r.row1 = r.row0 + 1;
  return r;
}

Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.col0, b.col0), std::max(a.row0, b.row0), std::min(a.col1, b.col1), std::min(a.row1, b.row1)};
}

bool Overlaps(const Rect& a, const Rect& b) { return !Intersect(a, b).empty(); }

// Writes cells inside a clip rectangle.
class Painter {
 public:
  explicit Painter(Grid& grid) : grid_(grid), clip_{0, 0, grid.cols, grid.rows} {}
  void clipTo(const Rect& r) { clip_ = Intersect({0, 0, grid_.cols, grid_.rows}, r); }
  const Rect& clip() const { return clip_; }

  void put(long col, long row, uint8_t ch, Role role, uint8_t attr) {
    if (col < clip_.col0 || col >= clip_.col1 || row < clip_.row0 || row >= clip_.row1) return;
    grid_.at(col, row) = Cell{ch, attr, role};
  }
  void fill(const Rect& r, Role role, uint8_t ch = ' ', uint8_t attr = AttrNone) {
    for (long row = r.row0; row < r.row1; ++row)
      for (long col = r.col0; col < r.col1; ++col) put(col, row, ch, role, attr);
  }
  void text(long col, long row, std::string_view s, Role role, uint8_t attr) {
    for (unsigned char c : s) put(col++, row, c < 0x20 ? ' ' : c, role, attr);
  }
  // A box outline of single or double lines.
  void outline(const Rect& r, Role role, bool doubled, uint8_t attr = AttrNone) {
    if (r.empty()) return;
    const uint8_t h = doubled ? glyph::DoubleHorizontal : glyph::Horizontal;
    const uint8_t v = doubled ? glyph::DoubleVertical : glyph::Vertical;
    for (long col = r.col0 + 1; col < r.col1 - 1; ++col) {
      put(col, r.row0, h, role, attr);
      put(col, r.row1 - 1, h, role, attr);
    }
    for (long row = r.row0 + 1; row < r.row1 - 1; ++row) {
      put(r.col0, row, v, role, attr);
      put(r.col1 - 1, row, v, role, attr);
    }
    put(r.col0, r.row0, doubled ? glyph::DoubleTopLeft : glyph::TopLeft, role, attr);
    put(r.col1 - 1, r.row0, doubled ? glyph::DoubleTopRight : glyph::TopRight, role, attr);
    put(r.col0, r.row1 - 1, doubled ? glyph::DoubleBottomLeft : glyph::BottomLeft, role, attr);
    put(r.col1 - 1, r.row1 - 1, doubled ? glyph::DoubleBottomRight : glyph::BottomRight, role, attr);
  }
  Grid& grid() { return grid_; }

 private:
  Grid& grid_;
  Rect clip_;
};

// ---- text -----------------------------------------------------------------------------------

// The lines a text shows in `width` cells: broken at line ends (LF, CR LF, a lone CR) and,
// with `wrap`, before a word that would reach past the width (blanks at a break dropped); a
// word longer than the width is cut into pieces that fill it.
std::vector<std::string> BreakLines(std::string_view text, long width, bool wrap) {
  std::vector<std::string> paragraphs(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += text[i];
    }
  }
  std::vector<std::string> lines;
  for (const std::string& raw : paragraphs) {
    const std::string p = ExpandTabs(raw);
    if (!wrap || width <= 0 || static_cast<long>(p.size()) <= width) {
      lines.push_back(p);
      continue;
    }
    std::string line;
    size_t i = 0;
    while (i < p.size()) {
      const size_t wordEnd = std::min(p.find(' ', i), p.size());
      std::string word = p.substr(i, wordEnd - i);
      i = wordEnd;
      while (static_cast<long>(word.size()) > width) {  // a word of its own on several lines
        if (!line.empty()) lines.push_back(line), line.clear();
        lines.push_back(word.substr(0, static_cast<size_t>(width)));
        word.erase(0, static_cast<size_t>(width));
      }
      const size_t joined = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (!line.empty() && static_cast<long>(joined) > width) {
        lines.push_back(line);
        line.clear();
      }
      if (!word.empty()) line += line.empty() ? word : " " + word;
      while (i < p.size() && p[i] == ' ') {
        ++i;
        if (i < p.size() && p[i] == ' ' && !line.empty() && static_cast<long>(line.size()) < width) line += ' ';
      }
    }
    lines.push_back(line);
  }
  return lines;
}

long AlignedCol(const Rect& r, long length, ULONG dt) {
  if (dt & DT_CENTER) return r.col0 + (r.width() - length) / 2;
  if (dt & DT_RIGHT) return r.col1 - length;
  return r.col0;
}

// Lines placed in `r` by DT_ flags; `extraRows` more rows below it may take the lines that do
// not fit. What still does not fit ends in the clipped mark.
void DrawTextBlock(Painter& p, const Rect& r, long extraRows, const std::string& text, ULONG dt, Role role,
                   uint8_t attr) {
  const std::vector<std::string> lines = BreakLines(text, r.width(), dt & DT_WORDBREAK);
  const long count = static_cast<long>(lines.size());
  const long room = r.height() + (count > r.height() ? extraRows : 0);
  long row = r.row0;
  if (count < r.height() && (dt & DT_VCENTER)) row += (r.height() - count) / 2;
  else if (count < r.height() && (dt & DT_BOTTOM)) row = r.row1 - count;
  for (long i = 0; i < count && i < room; ++i, ++row) {
    const std::string& line = lines[static_cast<size_t>(i)];
    const long length = std::min<long>(static_cast<long>(line.size()), r.width());
    const long col = AlignedCol(r, length, dt);
    p.text(col, row, std::string_view(line).substr(0, static_cast<size_t>(length)), role, attr);
    const bool cut = static_cast<long>(line.size()) > r.width() || (i + 1 == room && count > room);
    if (cut && length > 0) p.put(col + length - 1, row, glyph::Clipped, role, attr);
  }
}

// ---- the controls -----------------------------------------------------------------------------

// A window's box in screen pixels (y up).
struct PixelBox {
  long x0, y0, x1, y1;
};

struct Context {
  Painter& p;
  HWND focus;
  std::vector<Rect> siblings;  // the cells of the other controls of the same window
};

uint8_t ControlAttr(const Window* w, HWND focus) {
  uint8_t attr = AttrNone;
  if (!Enabled(w)) attr |= AttrDim;
  if (w->hwnd == focus) attr |= AttrReverse;
  return attr;
}

// The columns of the row a one-line control may use: its own and the free ones right of it
// (no other control's cells), inside the window; a label longer than the control runs on there.
Rect RoomRightOf(const Context& c, const Rect& r) {
  const auto taken = [&](long col) {
    if (col < c.p.clip().col0 || col >= c.p.clip().col1) return true;
    const Rect cell{col, r.row0, col + 1, r.row1};
    for (const Rect& other : c.siblings)
      if (Overlaps(other, cell)) return true;
    return false;
  };
  Rect room = r;
  while (!taken(room.col1)) ++room.col1;
  return room;
}

// Where a push button's face goes and what it reads (PlaceButtonRows decides).
struct ButtonPlace {
  long start = 0;
  std::string face;
};

// What a push button shows: "< label >" across the whole button when that fits, else
// "< label >" as wide as it needs, over the cells beside it; `compact`: "<label>", for a row of
// buttons that is too narrow for the rest.
std::string ButtonFace(const Window* w, long width, bool compact) {
  const std::string label = TakeMnemonic(w->text).text;
  const long length = static_cast<long>(label.size());
  if (compact) return "<" + label + ">";
  if (length + 4 > width) return "< " + label + " >";
  std::string shown = "<" + std::string(static_cast<size_t>(width - 2), ' ') + ">";
  shown.replace(static_cast<size_t>(1 + (width - 2 - length) / 2), label.size(), label);
  return shown;
}

void DrawPushButton(Context& c, const Window* w, const Rect& r, const ButtonPlace& place) {
  uint8_t attr = ControlAttr(w, c.focus);
  if (w->style & BS_DEFAULT) attr |= AttrBold;
  if (LookOf(w).hilite) attr |= AttrReverse;
  c.p.text(place.start, r.row0, place.face, Role::Face, attr);
}

void DrawToggle(Context& c, const Window* w, const Rect& r, bool radio) {
  const ULONG checked = w->control ? w->control->checked() : 0;
  const char mark = radio ? (checked ? '*' : ' ') : (checked == 2 ? '-' : checked ? 'x' : ' ');
  const std::string box = radio ? std::string("(") + mark + ")" : std::string("[") + mark + "]";
  const uint8_t bold = IsBold(w) ? AttrBold : AttrNone;
  c.p.text(r.col0, r.row0, box, Role::Face, (Enabled(w) ? AttrNone : AttrDim) | bold);
  const std::string label = TakeMnemonic(w->text).text;
  const Rect room = RoomRightOf(c, r);
  const long fits = std::max<long>(0, room.col1 - (r.col0 + 4));
  std::string shown = label.substr(0, static_cast<size_t>(std::min<long>(fits, static_cast<long>(label.size()))));
  if (static_cast<long>(label.size()) > fits && fits > 0) shown.back() = static_cast<char>(glyph::Clipped);
  c.p.text(r.col0 + 4, r.row0, shown, Role::Face, ControlAttr(w, c.focus) | bold);
}

void DrawButton(Context& c, const Window* w, const Rect& line, const ButtonPlace& place) {
  const ButtonForm form = FormOfButton(w);
  if (form == ButtonForm::Push) DrawPushButton(c, w, line, place);
  else DrawToggle(c, w, line, form == ButtonForm::Radio);
}

// Rows below a text's box that no other control uses, over the text's columns, inside the
// window: where a text that needs more rows than its box runs on.
long FreeRowsBelow(const Context& c, const Rect& r) {
  long rows = 0;
  for (long row = r.row1; row < c.p.clip().row1; ++row, ++rows) {
    const Rect next{r.col0, row, r.col1, row + 1};
    for (const Rect& other : c.siblings)
      if (Overlaps(other, next)) return rows;
  }
  return rows;
}

void DrawGroupBox(Context& c, const Window* w, const Rect& r) {
  const uint8_t attr = (Enabled(w) ? AttrNone : AttrDim) | (IsBold(w) ? AttrBold : AttrNone);
  if (r.height() < 2) {
    for (long col = r.col0; col < r.col1; ++col) c.p.put(col, r.row0, glyph::Horizontal, Role::Face, AttrNone);
  } else {
    c.p.outline(r, Role::Face, false);
  }
  if (w->text.empty()) return;
  const std::string title = " " + TakeMnemonic(w->text).text + " ";
  c.p.text(r.col0 + 1, r.row0, title.substr(0, static_cast<size_t>(std::max<long>(0, r.width() - 2))), Role::Face,
           attr);
}

void DrawStatic(Context& c, const Window* w, const Rect& r) {
  switch (w->style & 0x000F) {
    case SS_TEXT: {
      const std::string text = (w->style & DT_MNEMONIC) ? TakeMnemonic(w->text).text : w->text;
      const uint8_t attr = (Enabled(w) ? AttrNone : AttrDim) | (IsBold(w) ? AttrBold : AttrNone);
      DrawTextBlock(c.p, r, FreeRowsBelow(c, r), text, w->style & 0xFF00, Role::Face, attr);
      return;
    }
    case SS_GROUPBOX: DrawGroupBox(c, w, r); return;
    default: return;  // pictures and rectangles have nothing a character shows
  }
}

void DrawEntryField(Grid& grid, Context& c, const Window* w, const Rect& r) {
  const std::string text = (w->style & ES_UNREADABLE) ? std::string(w->text.size(), '*') : w->text;
  const bool focused = w->hwnd == c.focus;
  const ControlLook look = LookOf(w);
  const long length = static_cast<long>(text.size());
  const long caret = std::clamp<long>(look.caret, 0, length);
  // The caret stays in sight: the text scrolls left when it would pass the field's end.
  const long room = r.width();
  const long first = focused ? std::max<long>(0, caret + 1 - room) : 0;
  const uint8_t attr = Enabled(w) ? AttrNone : AttrDim;
  c.p.fill(r, Role::Field, ' ', attr);
  const long from = std::min<long>(std::min(look.anchor, look.caret), length);
  const long to = std::min<long>(std::max(look.anchor, look.caret), length);
  for (long i = first; i < length && i - first < room; ++i) {
    const bool selected = focused && i >= from && i < to;
    c.p.put(r.col0 + i - first, r.row0, static_cast<uint8_t>(text[static_cast<size_t>(i)]),
            selected ? Role::Selection : Role::Field, attr);
  }
  if (focused) {
    grid.caretCol = std::min(r.col1 - 1, r.col0 + caret - first);
    grid.caretRow = r.row0;
  }
}

// Items from the top of `r`, scrolled so that the selected one is in sight.
void DrawItems(Context& c, const Rect& r, const std::vector<std::string>& items, LONG selected, uint8_t attr) {
  c.p.fill(r, Role::Field, ' ', attr);
  const long rows = r.height();
  const long first = selected >= rows ? selected - rows + 1 : 0;
  for (long i = first; i < static_cast<long>(items.size()) && i - first < rows; ++i) {
    const long row = r.row0 + (i - first);
    const bool chosen = i == selected;
    if (chosen) c.p.fill({r.col0, row, r.col1, row + 1}, Role::Selection, ' ', attr);
    const std::string& item = items[static_cast<size_t>(i)];
    c.p.text(r.col0 + 1, row, std::string_view(item).substr(0, static_cast<size_t>(std::max<long>(0, r.width() - 1))),
             chosen ? Role::Selection : Role::Field, attr);
  }
}

void DrawList(Context& c, const Window* w, const PixelBox& b, const Rect& cells) {
  const ControlLook look = LookOf(w);
  const uint8_t attr = ControlAttr(w, c.focus);
  if (!IsClass(w, WC_COMBOBOX)) {
    DrawItems(c, cells, look.items, look.selected, attr);
    return;
  }
  // The field along the top with its button; a simple combo box, or one the person dropped,
  // shows its list below.
  const long fieldHeight = ComboFieldHeight();
  const Rect& field = cells;
  const bool simple = (w->style & 0x0007) == CBS_SIMPLE;
  const bool dropped = LookOf(w).dropped;
  c.p.fill(field, Role::Field, ' ', attr);
  const long textRoom = std::max<long>(0, field.width() - (simple ? 0 : 4));
  c.p.text(field.col0, field.row0, std::string_view(w->text).substr(0, static_cast<size_t>(textRoom)), Role::Field,
           attr);
  if (!simple) c.p.text(field.col1 - 3, field.row0, "[v]", Role::Field, attr);
  if (simple || dropped) {
    // The list below the field, in the rest of the combo box's height (at least a row).
    Rect list = BlockCells(b.x0, b.y0, b.x1, b.y1 - fieldHeight);
    list.row0 = field.row1;
    list.row1 = std::max(list.row1, list.row0 + 1);
    DrawItems(c, list, look.items, look.selected, Enabled(w) ? AttrNone : AttrDim);
  }
}

// A vertical scroll bar in one column: the part shown as the thumb at its place.
void DrawScrollBar(Painter& p, long col, long row0, long row1, long first, long shown, long total) {
  const long track = row1 - row0;
  if (track <= 0) return;
  long thumb = total <= shown ? track : std::max<long>(1, track * shown / std::max<long>(1, total));
  long at = total <= shown ? 0 : (track - thumb) * first / std::max<long>(1, total - shown);
  for (long row = row0; row < row1; ++row)
    p.put(col, row, row >= row0 + at && row < row0 + at + thumb ? glyph::Thumb : glyph::Track, Role::Field,
          AttrNone);
}

void DrawMle(Context& c, const Window* w, const Rect& r) {
  const uint8_t attr = ControlAttr(w, c.focus);
  c.p.fill(r, Role::Field, ' ', attr);
  const bool vscroll = w->style & MLS_VSCROLL;
  Rect text = r;
  if (vscroll) text.col1 -= 1;
  const std::vector<std::string> lines = BreakLines(w->text, text.width(), w->style & MLS_WORDWRAP);
  const long total = static_cast<long>(lines.size());
  // The MLE scrolls by the lines the pixel renderer breaks; cells break the text into other
  // lines, so the top line is taken at the same fraction of the text.
  const MleRows pixelRows = MleRowsOf(*w);
  const long scrolled = std::clamp<long>(LookOf(w).firstLine, 0, std::max<long>(0, pixelRows.lines - 1));
  const long last = std::max<long>(0, total - text.height());
  const long first = pixelRows.lines <= 0 ? 0
                     : scrolled + pixelRows.shown >= pixelRows.lines
                         ? (scrolled > 0 ? last : 0)
                         : std::min(last, (scrolled * total + pixelRows.lines / 2) / pixelRows.lines);
  for (long i = first; i < total && i - first < text.height(); ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    c.p.text(text.col0, text.row0 + (i - first),
             std::string_view(line).substr(0, static_cast<size_t>(std::max<long>(0, text.width()))), Role::Field,
             attr);
  }
  if (vscroll) DrawScrollBar(c.p, r.col1 - 1, r.row0, r.row1, first, text.height(), total);
}

// The slider as a bar: "[####......]", the ribbon as far as the arm, or the arm alone as "|".
void DrawSlider(Context& c, const Window* w, const Rect& r) {
  const ControlLook look = LookOf(w);
  const long inner = r.width() - 2;
  if (inner <= 0) return;
  const long shaft = std::max<long>(1, look.shaft);
  const long arm = std::clamp<long>(look.arm, 0, shaft);
  const long filled = (arm * inner + shaft / 2) / shaft;
  const bool homeRight = w->style & SLS_HOMERIGHT;
  std::string bar = "[" + std::string(static_cast<size_t>(inner), '.') + "]";
  if (w->style & SLS_RIBBONSTRIP) {
    for (long i = 0; i < filled; ++i) bar[static_cast<size_t>(1 + (homeRight ? inner - 1 - i : i))] = '#';
  } else {
    const long at = std::min(inner - 1, filled);
    bar[static_cast<size_t>(1 + (homeRight ? inner - 1 - at : at))] = '|';
  }
  c.p.text(r.col0, r.row0, bar, Role::Face, ControlAttr(w, c.focus));
}

// Records one a row, the selected ones reversed (every view: a cell is too coarse for icons).
void DrawContainer(Context& c, const Window* w, const Rect& r) {
  const ControlLook look = LookOf(w);
  std::vector<std::string> texts;
  LONG selected = -1;
  for (size_t i = 0; i < look.records.size(); ++i) {
    texts.push_back(look.records[i].text);
    if (look.records[i].selected && selected < 0) selected = static_cast<LONG>(i);
  }
  DrawItems(c, r, texts, selected, ControlAttr(w, c.focus));
}

bool Shown(const Window* w) { return w && !w->destroying && (w->style & WS_VISIBLE); }

// A window's cells: one-line controls as LineCells, the rest as BlockCells.
Rect CellsOf(const Window* w, const PixelBox& b) {
  if (IsClass(w, WC_COMBOBOX) && (w->style & 0x0007) != CBS_SIMPLE)
    return LineCells(b.x0, b.y1 - ComboFieldHeight(), b.x1, b.y1);
  const bool oneLine = IsClass(w, WC_ENTRYFIELD) || IsClass(w, WC_SLIDER) || IsClass(w, WC_BUTTON);
  return oneLine ? LineCells(b.x0, b.y0, b.x1, b.y1) : BlockCells(b.x0, b.y0, b.x1, b.y1);
}

void DrawControl(Grid& grid, Context& c, const Window* w, const PixelBox& b, const Rect& cells,
                 const ButtonPlace& place) {
  if (IsClass(w, WC_BUTTON)) DrawButton(c, w, cells, place);
  else if (IsClass(w, WC_STATIC)) DrawStatic(c, w, cells);
  else if (IsClass(w, WC_ENTRYFIELD)) DrawEntryField(grid, c, w, cells);
  else if (IsClass(w, WC_COMBOBOX) || IsClass(w, WC_LISTBOX)) DrawList(c, w, b, cells);
  else if (IsClass(w, WC_MLE)) DrawMle(c, w, cells);
  else if (IsClass(w, WC_SLIDER)) DrawSlider(c, w, cells);
  else if (IsClass(w, WC_CONTAINER)) DrawContainer(c, w, cells);
}

// Pictures and filled rectangles show nothing in cells, so a text may run on over them.
bool ShowsNothing(const Window* w) {
  const ULONG kind = w->style & 0x000F;
  return IsClass(w, WC_STATIC) && kind != SS_TEXT && kind != SS_GROUPBOX;
}

struct Child {
  const Window* w;
  PixelBox box;
  Rect cells;
};

bool IsPushButton(const Window* w) { return IsClass(w, WC_BUTTON) && FormOfButton(w) == ButtonForm::Push; }

// Where the faces of the push buttons of each row go. A face wider than its button is centred
// on it where it can be; faces keep their order and stay inside `inside`: with a blank between
// them, else (a row too narrow) as "<label>", else without the blanks.
std::map<HWND, ButtonPlace> PlaceButtonRows(const std::vector<Child>& shown, const Rect& inside) {
  std::map<long, std::vector<const Child*>> rows;
  for (const Child& c : shown)
    if (IsPushButton(c.w)) rows[c.cells.row0].push_back(&c);
  std::map<HWND, ButtonPlace> places;
  for (auto& [row, buttons] : rows) {
    std::sort(buttons.begin(), buttons.end(), [](const Child* a, const Child* b) { return a->cells.col0 < b->cells.col0; });
    const size_t n = buttons.size();
    std::vector<ButtonPlace> place(n);
    long gap = 1;
    for (int fit = 0; fit < 3; ++fit) {
      gap = fit < 2 ? 1 : 0;
      long total = gap * static_cast<long>(n - 1);
      for (size_t i = 0; i < n; ++i) {
        place[i].face = ButtonFace(buttons[i]->w, buttons[i]->cells.width(), fit > 0);
        total += static_cast<long>(place[i].face.size());
      }
      if (total <= inside.width()) break;
    }
    long free = inside.col0;
    for (size_t i = 0; i < n; ++i) {
      const Rect& r = buttons[i]->cells;
      const long width = static_cast<long>(place[i].face.size());
      place[i].start = std::max(r.col0 + (r.width() - width) / 2, free);
      free = place[i].start + width + gap;
    }
    long limit = inside.col1;
    for (size_t i = n; i-- > 0;) {
      place[i].start = std::max(inside.col0, std::min(place[i].start, limit - static_cast<long>(place[i].face.size())));
      limit = place[i].start - gap;
    }
    for (size_t i = 0; i < n; ++i) places[buttons[i]->w->hwnd] = place[i];
  }
  return places;
}

bool IsGroupBox(const Window* w) { return IsClass(w, WC_STATIC) && (w->style & 0x000F) == SS_GROUPBOX; }

// The cells a control keeps from the others: a group box only its outline.
void AddTaken(std::vector<Rect>& taken, const Child& c) {
  if (IsGroupBox(c.w) && c.cells.height() >= 2) {
    const Rect& r = c.cells;
    taken.push_back({r.col0, r.row0, r.col1, r.row0 + 1});
    taken.push_back({r.col0, r.row1 - 1, r.col1, r.row1});
    taken.push_back({r.col0, r.row0, r.col0 + 1, r.row1});
    taken.push_back({r.col1 - 1, r.row0, r.col1, r.row1});
    return;
  }
  taken.push_back(c.cells);
}

void DrawChildren(Grid& grid, Painter& p, const Window* parent, long originX, long originY, HWND focus) {
  std::vector<Child> shown;
  for (HWND h : parent->children) {
    const Window* child = FindWindow(h);
    if (!Shown(child) || IsClass(child, WC_TITLEBAR)) continue;  // the frame draws its title
    const PixelBox b{originX + child->x, originY + child->y, originX + child->x + child->cx,
                     originY + child->y + child->cy};
    Rect cells = CellsOf(child, b);
    // A one-line control whose centre rounds onto its window's border row goes just inside it.
    if (cells.height() == 1 && !p.clip().empty()) {
      cells.row0 = std::clamp(cells.row0, p.clip().row0, p.clip().row1 - 1);
      cells.row1 = cells.row0 + 1;
    }
    shown.push_back({child, b, cells});
  }
  const std::map<HWND, ButtonPlace> buttons = PlaceButtonRows(shown, p.clip());
  // The front of the child list is on top: drawn last. Group boxes go beneath everything, as
  // their lines may share a row with what they frame.
  std::reverse(shown.begin(), shown.end());
  std::stable_partition(shown.begin(), shown.end(), [](const Child& c) { return IsGroupBox(c.w); });
  // A dropped list lies over whatever is below its field.
  std::stable_partition(shown.begin(), shown.end(), [](const Child& c) { return !LookOf(c.w).dropped; });
  for (auto it = shown.begin(); it != shown.end(); ++it) {
    Context c{p, focus, {}};
    for (const Child& other : shown)
      if (other.w != it->w && !ShowsNothing(other.w)) AddTaken(c.siblings, other);
    const auto place = buttons.find(it->w->hwnd);
    DrawControl(grid, c, it->w, it->box, it->cells, place == buttons.end() ? ButtonPlace{} : place->second);
    DrawChildren(grid, p, it->w, it->box.x0, it->box.y0, focus);
  }
}

std::string TitleOf(const Window* frame) {
  for (HWND h : frame->children)
    if (const Window* c = FindWindow(h); c && IsClass(c, WC_TITLEBAR)) return c->text;
  return {};
}

bool HasTitleBar(const Window* frame) {
  for (HWND h : frame->children)
    if (const Window* c = FindWindow(h); c && IsClass(c, WC_TITLEBAR) && Shown(c)) return true;
  return false;
}

// The sign of a message box's style, where the pixel renderer draws its disc.
void DrawMessageBoxSign(Painter& p, const Window* box) {
  const ULONG icon = box->msgboxStyle & 0x00F0;
  if (icon == MB_NOICON) return;
  const char sign = icon == MB_ICONQUESTION ? '?' : icon == MB_ICONEXCLAMATION ? '!' : icon == MB_ICONHAND ? 'X' : 'i';
  const Rect at = LineCells(box->x + 10, box->y + box->cy - 54, box->x + 34, box->y + box->cy - 30);
  p.put(at.col0, at.row0, static_cast<uint8_t>(sign), Role::Face, AttrBold | AttrReverse);
}

void DrawTopWindow(Grid& grid, const Window* w, bool active, HWND focus) {
  Painter p(grid);
  const Rect r = BlockCells(w->x, w->y, w->x + w->cx, w->y + w->cy);
  p.clipTo(r);
  if (IsClass(w, WC_FRAME)) {
    p.fill(r, Role::Face);
    p.outline(r, Role::Face, true);
    if (HasTitleBar(w)) {
      const std::string title = " " + TitleOf(w) + " ";
      const long room = std::max<long>(0, r.width() - 2);
      const std::string shown = title.substr(0, static_cast<size_t>(std::min<long>(room, static_cast<long>(title.size()))));
      p.text(r.col0 + 1 + (room - static_cast<long>(shown.size())) / 2, r.row0, shown,
             active ? Role::ActiveTitle : Role::Title, active ? AttrReverse : AttrNone);
    }
    if (w->kind == WindowKind::MessageBox) DrawMessageBoxSign(p, w);
    p.clipTo({r.col0 + 1, r.row0 + 1, r.col1 - 1, r.row1 - 1});
  }
  DrawChildren(grid, p, w, w->x, w->y, focus);
}

}  // namespace

std::string Grid::text(long row, long col0, long col1) const {
  if (col1 < 0 || col1 > cols) col1 = cols;
  std::string out;
  for (long col = std::max<long>(0, col0); col < col1; ++col) out += static_cast<char>(at(col, row).ch);
  return out;
}

Grid RenderCells() {
  const HWND focus = WinQueryFocus(HWND_DESKTOP);
  const HWND activeModal = ActiveModalWindow();
  Grid grid((ScreenWidth() + CellWidth - 1) / CellWidth, (ScreenHeight() + CellHeight - 1) / CellHeight);
  auto lock = Lock();
  std::vector<const Window*> top;
  for (HWND h : AllWindows()) {
    const Window* w = FindWindow(h);
    if (Shown(w) && w->parent == HWND_DESKTOP) top.push_back(w);
  }
  std::stable_sort(top.begin(), top.end(), [](const Window* a, const Window* b) { return a->raised < b->raised; });
  // The window a person answers is on top, whatever was raised after it.
  std::stable_partition(top.begin(), top.end(), [&](const Window* w) { return w->hwnd != activeModal; });
  for (size_t i = 0; i < top.size(); ++i) {
    const bool active = i + 1 == top.size();
    DrawTopWindow(grid, top[i], active, focus);
    if (active) grid.active = BlockCells(top[i]->x, top[i]->y, top[i]->x + top[i]->cx, top[i]->y + top[i]->cy);
  }
  return grid;
}

Origin ViewOrigin(const Grid& grid, long termCols, long termRows) {
  const auto axis = [](long size, long term, long activeFrom, long activeTo, bool haveActive) {
    if (term >= size || !haveActive) return (size - term) / 2;
    const long centred = (activeFrom + activeTo - term) / 2;
    return std::clamp<long>(centred, 0, size - term);
  };
  const bool haveActive = !grid.active.empty();
  return {axis(grid.cols, termCols, grid.active.col0, grid.active.col1, haveActive),
          axis(grid.rows, termRows, grid.active.row0, grid.active.row1, haveActive)};
}

}  // namespace os2::pm::cells
