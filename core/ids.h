// Resource and control ids of the installer program.
#pragma once

#include "os2/os2def.h"

// Pointers (icons).
inline constexpr ULONG IDP_WINDOW_ICON = 261;   // window icon of every page
inline constexpr ULONG IDP_FOLDER_LARGE = 380;  // folder icon
inline constexpr ULONG IDP_FOLDER_SMALL = 381;  // folder icon shown by the destination container

// Bitmaps: the side pictures of the pages.
inline constexpr ULONG IDB_PICTURE_FIRST = 316;
inline constexpr ULONG IDB_PICTURE_LAST = 323;
inline constexpr ULONG IDB_PICTURE_WELCOME = 316;
inline constexpr ULONG IDB_PICTURE_LICENCE = 317;
inline constexpr ULONG IDB_PICTURE_COMMON = 318;  // pages 2, 3, 4, 5 and 8
inline constexpr ULONG IDB_PICTURE_TYPE = 319;
inline constexpr ULONG IDB_PICTURE_DESTINATION = 320;
inline constexpr ULONG IDB_PICTURE_READY = 321;
inline constexpr ULONG IDB_PICTURE_PROGRESS = 322;
inline constexpr ULONG IDB_PICTURE_COMPLETED = 323;

// Dialogs.
inline constexpr ULONG IDD_QUESTION = 269;
inline constexpr ULONG IDD_PAGE_FIRST = 330;  // page index 0; page i is 330 + i
inline constexpr ULONG IDD_PAGE_LAST = 341;

// Controls of the question dialog.
inline constexpr ULONG IDC_QUESTION_YES = 265;
inline constexpr ULONG IDC_QUESTION_NO = 266;
inline constexpr ULONG IDC_QUESTION_CANCEL = 267;
inline constexpr ULONG IDC_QUESTION_ALL = 268;
inline constexpr ULONG IDC_QUESTION_TEXT = 270;

// Controls of the pages.
inline constexpr ULONG IDC_EXIT = 258;       // "Exit Installation"
inline constexpr ULONG IDC_SEPARATOR = 348;  // group box drawn as the line above the buttons
inline constexpr ULONG IDC_HEADING = 349;
inline constexpr ULONG IDC_LAYOUT_FIRST = 355;  // ids moved by the layout fitting: 355 to 373
inline constexpr ULONG IDC_LAYOUT_LAST = 373;
inline constexpr ULONG IDC_TEXT1 = 356;
inline constexpr ULONG IDC_TEXT2 = 357;
inline constexpr ULONG IDC_TEXT3 = 358;
inline constexpr ULONG IDC_DESCRIPTION = 359;  // opens the product description
inline constexpr ULONG IDC_LICENCE_TEXT = 360;
inline constexpr ULONG IDC_AGREE = 361;
inline constexpr ULONG IDC_CHOICE1 = 362;
inline constexpr ULONG IDC_CHOICE2 = 363;
inline constexpr ULONG IDC_SITE4 = 364;
inline constexpr ULONG IDC_SITE3 = 365;
inline constexpr ULONG IDC_DIRECTORIES = 366;   // destination container
inline constexpr ULONG IDC_DESTINATION = 367;   // destination entry field
inline constexpr ULONG IDC_DRIVES = 368;        // destination drive list
inline constexpr ULONG IDC_REBOOT_LATER = 368;  // page 11 radio button
inline constexpr ULONG IDC_PROGRESS = 369;      // slider
inline constexpr ULONG IDC_BACK = 370;
inline constexpr ULONG IDC_NEXT = 371;
inline constexpr ULONG IDC_PROGRESS_BOX = 372;
inline constexpr ULONG IDC_CHOICE_BOX = 373;

// The viewer's multi-line entry field.
inline constexpr ULONG IDC_VIEWER_TEXT = 999;
