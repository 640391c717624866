// The rendering display driver: draws the window model into a framebuffer of the screen's
// size (WinQuerySysValue SV_CXSCREEN x SV_CYSCREEN) and writes it as a PNG file.
//
// What it draws, bottom to top: the desktop, then every visible top-level window (dialogs,
// message boxes, standard frames) in the order they were last raised (created, or moved with
// SWP_ZORDER / SWP_ACTIVATE), each with its children clipped to it. Frames get their border
// and title bar (the topmost window's title bar in the active colour), the title-bar buttons
// their flags ask for (the system-menu button shows the frame's icon, else a small window), the
// dialog background and a message box's icon; the standard controls are drawn from their
// state: push buttons (default, disabled), radio buttons and check boxes with their check,
// static texts with their DT_ alignment and word breaks, group boxes, bitmap and icon statics
// (the program's registered OS/2 bitmaps and pointers, decoded), entry fields, drop-down and
// plain lists, multi-line entry fields (wrapped when MLS_WORDWRAP, with the scroll bar their
// style asks for), sliders (shaft, ribbon strip, arm at its position) and containers (records
// in the details, name, text or icon view, with their icons). Windows of a program's own
// classes paint nothing themselves (there is no drawing API yet); their children are drawn.
// All texts are drawn with FreeType in the faces of os2/pm/font.h, bytes of code page 850,
// grey levels blended into what lies below; nothing is drawn outside the framebuffer, so a
// driver that shows the picture shows exactly what the PNG file holds. How a text is laid out in
// its control is one piece of code, which also tells the transcript which controls cannot show
// their text in full (marked "clipped").
//
// The answer-script driver uses it for its "shot FILE" step and for OS2_SHOTS (display.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os2::pm {

// The system colours the renderer draws with (0xRRGGBB), after a default Warp 4 desktop.
namespace colour {
constexpr uint32_t Desktop = 0x3A6E8C;
constexpr uint32_t Face = 0xCCCCCC;    // dialogs, buttons, frames
constexpr uint32_t Light = 0xFFFFFF;   // lit bevel edges
constexpr uint32_t Shadow = 0x808080;  // shaded bevel edges, disabled text
constexpr uint32_t Dark = 0x404040;    // outer shaded edges
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Field = 0xFFFFFF;  // entry fields, lists, containers, MLEs
constexpr uint32_t Text = 0x000000;
constexpr uint32_t ActiveTitle = 0x00007F;
constexpr uint32_t ActiveTitleText = 0xFFFFFF;
constexpr uint32_t InactiveTitle = 0xB4B4B4;
constexpr uint32_t InactiveTitleText = 0x505050;
constexpr uint32_t Selection = 0x00007F;  // selected list items and records
constexpr uint32_t SelectionText = 0xFFFFFF;
constexpr uint32_t Ribbon = 0x0000B0;  // a slider's ribbon strip
}  // namespace colour

// The radio button's circle and the check box's square: at the control's left edge, centred
// vertically, the text 4 pixels to their right.
inline constexpr long CheckMarkSize = 12;

struct ControlLook;
struct Window;

// ---- where things lie inside a control ------------------------------------------------------
// Shared by the drawing here and the mouse of the person (controls.cpp, container.cpp), so a
// click lands on what the picture shows. Coordinates are the control's own: pixels from its
// lower-left corner. Lock held for those that take a window.

long ComboFieldHeight();  // a combo box's field, along its top
// The item of a list box (or of a combo box's list) of height cy under height y; -1: none.
long ListItemAt(bool combo, long cy, long y);
// The record of the container under (x, y); -1: none.
long ContainerRecordAt(const ControlLook& look, long cx, long cy, long x, long y);
// The text position (a byte index) in an entry field nearest to x.
long EntryPositionAt(const Window& w, long x);
// The first character an entry field shows so that its caret stays in view (ES_AUTOSCROLL,
// left-aligned): `first` as it was, moved as little as the caret needs.
long EntryFirstShown(const Window& w, long caret, long first);
// The arm position (pixels from the home end) a slider's arm takes when pressed at x.
long SliderArmAt(const Window& w, long x);
// An MLE's lines as it shows them and how many it shows at once.
struct MleRows {
  long lines = 0;
  long shown = 1;
};
MleRows MleRowsOf(const Window& w);
// The part of an MLE's vertical scroll bar at (x, y): -1 the line-up arrow, +1 the line-down
// arrow, -2 / +2 the track above / below the thumb, 0 not on the bar.
int MleScrollPartAt(const Window& w, long x, long y);

// A picture of the screen: rows top first, 0xRRGGBB per pixel.
struct Framebuffer {
  long width = 0;
  long height = 0;
  std::vector<uint32_t> pixels;

  Framebuffer() = default;
  Framebuffer(long w, long h, uint32_t rgb) : width(w), height(h), pixels(static_cast<size_t>(w * h), rgb) {}
  // The pixel at column x of row `row`, counted from the top (as in the PNG file).
  uint32_t at(long x, long row) const { return pixels[static_cast<size_t>(row * width + x)]; }
};

// The screen as the window system holds it now. Takes the window system's lock for the time
// it draws; call it with the lock not held.
Framebuffer RenderScreen();

// A PNG file (8-bit RGB, no interlace) of the picture, written with libpng.
std::vector<uint8_t> EncodePng(const Framebuffer& picture);

// Renders the screen and writes it to `path` (a host path). False, with the reason in `error`,
// when the file cannot be written.
bool SaveScreenPng(const std::string& path, std::string& error);

}  // namespace os2::pm
