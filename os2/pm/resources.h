// The program's resources as the window system finds them: dialog templates, bitmaps and
// pointers (icons), each under a module handle and an id.
//
// A program registers its resources once, before its first dialog, from static data:
//
//   static const DLGITEMTEMPLATE PageControls[] = {
//     {WC_BUTTON, 258, "Exit Installation", 12, 5, 59, 12,
//      WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, nullptr},
//     {WC_STATIC, 316, nullptr, 8, 28, 67, 138, WS_VISIBLE | SS_BITMAP, nullptr, 316},
//     ...
//   };
//   static const DLGTEMPLATE ProductPage = {330, "Installer", 0, 0, 395, 224,
//     FS_DLGBORDER | WS_CLIPSIBLINGS | WS_SAVEBITS, FCF_TITLEBAR | FCF_SYSMENU, "9.WarpSans",
//     PageControls, std::size(PageControls)};
//   static const os2::pm::resources::Registrar ProductResources({&ProductPage}, {{316, bytes, size}}, {{261, ...}});
//
// A os2::pm::resources::Registrar at namespace scope registers during static initialisation. Static
// libraries drop object files nobody references, so either call a registration function from
// the program, or link the resource library as an OBJECT library / with WHOLE_ARCHIVE.
//
// Positions are dialog units (origin: the dialog's lower-left corner); the window system turns
// them into pixels with 1 unit = 1.5 px across and 2 px up (truncated), so a 67 x 138 control
// is 100 x 276 px.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "os2/pmwin.h"

// One control of a dialog template.
struct DLGITEMTEMPLATE {
  PCSZ pszClass;  // WC_BUTTON, WC_STATIC, ... or the name of a registered class
  ULONG id;
  PCSZ pszText;          // null: empty
  SHORT x, y, cx, cy;    // dialog units
  ULONG flStyle;         // WS_* | the class's own style bits
  PCSZ pszFont;          // PP_FONTNAMESIZE such as "9.WarpSans Bold"; null: the dialog's font
  ULONG idResource;      // SS_BITMAP: bitmap id, SS_ICON: pointer id; 0: none
  const void* pCtlData;  // control data passed to WinCreateWindow (SLDCDATA, ENTRYFDATA), or null
};

// A dialog: a frame window with its controls.
struct DLGTEMPLATE {
  ULONG id;
  PCSZ pszTitle;
  SHORT x, y, cx, cy;   // dialog units; position relative to the parent's lower-left corner
  ULONG flStyle;        // WS_* | FS_* of the frame (WS_VISIBLE: shown as soon as it is loaded)
  ULONG flCreateFlags;  // FCF_* frame controls (FCF_TITLEBAR, FCF_SYSMENU, FCF_DLGBORDER, ...)
  PCSZ pszFont;         // font of the dialog and the default of its controls; null: system font
  const DLGITEMTEMPLATE* controls;
  size_t cControls;
};

namespace os2::pm::resources {

// Bitmap or pointer data as the program stores it (an OS/2 bitmap or pointer file image).
struct BinaryResource {
  ULONG id;
  const void* data;
  size_t size;
};

// Dialog units to pixels.
inline constexpr LONG DialogUnitsToPixelsX(LONG units) { return units * 3 / 2; }
inline constexpr LONG DialogUnitsToPixelsY(LONG units) { return units * 2; }

// Registration. The data must outlive the program (static data). Registering an id again
// replaces the earlier entry. hmod NULLHANDLE is the program itself.
void RegisterDialog(const DLGTEMPLATE* dialog, HMODULE hmod = NULLHANDLE);
void RegisterBitmap(const BinaryResource& bitmap, HMODULE hmod = NULLHANDLE);
void RegisterPointer(const BinaryResource& pointer, HMODULE hmod = NULLHANDLE);

// Look-ups; null when there is no such resource.
const DLGTEMPLATE* FindDialog(HMODULE hmod, ULONG id);
const BinaryResource* FindBitmap(HMODULE hmod, ULONG id);
const BinaryResource* FindPointer(HMODULE hmod, ULONG id);

// The resource behind a pointer handle from WinLoadPointer, or null for an unknown handle.
const BinaryResource* PointerResource(HPOINTER hptr);

// Registers everything in its constructor, for use at namespace scope.
struct Registrar {
  Registrar(std::initializer_list<const DLGTEMPLATE*> dialogs, std::initializer_list<BinaryResource> bitmaps = {},
            std::initializer_list<BinaryResource> pointers = {}, HMODULE hmod = NULLHANDLE);
};

}  // namespace os2::pm::resources
