// Presentation Manager window services (PMWIN): anchor blocks and message queues, windows and
// their classes, dialogs from the program's templates, message boxes, the standard controls and
// their messages.
//
// Names and values are those of the OS/2 32-bit API. Handles are 32-bit numbers; message
// parameters are pointer-sized. Structures that OS/2 sizes for 32-bit pointers (RECORDCORE,
// FIELDINFO, CNRINFO, ...) have their natural size on this host: fill their cb with sizeof.
// The window system behind these declarations lives in os2/pm/.
#pragma once

#include "os2/os2def.h"

// ---------------------------------------------------------------------------------------------
// Basic types of the window system.

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
typedef ULONG HBITMAP;
typedef ULONG HPS;
typedef ULONG COLOR;
typedef HMQ* PHMQ;
typedef ERRORID* PERRORID;

struct SIZEL {
  LONG cx;
  LONG cy;
};
typedef SIZEL* PSIZEL;

// The first four fields are in the same order as the parameters of a PFNWP, which is how
// WinDispatchMsg turns a fetched message into a call. mp1 and mp2 are pointer-sized here, so take
// sizeof(QMSG) rather than assuming the OS/2 size.
struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
};
typedef QMSG* PQMSG;

// Window position (WinQueryWindowPos / WinSetWindowPos), pixels relative to the parent's
// lower-left corner.
struct SWP {
  // Sizes and positions run backwards here, cy before cx and y before x, while WinSetWindowPos
  // takes x, y, cx, cy. Assign by member name, because a positional initialiser in call order
  // would swap them silently.
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
};
typedef SWP* PSWP;
// Nine times 4 bytes makes 36. The check fails if LONG, ULONG or HWND ever becomes 64 bits wide on
// the host.
static_assert(sizeof(SWP) == 36, "SWP is nine 32-bit fields");

// Window text and control data, carried by WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS.
struct WNDPARAMS {
  // A combination of WPM_ bits that says which of the fields below take part in the message; the
  // others are not meaningful.
  ULONG fsStatus;
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
};
typedef WNDPARAMS* PWNDPARAMS;
#define WPM_TEXT 0x0001
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
// The length bits let a caller ask for the size first, allocate a buffer, and then ask for the
// content with WPM_TEXT, WPM_CTLDATA or WPM_PRESPARAMS.
#define WPM_CCHTEXT 0x0008
#define WPM_CBCTLDATA 0x0010
#define WPM_CBPRESPARAMS 0x0020

// mp2 of WM_CREATE (mp1 is the control data).
struct CREATESTRUCT {
  // The members are the parameters of WinCreateWindow in exactly reversed order, from pPresParams
  // back to hwndParent. Keep both lists in step when reading or filling the structure.
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PCSZ pszText;
  // The WC_ constants have this type too, so the value may be a small class number instead of the
  // address of a string. Compare it with them before reading characters through it.
  PCSZ pszClass;
  HWND hwndParent;
};
typedef CREATESTRUCT* PCREATESTRUCT;

// Presentation parameters: a block of (id, size, value) entries.
struct PARAM {
  // An entry is 8 bytes of header plus cb bytes of value, and the next entry begins right behind
  // the value. A 4-byte colour takes 12 bytes; the font "8.Helv" with its terminator has cb 7 and
  // takes 15, so a following entry can be unaligned. Do not step by sizeof(PARAM), which counts ab
  // and its padding.
  ULONG id;
  ULONG cb;
  BYTE ab[1];
};
typedef PARAM* NPPARAM;
typedef PARAM* PPARAM;
struct PRESPARAMS {
  ULONG cb;  // bytes of all entries that follow (each 8 + its cb)
  // Index 0 is the one usable element, since entries differ in length. Reach the others by
  // advancing 8 + cb bytes until the total equals the cb above: a colour and the font "8.Helv"
  // give 12 + 15 = 27.
  PARAM aparam[1];
};
typedef PRESPARAMS* PPRESPARAMS;

#define PP_FOREGROUNDCOLOR 1L
#define PP_FOREGROUNDCOLORINDEX 2L
#define PP_BACKGROUNDCOLOR 3L
#define PP_BACKGROUNDCOLORINDEX 4L
#define PP_HILITEFOREGROUNDCOLOR 5L
#define PP_HILITEBACKGROUNDCOLOR 7L
#define PP_DISABLEDFOREGROUNDCOLOR 9L
#define PP_BORDERCOLOR 13L
#define PP_FONTNAMESIZE 15L
#define PP_FONTHANDLE 16L
// Goes into the fs argument of WinQueryPresParam. Without it the search continues up the owner
// chain, so a value found need not have been set on the window itself.
#define QPF_NOINHERIT 0x0001

// ---------------------------------------------------------------------------------------------
// Special window handles and window relations.

#define HWND_DESKTOP ((HWND)1)
// These small numbers share the HWND type with real handles. HWND_DESKTOP and HWND_OBJECT serve as
// parents, the latter for windows that exist just to receive messages, while HWND_TOP and
// HWND_BOTTOM are meant for hwndInsertBehind.
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)
#define HWND_THREADCAPTURE ((HWND)5)

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8

// Window words. Positive indexes address the class's window data (QWL_USER is offset 0, which
// every window has room for, also the predefined classes); the negative ones are system words.
#define QWL_USER 0
// The prefix names the accessor to use: QWS_ goes with the UShort functions, QWL_ with ULong and
// QWP_ with Ptr. Reading QWP_PFNWP through WinQueryWindowULong would cut off the upper half of a
// 64-bit address.
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_HMQ (-4)
#define QWL_RESERVED (-5)

// ---------------------------------------------------------------------------------------------
// Window styles.

#define WS_VISIBLE 0x80000000UL
// The WS_ bits lie in the upper 16 bits of the style, and the control styles further down (BS_,
// SS_, ES_, LS_, MLS_, SLS_, CCS_) stay in the lower 16, so the two can be combined in one
// flStyle. A new control style must keep to the lower half.
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL
#define WS_MULTISELECT 0x00040000UL

// Class styles.
#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
// From here on the class bits have the same values as the window styles of the same name, for
// example 0x20000000 for both CS_CLIPCHILDREN and WS_CLIPCHILDREN. The lower CS_ bits have no such
// counterpart.
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_PARENTCLIP 0x08000000UL
#define CS_SAVEBITS 0x04000000UL
#define CS_SYNCPAINT 0x02000000UL

// Frame styles (FS_) and frame creation flags (FCF_).
#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SCREENALIGN 0x00000200UL
#define FS_MOUSEALIGN 0x00000400UL
#define FS_SIZEBORDER 0x00000800UL
#define FS_AUTOICON 0x00001000UL

// FCF_ and FS_ number the same features differently: FS_ICON is 0x1 but FCF_ICON is 0x4000, and
// 0x1 as an FCF_ flag means a title bar. FCF_ values go through pflCreateFlags of
// WinCreateStdWindow, not into a style argument.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
// Both buttons together, 0x10 | 0x20. Testing it with a plain & is also true when just one of them
// is set.
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_SYSMODAL 0x00010000UL
#define FCF_SCREENALIGN 0x00020000UL
#define FCF_MOUSEALIGN 0x00040000UL
#define FCF_AUTOICON 0x40000000UL
// 0x3F covers title bar, system menu, menu, size border and both buttons; 0xC00 adds shell
// position and task list; 0xC000 adds icon and accelerator table. Menu, icon and accelerator table
// are loaded from resources under idResources, so a program without them must clear those bits:
// 0xCC3F & ~0xC004 = 0x0C3B.
#define FCF_STANDARD 0x0000CC3FUL

// Frame control ids.
#define FID_SYSMENU 0x8002
// The parts of a frame are its children under these ids, so WinWindowFromID(hwndFrame, FID_CLIENT)
// finds the client. Keep the ids of a program's own children of a frame away from this range.
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

// Dialog results.
#define DID_OK 1
#define DID_CANCEL 2
// A 16-bit value held in the ULONG that WinDlgBox returns. Comparing the result with -1 would test
// for 0xFFFFFFFF and miss the error.
#define DID_ERROR 0xFFFF

// ---------------------------------------------------------------------------------------------
// Predefined window classes (class "names" that are small numbers, as in OS/2).

#define WC_FRAME ((PCSZ)(uintptr_t)0xFFFF0001UL)
// Class numbers dressed as string pointers. Compare them by value and do not pass them to string
// functions. The route through an unsigned constant and uintptr_t zero-extends them, giving
// 0x00000000FFFF0002 on a 64-bit host; a sign-extended copy would not compare equal.
#define WC_COMBOBOX ((PCSZ)(uintptr_t)0xFFFF0002UL)
#define WC_BUTTON ((PCSZ)(uintptr_t)0xFFFF0003UL)
#define WC_MENU ((PCSZ)(uintptr_t)0xFFFF0004UL)
#define WC_STATIC ((PCSZ)(uintptr_t)0xFFFF0005UL)
#define WC_ENTRYFIELD ((PCSZ)(uintptr_t)0xFFFF0006UL)
#define WC_LISTBOX ((PCSZ)(uintptr_t)0xFFFF0007UL)
#define WC_SCROLLBAR ((PCSZ)(uintptr_t)0xFFFF0008UL)
#define WC_TITLEBAR ((PCSZ)(uintptr_t)0xFFFF0009UL)
#define WC_MLE ((PCSZ)(uintptr_t)0xFFFF000AUL)
#define WC_SPINBUTTON ((PCSZ)(uintptr_t)0xFFFF0020UL)
#define WC_CONTAINER ((PCSZ)(uintptr_t)0xFFFF0025UL)
#define WC_SLIDER ((PCSZ)(uintptr_t)0xFFFF0026UL)
#define WC_VALUESET ((PCSZ)(uintptr_t)0xFFFF0027UL)
#define WC_NOTEBOOK ((PCSZ)(uintptr_t)0xFFFF0028UL)

// ---------------------------------------------------------------------------------------------
// Window messages.

#define WM_NULL 0x0000
// A window procedure that returns TRUE here stops the creation, and the creating call then yields
// NULLHANDLE. Return FALSE to go on.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
// The low word of mp1 is the command id and the low word of mp2 its source (CMDSRC_), so a button
// and a menu item with the same id reach the same handler.
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
// Makes WinGetMsg return FALSE, which ends the usual message loop; it is meant for the queue
// rather than for a window procedure.
#define WM_QUIT 0x002A
#define WM_PRESPARAMCHANGED 0x002F
// mp1 carries the control's id in the low word and its notification code in the high word. The
// codes overlap between control classes: 1 is BN_CLICKED, LN_SELECT, EN_SETFOCUS and CBN_EFCHANGE
// alike. Decide by id first, then by code.
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_CONTROLPOINTER 0x0038
#define WM_QUERYDLGCODE 0x003A
// Arrives once the dialog's controls exist, with the pCreateParams of WinDlgBox or WinLoadDlg in
// mp2. Return TRUE if the handler moved the focus itself; with FALSE the dialog sets it to its
// default control.
#define WM_INITDLG 0x003B
#define WM_FORMATFRAME 0x0041
#define WM_UPDATEFRAME 0x0042
#define WM_SETICON 0x0047
#define WM_QUERYICON 0x0048
#define WM_ERASEBACKGROUND 0x004F
#define WM_WINDOWPOSCHANGED 0x0055
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_CHAR 0x007A
// Start of the range for a program's private messages. The control messages in this header lie
// below it, the highest being SLM_SETTICKSIZE at 0x0372.
#define WM_USER 0x1000

// WM_CHAR: mp1 = flags (KC_*) | repeat count << 16 | scan code << 24; mp2 = character | virtual
// key (VK_*) << 16.
#define KC_CHAR 0x0001
// Each part of the message is valid just when its flag is set, so test KC_CHAR before using
// CHARMSG_CHR and KC_VIRTUALKEY before CHARMSG_VKEY. For example, flags KC_CHAR | KC_SCANCODE
// (0x0005), repeat count 1 and scan code 0x1E give mp1 = 0x1E010005.
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
// Pressing and releasing a key both produce WM_CHAR. A handler that ignores this flag acts twice
// per keystroke.
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800
#define KC_TOGGLE 0x1000
#define KC_INVALIDCHAR 0x2000

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
// The main Enter key; the one on the numeric keypad is VK_ENTER. Code that reacts to Enter
// normally has to accept both.
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E

// These macros take the message parameter itself, not a pointer to the message. The flags come
// from mp1, the character and virtual key from mp2, and mixing them up still compiles.
#define CHARMSG_FS(mp1) SHORT1FROMMP(mp1)
#define CHARMSG_CHR(mp2) SHORT1FROMMP(mp2)
#define CHARMSG_VKEY(mp2) SHORT2FROMMP(mp2)

// WM_COMMAND sources (low word of mp2).
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

// WM_SYSCOMMAND commands.
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008

// WinPeekMsg options.
#define PM_REMOVE 0x0001
// Leaves the message in the queue, so the next call finds it again. A loop that peeks this way
// must still remove it with PM_REMOVE or WinGetMsg.
#define PM_NOREMOVE 0x0000

// ---------------------------------------------------------------------------------------------
// Buttons.

#define BS_PUSHBUTTON 0L
#define BS_CHECKBOX 1L
// The AUTO kinds change their own check mark when clicked. The plain ones just notify, and the
// owner must answer with BM_SETCHECK.
#define BS_AUTOCHECKBOX 2L
#define BS_RADIOBUTTON 3L
#define BS_AUTORADIOBUTTON 4L
#define BS_3STATE 5L
#define BS_AUTO3STATE 6L
#define BS_USERBUTTON 7L
// The button kinds are numbers, not bits: BS_RADIOBUTTON (3) contains the bits of BS_CHECKBOX and
// BS_AUTOCHECKBOX. Mask before comparing: a default radio button is 0x0403, and 0x0403 & 0x000F =
// 3.
#define BS_PRIMARYSTYLES 0x000FL
#define BS_BITMAP 0x0040L
#define BS_ICON 0x0080L
#define BS_HELP 0x0100L
#define BS_SYSCOMMAND 0x0200L
#define BS_DEFAULT 0x0400L
#define BS_NOPOINTERFOCUS 0x0800L
#define BS_NOBORDER 0x1000L
#define BS_NOCURSORSELECT 0x2000L
#define BS_AUTOSIZE 0x4000L

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126

#define BN_CLICKED 1
#define BN_DBLCLICKED 2
#define BN_PAINT 3

// ---------------------------------------------------------------------------------------------
// Static controls and text drawing flags used as static styles.

#define SS_TEXT 0x0001L
// The static kinds are numbers in the low four bits as well, so SS_ICON (3) is not a text group
// box. Compare the masked value instead of testing single bits.
#define SS_GROUPBOX 0x0002L
#define SS_ICON 0x0003L
#define SS_BITMAP 0x0004L
#define SS_FGNDRECT 0x0005L
#define SS_HALFTONERECT 0x0006L
#define SS_BKGNDRECT 0x0007L
#define SS_FGNDFRAME 0x0008L
#define SS_HALFTONEFRAME 0x0009L
#define SS_BKGNDFRAME 0x000AL
#define SS_SYSICON 0x000BL
#define SS_AUTOSIZE 0x0040L

// With SS_TEXT these flags are added to the window style: SS_TEXT | DT_CENTER | DT_VCENTER =
// 0x0501. DT_LEFT and DT_TOP are zero and cannot be tested with &; they apply when no other
// alignment bit is set. DT_TEXTATTRS has the same value as SS_AUTOSIZE, so its meaning depends on
// where it is used.
#define DT_LEFT 0x00000000L
#define DT_QUERYEXTENT 0x00000002L
#define DT_UNDERSCORE 0x00000010L
#define DT_STRIKEOUT 0x00000020L
#define DT_TEXTATTRS 0x00000040L
#define DT_EXTERNALLEADING 0x00000080L
#define DT_CENTER 0x00000100L
#define DT_RIGHT 0x00000200L
#define DT_TOP 0x00000000L
#define DT_VCENTER 0x00000400L
#define DT_BOTTOM 0x00000800L
#define DT_HALFTONE 0x00001000L
#define DT_MNEMONIC 0x00002000L
#define DT_WORDBREAK 0x00004000L
#define DT_ERASERECT 0x00008000L

#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101

// ---------------------------------------------------------------------------------------------
// Entry field.

#define ES_LEFT 0x00000000L
#define ES_CENTER 0x00000001L
#define ES_RIGHT 0x00000002L
#define ES_AUTOSCROLL 0x00000004L
#define ES_MARGIN 0x00000008L
#define ES_AUTOTAB 0x00000010L
#define ES_READONLY 0x00000020L
#define ES_COMMAND 0x00000040L
#define ES_UNREADABLE 0x00000080L
#define ES_AUTOSIZE 0x00000200L

// Asking also resets the changed state, so a second query without an edit in between answers
// FALSE. Keep the result if it is needed twice.
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_QUERYREADONLY 0x014A
#define EM_SETREADONLY 0x014B

#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_MEMERROR 0x0010
#define EN_OVERFLOW 0x0020

// Control data of an entry field (optional; the default text limit is 32).
struct ENTRYFDATA {
  USHORT cb;
  // Sixteen bits limit this way of setting the length to 65535 characters. Text longer than the
  // default of 32 needs either this structure at creation or EM_SETTEXTLIMIT before the text is
  // set.
  USHORT cchEditLimit;
  USHORT ichMinSel;
  USHORT ichMaxSel;
};
typedef ENTRYFDATA* PENTRYFDATA;

// ---------------------------------------------------------------------------------------------
// List box and combo box.

#define LS_MULTIPLESEL 0x00000001L
#define LS_OWNERDRAW 0x00000002L
#define LS_NOADJUSTPOS 0x00000004L
#define LS_HORZSCROLL 0x00000008L

#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0004L

#define LM_QUERYITEMCOUNT 0x0160
// mp1 is the position or one of LIT_END, LIT_SORTASCENDING and LIT_SORTDESCENDING; the reply is
// the index actually used. With sorting the place is not known beforehand, so pass that reply on
// to LM_SETITEMHANDLE.
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
// Items behind the deleted one move down by one index. Delete several from the highest index to
// the lowest, or the remaining indexes point to the wrong items.
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
// mp1 is the item to search behind. In a multiple-selection list, start with LIT_FIRST and pass
// each reply back in until LIT_NONE comes.
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016A
#define LM_SEARCHSTRING 0x016B
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E

// The same number means different things by direction: -1 is LIT_NONE as a reply but LIT_FIRST or
// LIT_END as an argument, -2 is LIT_MEMERROR or LIT_SORTASCENDING, -3 is LIT_ERROR or
// LIT_SORTDESCENDING. Convert a reply to a signed type before comparing.
#define LIT_CURSOR (-4)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)

#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

#define CBM_SHOWLIST 0x0170
#define CBM_HILITE 0x0171
#define CBM_ISLISTSHOWING 0x0172

#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_MEMERROR 3
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// ---------------------------------------------------------------------------------------------
// Multi-line entry field.

typedef LONG IPT;
typedef IPT* PIPT;

#define MLS_WORDWRAP 0x00000001L
#define MLS_BORDER 0x00000002L
#define MLS_VSCROLL 0x00000004L
#define MLS_HSCROLL 0x00000008L
#define MLS_READONLY 0x00000010L
#define MLS_IGNORETAB 0x00000020L
#define MLS_DISABLEUNDO 0x00000040L

#define MLM_SETTEXTLIMIT 0x01B0
#define MLM_QUERYTEXTLIMIT 0x01B1
#define MLM_SETREADONLY 0x01B8
#define MLM_QUERYREADONLY 0x01B9
#define MLM_QUERYLINECOUNT 0x01BC
#define MLM_QUERYTEXTLENGTH 0x01C0
#define MLM_FORMAT 0x01C1
// Must come before MLM_IMPORT and MLM_EXPORT, because it names the buffer they work on. Long text
// is moved in several rounds, with the insertion point passed by address and advanced by the
// control.
#define MLM_SETIMPORTEXPORT 0x01C2
#define MLM_IMPORT 0x01C3
#define MLM_EXPORT 0x01C4
#define MLM_DELETE 0x01C6
#define MLM_INSERT 0x01C9

// The format decides the line ends in the transfer buffer: CFTEXT uses carriage return and line
// feed, NOTRANS a line feed alone. Using different formats for import and export changes the
// text's length.
#define MLFIE_CFTEXT 0
#define MLFIE_NOTRANS 1
#define MLFIE_WINFMT 2

// ---------------------------------------------------------------------------------------------
// Slider.

#define SLS_HORIZONTAL 0x00000000L
#define SLS_VERTICAL 0x00000001L
#define SLS_CENTER 0x00000000L
#define SLS_BOTTOM 0x00000002L
#define SLS_TOP 0x00000004L
// Left and right reuse the bits of bottom and top (2 and 4), as the button and home styles below
// also do. SLS_VERTICAL decides which reading applies, so changing the orientation changes what
// these bits mean.
#define SLS_LEFT 0x00000002L
#define SLS_RIGHT 0x00000004L
#define SLS_SNAPTOINCREMENT 0x00000008L
#define SLS_BUTTONSBOTTOM 0x00000010L
#define SLS_BUTTONSLEFT 0x00000010L
#define SLS_BUTTONSTOP 0x00000020L
#define SLS_BUTTONSRIGHT 0x00000020L
#define SLS_OWNERDRAW 0x00000040L
#define SLS_READONLY 0x00000080L
#define SLS_RIBBONSTRIP 0x00000100L
#define SLS_HOMELEFT 0x00000000L
#define SLS_HOMEBOTTOM 0x00000000L
#define SLS_HOMERIGHT 0x00000200L
#define SLS_HOMETOP 0x00000200L
#define SLS_PRIMARYSCALE1 0x00000000L
#define SLS_PRIMARYSCALE2 0x00000400L

#define SLM_ADDDETENT 0x0369
#define SLM_QUERYDETENTPOS 0x036A
#define SLM_QUERYSCALETEXT 0x036B
#define SLM_QUERYSLIDERINFO 0x036C
#define SLM_QUERYTICKPOS 0x036D
#define SLM_QUERYTICKSIZE 0x036E
#define SLM_REMOVEDETENT 0x036F
#define SLM_SETSCALETEXT 0x0370
#define SLM_SETSLIDERINFO 0x0371
#define SLM_SETTICKSIZE 0x0372

#define SMA_SHAFTDIMENSIONS 0x0000
#define SMA_SHAFTPOSITION 0x0001
#define SMA_SLIDERARMDIMENSIONS 0x0002
#define SMA_SLIDERARMPOSITION 0x0003
// Goes into the high word of mp1, next to one of the four kinds above in the low word. Asking for
// the arm position as an increment is therefore SMA_SLIDERARMPOSITION with SMA_INCREMENTVALUE,
// 0x00010003.
#define SMA_RANGEVALUE 0x0000
#define SMA_INCREMENTVALUE 0x0001
#define SMA_SETALLTICKS 0xFFFF

#define SLN_CHANGE 1
// Sent while the arm is being dragged; SLN_CHANGE reports the final position. Do costly work on
// the latter.
#define SLN_SLIDERTRACK 2

// Control data of a slider: the increments and their spacing (0: fit to the window) of both
// scales.
struct SLDCDATA {
  ULONG cbSize;
  // Counts positions, and they are numbered from 0. A slider for 0 to 100 percent needs 101
  // increments, the last being number 100.
  USHORT usScale1Increments;
  USHORT usScale1Spacing;
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
};
typedef SLDCDATA* PSLDCDATA;
static_assert(sizeof(SLDCDATA) == 12, "SLDCDATA is ULONG + 4 USHORT");

// ---------------------------------------------------------------------------------------------
// Container.

#define CCS_EXTENDSEL 0x00000001L
#define CCS_MULTIPLESEL 0x00000002L
#define CCS_SINGLESEL 0x00000004L
#define CCS_AUTOPOSITION 0x00000008L
#define CCS_VERIFYPOINTERS 0x00000010L
#define CCS_READONLY 0x00000020L
// Fixes the record layout for the whole container: records are then MINIRECORDCORE, and reading
// them as RECORDCORE runs past hptrIcon into other data.
#define CCS_MINIRECORDCORE 0x00000040L

// The view (CV_) and the attributes (CA_) share flWindowAttr without overlapping, for example
// CV_DETAIL | CA_DETAILSVIEWTITLES = 0x4008. CM_SETCNRINFO replaces the whole field, so query it
// first when changing just one bit.
#define CV_TEXT 0x00000001L
#define CV_NAME 0x00000002L
#define CV_ICON 0x00000004L
#define CV_DETAIL 0x00000008L
#define CV_FLOW 0x00000010L
#define CV_MINI 0x00000020L
#define CV_TREE 0x00000040L

#define CA_CONTAINERTITLE 0x00000200L
#define CA_TITLESEPARATOR 0x00000400L
#define CA_TITLELEFT 0x00000800L
#define CA_TITLERIGHT 0x00001000L
#define CA_TITLECENTER 0x00000000L
#define CA_OWNERDRAW 0x00002000L
#define CA_DETAILSVIEWTITLES 0x00004000L
#define CA_ORDEREDTARGETEMPH 0x00008000L
#define CA_DRAWBITMAP 0x00010000L
#define CA_DRAWICON 0x00020000L
#define CA_TITLEREADONLY 0x00040000L
#define CA_OWNERPAINTBACKGROUND 0x00080000L
#define CA_MIXEDTARGETEMPH 0x00100000L
#define CA_TREELINE 0x00200000L

// Field attributes of a details-view column.
#define CFA_LEFT 0x00000001L
#define CFA_RIGHT 0x00000002L
#define CFA_CENTER 0x00000004L
#define CFA_TOP 0x00000008L
#define CFA_VCENTER 0x00000010L
#define CFA_BOTTOM 0x00000020L
#define CFA_INVISIBLE 0x00000040L
#define CFA_BITMAPORICON 0x00000100L
#define CFA_SEPARATOR 0x00000200L
#define CFA_HORZSEPARATOR 0x00000400L
// The record holds a PSZ at offStruct, not the characters themselves, so the text must stay in
// place while the column can be drawn.
#define CFA_STRING 0x00000800L
#define CFA_OWNER 0x00001000L
#define CFA_DATE 0x00002000L
#define CFA_TIME 0x00004000L
#define CFA_FIREADONLY 0x00008000L
#define CFA_FITITLEREADONLY 0x00010000L
#define CFA_ULONG 0x00020000L

// Positions and orders (record and column insertion, queries).
#define CMA_TOP 0x0001
// CMA_ values have meaning just within their own group: 0x0001 is CMA_TOP, CMA_ITEMORDER, CMA_FREE
// and CMA_PSORTRECORD. Check which message and parameter a value is for before reusing it.
#define CMA_BOTTOM 0x0002
#define CMA_LEFT 0x0004
#define CMA_RIGHT 0x0008
#define CMA_FIRST 0x0010
#define CMA_LAST 0x0020
#define CMA_END 0x0040
#define CMA_PREV 0x0080
#define CMA_NEXT 0x0100
#define CMA_PARENT 0x8000
#define CMA_FIRSTCHILD 0x10000
#define CMA_LASTCHILD 0x20000
// CM_QUERYRECORD enumeration order.
#define CMA_ITEMORDER 0x0001
#define CMA_WINDOW 0x0002
#define CMA_WORKSPACE 0x0004
#define CMA_ZORDER 0x0008
// CM_REMOVERECORD / CM_REMOVEDETAILFIELDINFO flags.
#define CMA_FREE 0x0001
#define CMA_INVALIDATE 0x0002
// CM_SETCNRINFO mask.
#define CMA_PSORTRECORD 0x0001
// The mask tells the container which CNRINFO fields to take over. A field that was filled in but
// not named here has no effect.
#define CMA_PFIELDINFOLAST 0x0002
#define CMA_PFIELDINFOOBJECT 0x0004
#define CMA_CB 0x0008
#define CMA_CYLINESPACING 0x0010
#define CMA_CXTREEINDENT 0x0020
#define CMA_CXTREELINE 0x0040
#define CMA_CNRTITLE 0x0080
#define CMA_FLWINDOWATTR 0x0100
#define CMA_PTLORIGIN 0x0200
#define CMA_DELTA 0x0400
#define CMA_SLBITMAPORICON 0x0800
#define CMA_SLTREEBITMAPORICON 0x1000
#define CMA_TREEBITMAP 0x2000
#define CMA_TREEICON 0x4000
#define CMA_XVERTSPLITBAR 0x8000

#define CM_ALLOCDETAILFIELDINFO 0x0330
// Records are allocated by the container, filled in, linked through preccNextRecord and then
// passed to CM_INSERTRECORD. mp1 is the number of bytes wanted beyond the record header. Release
// them with CM_FREERECORD, or with CMA_FREE on removal, not with the program's own allocator.
#define CM_ALLOCRECORD 0x0331
#define CM_ARRANGE 0x0332
#define CM_ERASERECORD 0x0335
#define CM_FREEDETAILFIELDINFO 0x0338
#define CM_FREERECORD 0x0339
#define CM_INSERTDETAILFIELDINFO 0x033B
#define CM_INSERTRECORD 0x033C
#define CM_INVALIDATEDETAILFIELDINFO 0x033D
#define CM_INVALIDATERECORD 0x033E
#define CM_QUERYCNRINFO 0x0340
#define CM_QUERYDETAILFIELDINFO 0x0341
#define CM_QUERYRECORD 0x0343
#define CM_QUERYRECORDEMPHASIS 0x0344
#define CM_REMOVEDETAILFIELDINFO 0x0348
#define CM_REMOVERECORD 0x0349
#define CM_SETCNRINFO 0x034C
#define CM_SETRECORDEMPHASIS 0x034D

#define CN_ENTER 106
#define CN_EMPHASIS 108
#define CN_KILLFOCUS 109
#define CN_SETFOCUS 112

#define CRA_SELECTED 0x00000001L
#define CRA_CURSORED 0x00000004L

struct TREEITEMDESC;

struct RECORDCORE {
  // A program's own record begins with this structure and adds its fields behind it, which lets
  // the same pointer serve the container and the program. Inserting a member in front would break
  // the cast.
  ULONG cb;
  ULONG flRecordAttr;
  POINTL ptlIcon;
  RECORDCORE* preccNextRecord;
  PSZ pszIcon;
  HPOINTER hptrIcon;
  HPOINTER hptrMiniIcon;
  HBITMAP hbmBitmap;
  HBITMAP hbmMiniBitmap;
  TREEITEMDESC* pTreeItemDesc;
  // One text per view: pszIcon for the icon view, pszText for text, pszName for name and pszTree
  // for tree. A record shown in several views needs each of them set; they may point to the same
  // string.
  PSZ pszText;
  PSZ pszName;
  PSZ pszTree;
};
typedef RECORDCORE* PRECORDCORE;

struct MINIRECORDCORE {
  // The members down to hptrIcon match the start of RECORDCORE in order and size, so code that
  // touches nothing beyond them can handle both kinds. Keep the two in step.
  ULONG cb;
  ULONG flRecordAttr;
  POINTL ptlIcon;
  MINIRECORDCORE* preccNextRecord;
  PSZ pszIcon;
  HPOINTER hptrIcon;
};
typedef MINIRECORDCORE* PMINIRECORDCORE;

struct FIELDINFO {
  ULONG cb;
  ULONG flData;
  ULONG flTitle;
  PVOID pTitleData;
  // Take it with offsetof on the program's record type. RECORDCORE has its natural size on this
  // host, so an offset counted by hand for 32-bit pointers would hit the wrong bytes.
  ULONG offStruct;  // offset of the column's value within a record (from the record's start)
  PVOID pUserData;
  FIELDINFO* pNextFieldInfo;
  ULONG cxWidth;
};
typedef FIELDINFO* PFIELDINFO;

struct FIELDINFOINSERT {
  ULONG cb;
  PFIELDINFO pFieldInfoOrder;  // CMA_FIRST, CMA_END or the column to insert behind
  ULONG fInvalidateFieldInfo;
  // Must equal the number of FIELDINFO blocks linked through pNextFieldInfo.
  ULONG cFieldInfoInsert;
};
typedef FIELDINFOINSERT* PFIELDINFOINSERT;

struct RECORDINSERT {
  ULONG cb;
  PRECORDCORE pRecordOrder;  // CMA_FIRST, CMA_END or the record to insert behind
  // NULL inserts at the root level; another record makes the new ones its children in the tree
  // view.
  PRECORDCORE pRecordParent;
  // With FALSE nothing is redrawn yet. When filling a container in many steps, leave it FALSE and
  // send CM_INVALIDATERECORD once at the end.
  ULONG fInvalidateRecord;
  ULONG zOrder;
  ULONG cRecordsInsert;
};
typedef RECORDINSERT* PRECORDINSERT;

struct CNRINFO {
  ULONG cb;
  // Holds the address of a comparison function rather than data, in spite of its PVOID type, and
  // needs a cast when it is set.
  PVOID pSortRecord;
  PFIELDINFO pFieldInfoLast;
  PFIELDINFO pFieldInfoObject;
  PSZ pszCnrTitle;
  ULONG flWindowAttr;
  POINTL ptlOrigin;
  ULONG cDelta;
  ULONG cRecords;
  SIZEL slBitmapOrIcon;
  SIZEL slTreeBitmapOrIcon;
  HBITMAP hbmExpanded;
  HBITMAP hbmCollapsed;
  HPOINTER hptrExpanded;
  HPOINTER hptrCollapsed;
  LONG cyLineSpacing;
  LONG cxTreeIndent;
  LONG cxTreeLine;
  ULONG cFields;
  LONG xVertSplitbar;
};
typedef CNRINFO* PCNRINFO;

// mp2 of WM_CONTROL CN_ENTER.
struct NOTIFYRECORDENTER {
  HWND hwndCnr;
  ULONG fKey;  // TRUE: the Enter key, FALSE: a double click
  // NULL when the double click hit empty space, so check it before use.
  PRECORDCORE pRecord;
};
typedef NOTIFYRECORDENTER* PNOTIFYRECORDENTER;

// mp2 of WM_CONTROL CN_EMPHASIS.
struct NOTIFYRECORDEMPHASIS {
  HWND hwndCnr;
  PRECORDCORE pRecord;
  // Tells what changed, not the new state; look that up in pRecord->flRecordAttr. Moving a single
  // selection can produce one notice for the record losing CRA_SELECTED and another for the one
  // gaining it.
  ULONG fEmphasisMask;  // the CRA_ attributes that changed
};
typedef NOTIFYRECORDEMPHASIS* PNOTIFYRECORDEMPHASIS;

// ---------------------------------------------------------------------------------------------
// Message boxes.

#define MB_OK 0x0000
// A box style takes one value from each digit: buttons in the lowest, icon in the next, default
// button in the third. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 = 0x0114. Values of one group
// must not be combined: the question and exclamation icons together give 0x0030, the asterisk.
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008

#define MB_NOICON 0x0000
#define MB_CUANOTIFICATION 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_CUAWARNING 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_CUACRITICAL 0x0040
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_CUAWARNING
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_CUACRITICAL
#define MB_ERROR MB_CRITICAL

#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
// OK and Cancel have the same numbers as DID_OK and DID_CANCEL; the other results have no such
// counterpart.
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// ---------------------------------------------------------------------------------------------
// Window positioning.

#define SWP_SIZE 0x0001
// WinSetWindowPos uses x and y with this flag, cx and cy with SWP_SIZE, and hwndInsertBehind with
// SWP_ZORDER. Arguments without their flag are ignored, so moving a window does not require
// knowing its size.
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_EXTSTATECHANGE 0x0200
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000
#define SWP_FOCUSACTIVATE 0x2000
#define SWP_FOCUSDEACTIVATE 0x4000

// ---------------------------------------------------------------------------------------------
// System values.

#define SV_SWAPBUTTON 0
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_ALARM 6
#define SV_CXSCREEN 20
// Needed to place something from the top, because y grows upwards. On a screen 1080 high, a window
// 200 high and 50 below the top edge gets y = 1080 - 50 - 200 = 830.
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CXBORDER 26
#define SV_CYBORDER 27
#define SV_CXDLGFRAME 28
#define SV_CYDLGFRAME 29
#define SV_CYTITLEBAR 30
#define SV_CXMINMAXBUTTON 33
#define SV_CYMINMAXBUTTON 34
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 37
#define SV_CXICON 38
#define SV_CYICON 39
#define SV_CXPOINTER 40
#define SV_CYPOINTER 41

// ---------------------------------------------------------------------------------------------
// Errors reported by WinGetLastError: severity in the high word, the code in the low word.

#define SEVERITY_NOERROR 0x0000
#define SEVERITY_WARNING 0x0004
#define SEVERITY_ERROR 0x0008
#define SEVERITY_SEVERE 0x000C
#define SEVERITY_UNRECOVERABLE 0x0010
// MAKEERRORID(SEVERITY_ERROR, PMERR_INVALID_HWND) gives 0x00081001. The USHORT cast keeps a
// negative or oversized code from spilling into the severity.
#define MAKEERRORID(sev, code) ((ERRORID)(((ULONG)(sev) << 16) | (USHORT)(code)))
#define ERRORIDERROR(errid) ((USHORT)(errid))
#define ERRORIDSEV(errid) ((USHORT)((errid) >> 16))

// Bare codes without a severity. Compare them with ERRORIDERROR(id), since the full value from
// WinGetLastError also has the high word set.
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_FLAG 0x1019
#define PMERR_NO_MSG_QUEUE 0x1036
#define PMERR_RESOURCE_NOT_FOUND 0x100A
#define PMERR_INVALID_PARAMETER 0x1208
#define PMERR_INVALID_WINDOW_CLASS 0x1010
#define PMERR_NOT_IN_A_PM_SESSION 0x1051
#define PMERR_MSG_QUEUE_ALREADY_EXISTS 0x100D

// ---------------------------------------------------------------------------------------------
// Anchor blocks and message queues.

HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// Comes after WinInitialize and before the thread creates windows; tear down in reverse, with
// WinDestroyMsgQueue before WinTerminate. A cmsg of 0 asks for the default queue size.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
// Reading the error also clears it, so store the result, and call it directly after the failing
// function, before another call replaces it.
ERRORID WinGetLastError(HAB hab);

// Messages.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Runs the window procedure and waits for its answer, so the parameters may point to the caller's
// local variables. WinPostMsg returns before the message is handled, and data passed by pointer
// there must outlive the call.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinInSendMsg(HAB hab);
// A window procedure passes on here what it does not handle itself, or default behaviour such as
// painting and closing is lost. Dialog procedures use WinDefDlgProc instead.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Classes and windows.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams);
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG styleClient, HMODULE hmod, ULONG idResources, PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Returns the previous procedure. The new one must keep it and call it for messages it does not
// handle, otherwise the control loses its behaviour.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
HAB WinQueryAnchorBlock(HWND hwnd);

HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
// The child of hwnd (with fChildren, the deepest descendant) that is visible under the point,
// given in hwnd's coordinates; hwnd itself when no child is; NULLHANDLE outside it.
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);

// cchBufferMax includes the terminating zero, which WinQueryWindowTextLength does not count.
// Allocate that length plus 1, or the last character is cut off.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
// A NULL rectangle means the whole window. The call marks the area as needing paint, and the
// drawing itself follows with WM_PAINT.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
// Moves sizeof(PVOID) bytes, 8 on a 64-bit host. A class that stores pointers at positive offsets
// must request that much in cbWindowData and space its offsets accordingly.
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs);

// Pointers (icons) from the program's resources.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);

// Dialogs from the program's templates (os2/pm/resources.h).
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
// Creates the dialog without waiting. WinDlgBox is this call followed by WinProcessDlg and
// WinDestroyWindow, so a caller that loads the dialog itself also has to destroy it.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
// Hides the dialog and ends WinProcessDlg with usResult, but does not destroy the window. After
// WinLoadDlg and WinProcessDlg the controls can therefore still be read until WinDestroyWindow.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Its default for WM_COMMAND dismisses the dialog with the command id as the result. A dialog
// procedure that wants to stay open, for instance after invalid input, must return without passing
// that message on.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Message boxes: modal, owned by hwndOwner; the result is the MBID_ of the button pressed, or
// MBID_ERROR when no box could be shown.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);
