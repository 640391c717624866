// Page layout fitting: every page, for the shipped picture size and a wider and a taller one,
// against the arithmetic of the rules applied to the templates' own positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/ids.h"
#include "os2/pm/resources.h"
#include "tests/ui/wizard_world.h"
#include "ui/resources/templates.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;
using os2::pm::resources::DialogUnitsToPixelsX;
using os2::pm::resources::DialogUnitsToPixelsY;

// The anchor of each page as the page list names it.
const ULONG Anchors[] = {357, 360, 358, 358, 358, 356, 357, 366, 358, 358, 358, 356};

struct Box {
  LONG x, y, cx, cy;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x << ", " << b.y << ", " << b.cx << ", " << b.cy << ")";
}

Box TemplateBox(const DLGITEMTEMPLATE& c) {
  return {DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx), DialogUnitsToPixelsY(c.cy)};
}

Box Now(HWND dialog, ULONG id) {
  SWP swp = Position(dialog, id);
  return {swp.x, swp.y, swp.cx, swp.cy};
}

// What the rules make of the page's template for a w x h picture.
std::map<ULONG, Box> Expected(int page, LONG w, LONG h, LONG cyTitle, Box& dialog) {
  const DLGTEMPLATE& t = ProgramDialogs()[page];
  std::map<ULONG, Box> from;
  for (std::size_t i = 0; i < t.cControls; ++i) from[t.controls[i].id] = TemplateBox(t.controls[i]);
  const Box heading = from.at(IDC_HEADING), line = from.at(IDC_SEPARATOR);
  const LONG W = heading.cx + w + 40, H = h + cyTitle + line.y + 55, T = h + line.y + 25;
  dialog = {(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - W) / 2,
            (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - H) / 2, W, H};
  const LONG D = heading.x - (w + 25);
  LONG top = heading.y;
  for (const auto& [id, b] : from)
    if (id >= 355 && id <= 373) top = std::max(top, b.y);
  const LONG shift = T - top;
  const Box anchor = from.at(Anchors[page]);

  std::map<ULONG, Box> to = from;
  to[IDC_SEPARATOR] = {10, line.y, W - 20, line.cy};
  to[IDC_HEADING] = {w + 25, T, heading.cx, 20};
  for (auto& [id, b] : to) {
    if (id < 355 || id > 373) continue;
    b.x -= D;
    if (id == Anchors[page]) b.cy += shift;
    else if (from.at(id).y > anchor.y) b.y += shift;
  }
  return to;
}

struct Picture {
  int width, height;
};

class Layout : public ::testing::TestWithParam<Picture> {};

TEST_P(Layout, EveryPageFollowsThePictureSize) {
  const Picture picture = GetParam();
  for (int page = 0; page < WizardPageCount; ++page) {
    WorldOptions options;
    options.sidePictureWidth = picture.width;
    options.sidePictureHeight = picture.height;
    World world(options);
    ActivateDriver = 0;
    User user;
    auto check = [page, picture] {
      HWND dialog = WizardWindow;
      ASSERT_EQ(WinQueryWindowUShort(dialog, QWS_ID), 330u + page);
      const LONG cyTitle = Position(dialog, FID_TITLEBAR).cy;
      Box expectedDialog{};
      const auto expected = Expected(page, picture.width, picture.height, cyTitle, expectedDialog);
      EXPECT_EQ(Now(dialog, 0), expectedDialog) << "page " << page;
      for (const auto& [id, box] : expected) EXPECT_EQ(Now(dialog, id), box) << "page " << page << " control " << id;
      EXPECT_EQ(Now(dialog, IDC_HEADING).cy, 20);
      EXPECT_TRUE(WinIsWindowVisible(dialog));
    };
    if (page == PageProgress) {  // nothing selected: the install thread waits at its notice
      user.Then([&] {
        check();
        Answer(MBID_OK);
      });
      user.Then([] { Click(IDC_NEXT); });
      RunWizard(page);
      continue;
    }
    user.Then([&] {
      check();
      WinDismissDlg(Active(), 1);
    });
    RunPage(page);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, Layout, ::testing::Values(Picture{100, 275}, Picture{160, 275}, Picture{100, 340}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(LayoutArithmetic, WiderAndTallerPicturesMoveThePageAsTheRulesSay) {
  // Page 0 with the shipped picture, then 60 px wider, then 65 px taller: the differences alone.
  auto measure = [](int w, int h) {
    WorldOptions options;
    options.sidePictureWidth = w;
    options.sidePictureHeight = h;
    World world(options);
    std::map<ULONG, Box> boxes;
    User user;
    user.Then([&] {
      for (ULONG id : {0u, 258u, 316u, 349u, 356u, 357u, 359u, 358u, 370u, 371u}) boxes[id] = Now(WizardWindow, id);
      WinDismissDlg(Active(), 1);
    });
    RunPage(0);
    return boxes;
  };
  auto base = measure(100, 275), wide = measure(160, 275), tall = measure(100, 340);
  EXPECT_EQ(wide[0].cx - base[0].cx, 60);
  EXPECT_EQ(wide[0].cy, base[0].cy);
  for (ULONG id : {349u, 356u, 357u, 359u, 358u, 370u, 371u}) EXPECT_EQ(wide[id].x - base[id].x, 60) << id;
  EXPECT_EQ(wide[258], base[258]);  // Exit Installation stays at the left edge
  EXPECT_EQ(wide[316], base[316]);

  EXPECT_EQ(tall[0].cy - base[0].cy, 65);
  EXPECT_EQ(tall[349].y - base[349].y, 65);
  EXPECT_EQ(tall[356].y - base[356].y, 65);  // above the anchor: moves up
  EXPECT_EQ(tall[357].y, base[357].y);       // the anchor keeps its foot and grows
  EXPECT_EQ(tall[357].cy - base[357].cy, 65);
  EXPECT_EQ(tall[359], base[359]);  // below the anchor: stays
  EXPECT_EQ(tall[371], base[371]);
}

}  // namespace
