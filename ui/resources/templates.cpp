// Dialog templates of the program: the twelve wizard pages 330 to 341 and the question 269.
// Positions are dialog units, origin at the dialog's lower-left corner.
#include "ui/resources/templates.h"

#include <array>
#include <vector>

#include "core/ids.h"

#ifndef GWQ_ANNOUNCEMENT_LIST_URL
#error "GWQ_ANNOUNCEMENT_LIST_URL (the announcement list's web address) is set by the build"
#endif

namespace {

// Presentation Manager's font notation: the point size, a dot, then the face name.
constexpr PCSZ FontNormal = "9.WarpSans";
constexpr PCSZ FontBold = "9.WarpSans Bold";

// Part of every control style below, since a control created without WS_VISIBLE stays hidden until
// code shows it.
constexpr ULONG Visible = WS_VISIBLE;
// WS_GROUP makes a text begin a new group, so a text that follows radio buttons also ends theirs.
constexpr ULONG TextStyle = Visible | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK;
// For a line that must stay on one row: without DT_WORDBREAK, text too wide for the rectangle is
// cut off and not wrapped.
constexpr ULONG TextNoWrapStyle = Visible | WS_GROUP | SS_TEXT | DT_LEFT | DT_TOP;
constexpr ULONG HeadingStyle = Visible | WS_GROUP | SS_TEXT | DT_CENTER | DT_VCENTER | DT_WORDBREAK;
constexpr ULONG GroupBoxStyle = Visible | WS_GROUP | SS_GROUPBOX;
constexpr ULONG PushStyle = Visible | WS_TABSTOP | BS_PUSHBUTTON;
// Has no WS_GROUP on purpose of grouping: the buttons belong to the group begun by the ChoiceBox
// before them, and within it BS_AUTORADIOBUTTON unchecks the others when one is clicked. WS_GROUP
// here would make each button a group of its own, and several could be on at once.
constexpr ULONG RadioStyle = Visible | WS_TABSTOP | BS_AUTORADIOBUTTON;
// The box toggles itself when clicked, so page code only has to ask for its state.
constexpr ULONG CheckBoxStyle = Visible | WS_TABSTOP | BS_AUTOCHECKBOX;
// MLS_READONLY shuts out the user's typing. MLS_IGNORETAB leaves the Tab key to the dialog, so the
// keyboard can move on from the text to the next control.
constexpr ULONG LicenceStyle =
    Visible | WS_TABSTOP | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY | MLS_IGNORETAB;
// ES_AUTOSCROLL lets a path longer than the visible field scroll while it is typed.
constexpr ULONG EntryStyle = Visible | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN;
constexpr ULONG ContainerStyle = Visible | WS_TABSTOP | CCS_SINGLESEL | CCS_READONLY | CCS_AUTOPOSITION;
// The user can pick an item but not type one. A combination box's height includes its dropped-down
// list, so the 32 units given on the destination page cover the closed field and the open list
// together.
constexpr ULONG DriveListStyle = Visible | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST;
// SLS_READONLY keeps the user from moving the arm, and SLS_RIBBONSTRIP fills the shaft up to it;
// together they turn the slider into a progress bar.
constexpr ULONG SliderStyle = Visible | 0x1A4;  // SLS_TOP | SLS_BUTTONSTOP | SLS_READONLY | SLS_RIBBONSTRIP
// Stops the build if the named styles ever add up to something other than the literal used above.
static_assert((SLS_TOP | SLS_BUTTONSTOP | SLS_READONLY | SLS_RIBBONSTRIP) == 0x1A4);

// The braces fill DLGITEMTEMPLATE by position, and the four SHORTs in a row would still compile if
// swapped. Text, font and control data are handed over as pointers, so they must outlive the
// templates; the callers here use string literals and namespace-scope objects. `resource` is
// needed for the side picture, `data` for controls that take creation data.
constexpr DLGITEMTEMPLATE Item(PCSZ cls, ULONG id, PCSZ text, SHORT x, SHORT y, SHORT cx, SHORT cy, ULONG style,
                               PCSZ font = FontNormal, ULONG resource = 0, const void* data = nullptr) {
  return DLGITEMTEMPLATE{cls, id, text, x, y, cx, cy, style, font, resource, data};
}
// A null `text` is allowed and gives a line that starts empty, as IDC_TEXT3 does on the progress
// page.
DLGITEMTEMPLATE Text(ULONG id, PCSZ text, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  return Item(WC_STATIC, id, text, x, y, cx, cy, TextStyle);
}
// The template checks none of the buttons; a page that needs a default choice must set it after
// creation.
DLGITEMTEMPLATE Radio(ULONG id, PCSZ text, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  return Item(WC_BUTTON, id, text, x, y, cx, cy, RadioStyle);
}
// Must stand directly before its radio buttons in a page's list, because its WS_GROUP begins their
// group. The id is the same on all pages, so a page can have only one such box.
DLGITEMTEMPLATE ChoiceBox(SHORT x, SHORT y, SHORT cx, SHORT cy) {
  return Item(WC_STATIC, IDC_CHOICE_BOX, nullptr, x, y, cx, cy, GroupBoxStyle);
}

// An entry field accepts 32 characters unless its creation data says otherwise, too few for many
// paths; this raises the limit to 400. The template keeps the object's address, hence the
// namespace scope.
const ENTRYFDATA DestinationLimit{sizeof(ENTRYFDATA), 400, 0, 0};
// Scale 1 has 5 increments spaced 55 pixels apart, so the arm travels 4 * 55 = 220 pixels from the
// first to the last. Scale 2 has 5 increments spaced 5 pixels apart.
const SLDCDATA ProgressScales{sizeof(SLDCDATA), 5, 55, 5, 5};

// Only the vertical placement varies; PageItems fixes x and width. The heading's foot follows the
// page's content while its top stays near the dialog's upper edge: 131 + 86 = 217 on the first
// page and 155 + 63 = 218 on the destination page, in a dialog 224 units high.
struct Heading {
  PCSZ text;
  SHORT y, cy;
};

struct PageDefinition {
  // Serves in PageItems both as the id of the picture control and as the bitmap resource it shows.
  ULONG picture;
  Heading heading;
  // The label of the right-hand button, which keeps the id IDC_NEXT even where it reads "Start
  // Install" or "Finish".
  PCSZ next;
  bool closingPage;  // Exit Installation and Back disabled in the template
  std::vector<DLGITEMTEMPLATE> controls;
};

// The frame every page shares, then the page's own controls.
std::vector<DLGITEMTEMPLATE> PageItems(const PageDefinition& page) {
  // Applies to Exit and Back only. Next gets no WS_DISABLED, so the closing page keeps a working
  // button.
  const ULONG closed = page.closingPage ? WS_DISABLED : 0;
  // The order of the items is the Tab order: Exit, Back and Next come before whatever the page
  // adds.
  std::vector<DLGITEMTEMPLATE> items = {
      Item(WC_BUTTON, IDC_EXIT, "Exit Installation", 12, 5, 59, 12, PushStyle | closed),
      Item(WC_BUTTON, IDC_BACK, "<< Back", 275, 5, 46, 12, PushStyle | closed),
      Item(WC_BUTTON, IDC_NEXT, page.next, 321, 5, 48, 12, PushStyle),
      Item(WC_STATIC, IDC_SEPARATOR, nullptr, 12, 19, 371, 6, GroupBoxStyle),
      Item(WC_STATIC, IDC_HEADING, page.heading.text, 189, page.heading.y, 197, page.heading.cy, HeadingStyle,
           FontBold),
      Item(WC_STATIC, page.picture, nullptr, 8, 28, 67, 138, Visible | WS_GROUP | SS_BITMAP, FontNormal, page.picture),
  };
  // Copies the items but not what their pointers refer to, so the result stays good after `page`
  // is gone.
  items.insert(items.end(), page.controls.begin(), page.controls.end());
  return items;
}

// The macro must expand to a quoted string, because the compiler joins it to the literals before
// it. Each earlier piece ends in a space for the same reason.
const char LatestVersionInvitation[] =
    "To hear about new releases of Korvath Gleamwright as soon as they appear, add your e-mail "
    "address to our announcement list at " GWQ_ANNOUNCEMENT_LIST_URL;
const char DriverChoiceAdvice[] =
    "Full-screen applications built with the Korvath graphics library talk to Korvath display "
    "drivers directly, without GRADD; if you mostly use such programs, leaving your current "
    "driver active may suit you better.";

// The position in this list is the page number: entry i becomes dialog IDD_PAGE_FIRST + i, so the
// destination page at index 7 is dialog 337. PageAnchorId is indexed the same way and names a
// control that must exist on its page, since FitPageLayout stretches it; moving a page or removing
// such a control means changing that table too. Names between percent signs, such as %WEB_VER%,
// are stored here unreplaced.
std::array<PageDefinition, 12> PageDefinitions() {
  constexpr PCSZ NextText = "Next >>";
  return {{
      {IDB_PICTURE_WELCOME,
       {"Welcome to Korvath Gleamwright %VERSION%", 131, 86},
       NextText,
       false,
       {
           Text(
               IDC_TEXT1,
               "Korvath Gleamwright is the universal display driver utility that unlocks the power of your display hardware.",
               190, 110, 197, 18),
           Text(
               IDC_TEXT2,
               "Korvath Gleamwright automatically detects your graphics card and monitor and configures itself for optimum graphics performance. For a detailed list of product features, click on the button below:",
               189, 77, 196, 27),
           Item(WC_BUTTON, IDC_DESCRIPTION, "View Product Description and Release Notes", 195, 55, 184, 12, PushStyle),
           Text(IDC_TEXT3, "Click \"Next >>\" and get ready to turbocharge your display!", 191, 27, 193, 17),
       }},
      {IDB_PICTURE_LICENCE,
       {"Software Licence Agreement", 137, 81},
       NextText,
       false,
       {
           Item(WC_MLE, IDC_LICENCE_TEXT, nullptr, 192, 39, 196, 92, LicenceStyle),
           Item(WC_BUTTON, IDC_AGREE, "I have read and agree to the terms of this license agreement.", 195, 25, 193, 10,
                CheckBoxStyle),
       }},
      {IDB_PICTURE_COMMON,
       {"Check for Internet Updates?", 152, 65},
       NextText,
       false,
       {
           Text(
               IDC_TEXT1,
               "Korvath Gleamwright can check the Internet to see if there has been an update to this software. Korvath Software highly recommends that you only use the latest official release of this product.",
               191, 137, 195, 14),
           Text(
               IDC_TEXT2,
               "If you wish to check the Internet for updates to Korvath Gleamwright, please ensure that you are currently connected to the Internet before proceeding.",
               190, 111, 196, 22),
           Text(
               IDC_TEXT3,
               "If you do not have a connection to the Internet or do not wish to check for updates, click \"Continue installation without checking\" then \"Next >>\"",
               191, 77, 195, 28),
           ChoiceBox(192, 28, 189, 37),
           Radio(IDC_CHOICE1, "Check Internet for updates now (recommended)", 201, 46, 174, 10),
           Radio(IDC_CHOICE2, "Continue Installation without checking", 201, 33, 127, 10),
       }},
      {IDB_PICTURE_COMMON,
       {"You have the latest version", 152, 65},
       NextText,
       false,
       {
           Text(IDC_TEXT1, "You are using the latest release of Korvath Gleamwright, version %WEB_VER%.", 191, 133, 200,
                19),
           Text(IDC_TEXT2, LatestVersionInvitation, 190, 106, 196, 23),
           Text(IDC_TEXT3, nullptr, 191, 76, 193, 25),
       }},
      {IDB_PICTURE_COMMON,
       {"Newer version available", 152, 65},
       NextText,
       false,
       {
           Text(
               IDC_TEXT1,
               "The version of Korvath Gleamwright that you have is not the latest release. Korvath Gleamwright %WEB_VER% was released on %WEB_DATE%. Korvath Software recommends that you use this new version instead.",
               191, 123, 200, 29),
           Text(IDC_TEXT2,
                "To learn more about the new features and enhancements in the latest release, click the button below:",
                190, 104, 196, 15),
           Item(WC_BUTTON, IDC_DESCRIPTION, "Download Product Description and Release Notes", 199, 69, 179, 12,
                PushStyle),
           Text(
               IDC_TEXT3,
               "If you want to leave your current version and continue the installation click \"Continue with current version\" then \"Next >>\"",
               191, 84, 193, 17),
           ChoiceBox(191, 28, 197, 39),
           Radio(IDC_CHOICE1, "Select download site and install new version (recommended)", 197, 46, 187, 10),
           Radio(IDC_CHOICE2, "Continue with current version", 197, 33, 184, 10),
       }},
      {IDB_PICTURE_COMMON,
       {"Select Download Site", 152, 65},
       NextText,
       false,
       {
           Text(IDC_TEXT1, "Please choose the site you would like to use and click \"Next >>\".", 191, 128, 200, 23),
           ChoiceBox(192, 65, 189, 63),
           Radio(IDC_CHOICE1, "%WEB_LOCATION1%", 199, 108, 175, 10),
           Radio(IDC_CHOICE2, "%WEB_LOCATION2%", 199, 96, 174, 10),
           Radio(IDC_SITE3, "%WEB_LOCATION3%", 199, 83, 173, 10),
           Radio(IDC_SITE4, "%WEB_LOCATION4%", 199, 70, 177, 10),
           Text(
               IDC_TEXT2,
               "Once the download of Korvath Gleamwright %WEB_VER% is complete, the installation process for the new version will begin.",
               185, 36, 196, 22),
       }},
      {IDB_PICTURE_TYPE,
       {"Select Installation Type", 122, 97},
       NextText,
       false,
       {
           Text(
               IDC_TEXT2,
               "Please select the type of installation you want and click \"Next >>\" to continue the installation procedure.",
               191, 94, 193, 22),
           ChoiceBox(205, 39, 161, 42),
           Radio(IDC_CHOICE1, "Express Installation (recommended)", 215, 61, 139, 10),
           Radio(IDC_CHOICE2, "Custom Installation", 215, 48, 115, 10),
       }},
      {IDB_PICTURE_DESTINATION,
       {"Select Destination Directory", 155, 63},
       NextText,
       false,
       {
           Text(IDC_TEXT1, "Please select the directory where the Korvath Gleamwright files are to be installed:", 191,
                137, 195, 15),
           Item(WC_ENTRYFIELD, IDC_DESTINATION, "c:\\gwq", 194, 125, 193, 8, EntryStyle, FontNormal, 0,
                &DestinationLimit),
           Item(WC_CONTAINER, IDC_DIRECTORIES, nullptr, 191, 47, 197, 74, ContainerStyle),
           Item(WC_COMBOBOX, IDC_DRIVES, "c: OS/2", 191, 9, 198, 32, DriveListStyle),
       }},
      {IDB_PICTURE_COMMON,
       {"OS/2 Driver Options", 152, 65},
       NextText,
       false,
       {
           Text(
               IDC_TEXT1,
               "Korvath Gleamwright includes an optional universal OS/2 GRADD driver (GWQGRADD). You have the option to activate the GWQGRADD driver during this install process, or to simply copy the drivers to the install directory for activation for a later time.",
               191, 124, 195, 30),
           Text(IDC_TEXT2, DriverChoiceAdvice, 191, 102, 196, 22),
           Text(IDC_TEXT3, "In most cases, it is advisable to activte the GWQGRADD driver during installation.", 191,
                68, 195, 31),
           ChoiceBox(192, 28, 189, 37),
           Radio(IDC_CHOICE1, "Activate Korvath GWQGRADD driver (recommended)", 201, 46, 174, 10),
           Radio(IDC_CHOICE2, "Leave current OS/2 display driver active", 201, 33, 127, 10),
       }},
      {IDB_PICTURE_READY,
       {"Ready to begin installation", 136, 81},
       "Start Install",
       false,
       {
           Text(IDC_TEXT3, nullptr, 191, 26, 197, 33),
       }},
      {IDB_PICTURE_PROGRESS,
       {"Installing Korvath Gleamwright", 128, 89},
       NextText,
       false,
       {
           Text(IDC_TEXT2,
                "Please wait while Korvath Gleamwright installs on your computer.  This may take a few minutes....",
                191, 99, 196, 22),
           Item(WC_STATIC, IDC_PROGRESS_BOX, "Progress", 191, 53, 198, 34, GroupBoxStyle, FontBold),
           Item(WC_SLIDER, IDC_PROGRESS, nullptr, 195, 63, 188, 9, SliderStyle, FontNormal, 0, &ProgressScales),
           Text(IDC_TEXT3, nullptr, 193, 30, 194, 19),
       }},
      {IDB_PICTURE_COMPLETED,
       {"Korvath Gleamwright Installation Completed", 140, 80},
       "Finish",
       true,
       {
           Text(IDC_TEXT1,
                "Installation of Korvath Gleamwright is now complete.  You must reboot for the changes to take effect.",
                188, 119, 197, 18),
           ChoiceBox(209, 56, 137, 37),
           Radio(IDC_CHOICE1, "Reboot now (recommended)", 223, 73, 111, 10),
           Radio(IDC_REBOOT_LATER, "Reboot later", 223, 62, 109, 10),
           Item(WC_STATIC, IDC_TEXT3, "Thank you for using Korvath Gleamwright!", 191, 32, 185, 15, TextNoWrapStyle),
       }},
  }};
}

// BS_DEFAULT makes the Enter key answer Yes. The text item has no text of its own, as InitQuestion
// sets it from QuestionText when the dialog is created; at 161 by 35 units it wraps a long
// question above the row of buttons.
const DLGITEMTEMPLATE QuestionControls[] = {
    Item(WC_BUTTON, IDC_QUESTION_YES, "Yes", 5, 5, 38, 12, PushStyle | BS_DEFAULT, FontBold),
    Item(WC_BUTTON, IDC_QUESTION_NO, "No", 49, 5, 38, 12, PushStyle, FontBold),
    Item(WC_BUTTON, IDC_QUESTION_ALL, "All", 92, 5, 38, 12, PushStyle, FontBold),
    Item(WC_BUTTON, IDC_QUESTION_CANCEL, "Cancel", 134, 5, 38, 12, PushStyle, FontBold),
    Item(WC_STATIC, IDC_QUESTION_TEXT, nullptr, 8, 21, 161, 35, TextStyle),
};

}  // namespace

// Built on the first call and kept for the rest of the run. The reference and the element
// addresses must stay valid, because RegisterProgramResources hands the address of each template
// to the registry.
const std::vector<DLGTEMPLATE>& ProgramDialogs() {
  // Holds the item arrays the page templates point into, so it must be complete before `dialogs`
  // is built and may not change afterwards; the const guards against a later reallocation.
  static const std::array<std::vector<DLGITEMTEMPLATE>, 12> items = [] {
    std::array<std::vector<DLGITEMTEMPLATE>, 12> all;
    // This list is temporary: PageItems copies the controls, and their texts and creation data
    // have static storage.
    const auto pages = PageDefinitions();
    for (std::size_t i = 0; i < pages.size(); ++i) all[i] = PageItems(pages[i]);
    return all;
  }();
  static const std::vector<DLGTEMPLATE> dialogs = [] {
    std::vector<DLGTEMPLATE> all;
    // The pages start at 0, 0 and without WS_VISIBLE; FitPageLayout computes the final size,
    // centres the window and shows it with SWP_SHOW, so the unfitted layout is not seen.
    for (std::size_t i = 0; i < items.size(); ++i)
      all.push_back(DLGTEMPLATE{static_cast<ULONG>(IDD_PAGE_FIRST + i), "Installer", 0, 0, 395, 224,
                                FS_DLGBORDER | WS_CLIPSIBLINGS | WS_SAVEBITS, FCF_TITLEBAR | FCF_DLGBORDER, FontNormal,
                                items[i].data(), items[i].size()});
    // Comes after the twelve pages, at index 12. Unlike them it has WS_VISIBLE, as InitQuestion
    // moves the dialog but does not show it. Its position here is provisional, since InitQuestion
    // places it relative to the wizard window.
    all.push_back(DLGTEMPLATE{
        IDD_QUESTION, "Installer", 182, 151, 178, 62, WS_VISIBLE | FS_DLGBORDER | WS_CLIPSIBLINGS | WS_SAVEBITS,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, FontNormal, QuestionControls, std::size(QuestionControls)});
    return all;
  }();
  return dialogs;
}
