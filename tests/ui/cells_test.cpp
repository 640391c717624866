// The installer's pages in character cells, as the terminal driver shows them: what a person
// reads on each page, in the cells of an 80 x 25 terminal.
#include <gtest/gtest.h>

#include <map>

#include "core/ids.h"
#include "os2/pm/cells.h"
#include "os2/pm/cp850.h"
#include "tests/ui/wizard_world.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;
namespace cells = os2::pm::cells;

// Turns the active window's part of the grid into one string with a line per row. The bars outside
// the window's own frame make trailing spaces and a changed width visible in a failure. The format
// must stay the same as that of Table, because the two results are compared as strings.
std::string ActiveWindowText(const cells::Grid& grid) {
  std::string out;
  // row1 is one past the last row. Each row is converted from code page 850 to UTF-8, since the
  // frame characters in the expected pages are UTF-8 literals and would not match the raw cell
  // bytes.
  for (long row = grid.active.row0; row < grid.active.row1; ++row)
    out += "|" + os2::pm::Cp850ToUtf8(grid.text(row, grid.active.col0, grid.active.col1)) + "|\n";
  return out;
}

// Brings the expected lines into the form ActiveWindowText produces. Joining them into one string
// lets a single comparison cover the number of rows as well as their text, and lets the test
// library print a line-by-line difference when a page changes.
std::string Table(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "|" + l + "|\n";
  return out;
}

// clang-format off
const std::map<int, std::vector<std::string>> Pages = {
    {0, {
      "╔═══════════════════ Test Caption ═══════════════════╗",
      "║                 Welcome to Korvath Gleamwright     ║",
      "║                                                    ║",
      "║               Korvath Gleamwright is the universal ║",
      "║               display driver utility that unlock»  ║",
      "║              Korvath Gleamwright automatically     ║",
      "║              detects your graphics card and        ║",
      "║              monitor and configures itself for     ║",
      "║              optimum graphics performance. For a   ║",
      "║              detailed list of product features,    ║",
      "║              click on the button below:            ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║      < View Product Description and Release Notes >║",
      "║                                                    ║",
      "║               Click \"Next >>\" and get ready to     ║",
      "║               turbocharge your display!            ║",
      "║────────────────────────────────────────────────────║",
      "║< Exit Installation >        < << Back > < Next >> >║",
      "╚════════════════════════════════════════════════════╝",
    }},
    {2, {
      "╔═══════════════════ Test Caption ═══════════════════╗",
      "║                   Check for Internet Updates?      ║",
      "║               Korvath Gleamwright can check the    ║",
      "║               Internet to see if there has been a» ║",
      "║               If you wish to check the Internet    ║",
      "║               for updates to Korvath Gleamwright,  ║",
      "║               please ensure that you are currently ║",
      "║               connected to the Internet befor»     ║",
      "║               If you do not have a connection to   ║",
      "║               the Internet or do not wish to check ║",
      "║               for updates, click \"Continue         ║",
      "║               installation without checking\" then  ║",
      "║               \"Next >>\"                            ║",
      "║                                                    ║",
      "║               ┌─────────────────────────────────┐  ║",
      "║               │ (*) Check Internet for updates »│  ║",
      "║               │ ( ) Continue Installation witho»│  ║",
      "║               └─────────────────────────────────┘  ║",
      "║────────────────────────────────────────────────────║",
      "║< Exit Installation >        < << Back > < Next >> >║",
      "╚════════════════════════════════════════════════════╝",
    }},
    {6, {
      "╔═══════════════════ Test Caption ═══════════════════╗",
      "║                    Select Installation Type        ║",
      "║                                                    ║",
      "║               Please select the type of            ║",
      "║               installation you want and click      ║",
      "║               \"Next >>\" to continue the            ║",
      "║               installation procedure.              ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                 ┌─────────────────────────────┐    ║",
      "║                 │ (*) Express Installation (r»│    ║",
      "║                 │                             │    ║",
      "║                 │ ( ) Custom Installation     │    ║",
      "║                 └─────────────────────────────┘    ║",
      "║                                                    ║",
      "║────────────────────────────────────────────────────║",
      "║< Exit Installation >        < << Back > < Next >> >║",
      "╚════════════════════════════════════════════════════╝",
    }},
    {7, {
      "╔═══════════════════ Test Caption ═══════════════════╗",
      "║                  Select Destination Directory      ║",
      "║                                                    ║",
      "║               Please select the directory where    ║",
      "║               the Korvath Gleamwright files are t» ║",
      "║               C:\\GWQ                               ║",
      "║                OS2                                 ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║               Drive C: 500 megabytes free.      [v]║",
      "║────────────────────────────────────────────────────║",
      "║< Exit Installation >        < << Back > < Next >> >║",
      "╚════════════════════════════════════════════════════╝",
    }},
    {9, {
      "╔═══════════════════ Test Caption ═══════════════════╗",
      "║                   Ready to begin installation      ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║                                                    ║",
      "║────────────────────────────────────────────────────║",
      "║< Exit Installation >  < << Back > < Start Install >║",
      "╚════════════════════════════════════════════════════╝",
    }},
};
// clang-format on

TEST(CellsPages, WhatThePagesShow) {
  // Each entry is a page number with the complete window expected for it, frame and buttons
  // included. Only the pages listed in the map are run, so a new page is covered once it has an
  // entry there. A » in an expected line stands where the text is cut to fit its control, so a
  // change in a control's width can move it even when the wording is the same.
  for (const auto& [page, expected] : Pages) {
    // World and User are built anew for each page and destroyed at the end of the pass, User
    // first, because it is declared later. No page is run with the objects of the page before it.
    World world;
    // Assigned after World is built and before the page runs, so this is the value in force when
    // the page is created, whatever the construction of World leaves in it.
    ActivateDriver = 0;
    User user;
    // These results live outside the step because the lambda fills them by reference while RunPage
    // is running, and they are checked after it returns. If the step never ran, shown would stay
    // empty and fail the comparison; the zero width and height would pass their limits unnoticed.
    std::string shown;
    long width = 0, height = 0;
    // The step has to be queued before RunPage is called, since that call returns only when the
    // dialog has ended. Queued afterwards, it would find no page to read and nothing would close
    // the dialog.
    user.Then([&] {
      // The picture is taken while the dialog is still open, because the active window is what
      // gets read. The grid is local to the step, so the text and the size are copied out of it
      // before the step ends.
      const cells::Grid grid = cells::RenderCells();
      shown = ActiveWindowText(grid);
      width = grid.active.width();
      height = grid.active.height();
      // Closes the dialog directly with result 1 instead of pressing a button, so the page's own
      // button handling plays no part in this test. Without it RunPage would go on waiting.
      WinDismissDlg(Active(), 1);
    });
    RunPage(page);
    // The match is exact, cell for cell, so one shifted space is enough to fail. EXPECT rather
    // than ASSERT lets the loop go on, and one run reports every page that differs, each under its
    // number.
    EXPECT_EQ(shown, Table(expected)) << "page " << page;
    // The window must fit an 80 x 25 terminal. Page 0, at 54 columns by 21 rows, leaves 26 columns
    // and 4 rows to spare. The limits are checked apart from the text so that they still hold when
    // somebody updates the expected pages to a larger layout.
    EXPECT_LE(width, 80) << "page " << page;
    EXPECT_LE(height, 25) << "page " << page;
  }
}

}  // namespace
