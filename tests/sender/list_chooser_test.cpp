// The list chooser: drawing, bar and scroll bar, keys, presets, clicks on
// items and on the scroll arrows, right clicks, the in-place edit.
#include "sender/ui/list_chooser.h"

#include <cstdio>

#include "screen_script.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"
#include "ui_fixture.h"

namespace {

using uitest::attr;
using uitest::attrs;
using uitest::bytes;
using uitest::ch;
using Attrs = std::vector<std::uint8_t>;

constexpr int X = 10, Y = 5, W = 7;  // items "ITEM 00".."ITEM nn" at cells 10..16 from row 5
constexpr std::uint8_t kColour = 0x1F, kBar = 0x30;

std::vector<std::string> items(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ITEM %02d", i);
    v.push_back(buf);
  }
  return v;
}

class ChooserTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::paint_desktop(0xB2, 15);
    ui::mouse_service(0);
  }
  int choose(int rows, int count, std::uint16_t flags = 0) {
    list = items(count);
    return ui::choose_from_list(X, Y, rows, "Files", count, list, kColour, kBar, flags);
  }
  // The item text shown on visible row i and whether the bar is on it.
  static std::string shown(int i) { return bytes(X, Y + i, W); }
  static bool lit(int i) { return attrs(X, Y + i, W) == Attrs(W, kBar); }
  std::vector<std::string> list;
};

// Ten of 25 items in the framed window titled "Files": the bar on the first,
// the scroll bar in the right frame with its thumb on the first row, the
// marker at the first item; no cursor while it waits.
TEST_F(ChooserTest, DrawnAtOnceWithBarScrollBarAndMarker) {
  bool looked = false;
  headless::on_idle([&] {
    if (looked) return;
    looked = true;
    screens::expect_screen("toolkit_list_chooser");
    EXPECT_FALSE(screen::cursor().visible());
    headless::key(ui::kKeyEsc);
  });
  auto before = uitest::snapshot();
  EXPECT_EQ(choose(10, 25), -1);
  EXPECT_TRUE(looked);
  EXPECT_EQ(uitest::snapshot(), before);  // closed again
  EXPECT_TRUE(screen::cursor().visible());
}

TEST_F(ChooserTest, DownOnTheLastVisibleRowScrollsByOne) {
  for (int i = 0; i < 10; ++i) headless::key(ui::kKeyDown);
  headless::on_idle([&] {
    EXPECT_EQ(shown(0), "ITEM 01");
    EXPECT_EQ(shown(9), "ITEM 10");
    EXPECT_TRUE(lit(9));
    EXPECT_FALSE(lit(8));
    EXPECT_EQ(ch(X - 1, Y), 0x12);
    EXPECT_EQ(ch(X + W, Y + 5), 0xB2);  // 10 / (25 / 10)
    headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(10, 25), 10);
}

TEST_F(ChooserTest, EndShowsTheLastRows) {
  headless::key(ui::kKeyEnd);
  headless::on_idle([&] {
    EXPECT_EQ(shown(0), "ITEM 15");
    EXPECT_EQ(shown(9), "ITEM 24");
    EXPECT_TRUE(lit(9));
    EXPECT_EQ(ch(X - 1, Y), 0x18);
    EXPECT_EQ(ch(X + W, Y + 9), 0xB2);  // thumb held on the last row
    headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(10, 25), 24);
}

TEST_F(ChooserTest, PageDownFromTheTopAndBackUp) {
  headless::key(ui::kKeyPgDn);
  int step = 0;
  headless::on_idle([&] {
    if (step == 0) {
      EXPECT_EQ(shown(0), "ITEM 01");
      EXPECT_TRUE(lit(9));
      headless::key(ui::kKeyPgUp);
    } else if (step == 1) {
      EXPECT_EQ(shown(0), "ITEM 00");
      EXPECT_TRUE(lit(0));
      headless::key(ui::kKeyEnter);
    }
    ++step;
  });
  EXPECT_EQ(choose(10, 25), 0);
}

struct KeyWalk {
  int rows, count;
  std::vector<std::uint16_t> keys;
  int chosen;
  int first_shown;  // item on the top row at the end
};
class ChooserKeys : public ChooserTest, public ::testing::WithParamInterface<KeyWalk> {};

TEST_P(ChooserKeys, KeysMoveTheBarAndTheView) {
  for (auto k : GetParam().keys) headless::key(k);
  headless::on_idle([&] {
    EXPECT_EQ(shown(0), items(GetParam().count)[static_cast<std::size_t>(GetParam().first_shown)]);
    headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(GetParam().rows, GetParam().count), GetParam().chosen);
}
using namespace ui;
INSTANTIATE_TEST_SUITE_P(
    Walks, ChooserKeys,
    ::testing::Values(KeyWalk{10, 25, {kKeyUp}, 0, 0},               // Up at the top: nothing
                      KeyWalk{10, 25, {kKeyEnd, kKeyDown}, 24, 15},  // Down at the end: nothing
                      KeyWalk{10, 25, {kKeyEnd, kKeyHome}, 0, 0},
                      KeyWalk{10, 25, {kKeyPgDn, kKeyPgDn, kKeyPgDn}, 24, 15},  // 10, 20, held at 24
                      KeyWalk{10, 25, {kKeyEnd, kKeyPgUp}, 14, 14},
                      KeyWalk{10, 25, {kKeyPgDn, kKeyUp}, 9, 1},                       // bar moves inside the view
                      KeyWalk{10, 25, {kKeyPgDn, kKeyPgUp}, 0, 0},                     // current <= rows: to 0
                      KeyWalk{10, 25, {0x1E61, 0x3B00, kKeyDown}, 1, 0},               // other keys do nothing
                      KeyWalk{10, 4, {kKeyDown, kKeyDown, kKeyDown, kKeyDown}, 3, 0},  // rows cut to count
                      KeyWalk{3, 3, {kKeyAltE, kKeyDown}, 1, 0}));                     // Alt+E not allowed

TEST_F(ChooserTest, FewerItemsThanRowsHaveNoScrollBar) {
  headless::on_idle([&] {
    EXPECT_EQ(ch(X + W, Y - 1), 0xBF);
    EXPECT_EQ(ch(X + W, Y), 0xB3);
    EXPECT_EQ(ch(X + W, Y + 3), 0xD9);  // the frame is 4 rows of items high
    headless::key(ui::kKeyEsc);
  });
  EXPECT_EQ(choose(10, 3), -1);
}

TEST_F(ChooserTest, OneItemHasNoMarker) {
  headless::on_idle([&] {
    EXPECT_EQ(ch(X - 1, Y), 0xB3);
    headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(5, 1), 0);
}

TEST_F(ChooserTest, PresetWalksTheBarDownAndIsCleared) {
  ui::list_preset = 4;
  int passes = 0;
  headless::on_idle([&] {
    // one item a pass: the bar reaches item 4 on the fifth look
    if (++passes < 5) {
      EXPECT_TRUE(lit(passes - 1));
      return;
    }
    EXPECT_TRUE(lit(4));
    headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(10, 10), 4);
  EXPECT_EQ(ui::list_preset, 0);
}

TEST_F(ChooserTest, PresetPastTheEndIsDropped) {
  ui::list_preset = 12;
  headless::key(ui::kKeyEnter);
  EXPECT_EQ(choose(10, 10), 0);
  EXPECT_EQ(ui::list_preset, 0);
}

TEST_F(ChooserTest, ClickMovesTheBarAndAClickOnTheBarChoosesIt) {
  ui::list_close_after = 0;
  headless::click(X + 3, Y + 2);  // item 2: moves the bar
  bool once = false;
  headless::on_idle([&] {
    if (once) return;
    once = true;
    EXPECT_TRUE(lit(2));
    EXPECT_FALSE(lit(0));
    EXPECT_EQ(headless::now_ms(), 100u);
    headless::click(X + 5, Y + 2);  // again: chosen, with a check mark in the cell
  });
  EXPECT_EQ(choose(10, 10), 2);
  EXPECT_EQ(ch(X + 5, Y + 2), 0xFB);
  EXPECT_EQ(attr(X + 5, Y + 2), kBar);
  EXPECT_EQ(ui::window_depth, 1);  // not closed: list_close_after is clear
}

TEST_F(ChooserTest, ClicksOnTheScrollArrowsPage) {
  headless::click(X + W, Y + 10);  // down arrow: PgDn
  int step = 0;
  headless::on_idle([&] {
    if (step == 0) {
      EXPECT_TRUE(lit(9));
      EXPECT_EQ(shown(0), "ITEM 01");
      headless::click(X + W, Y - 1);  // up arrow: PgUp
    } else if (step == 1) {
      EXPECT_TRUE(lit(0));
      headless::click(X - 1, Y + 3);  // the left frame: nothing
    } else if (step == 2) {
      EXPECT_TRUE(lit(0));
      headless::key(ui::kKeyEnter);
    }
    ++step;
  });
  EXPECT_EQ(choose(10, 25), 0);
}

TEST_F(ChooserTest, RightClicksAlternateHomeAndEnd) {
  headless::key(ui::kKeyDown);
  headless::key(ui::kKeyDown);
  std::vector<int> bar_at;
  headless::on_idle([&] {
    for (int i = 0; i < 5; ++i)
      if (lit(i)) bar_at.push_back(i);
    if (bar_at.size() < 4)
      headless::click(30, 20, 1);
    else
      headless::key(ui::kKeyEnter);
  });
  EXPECT_EQ(choose(5, 5), 0);
  EXPECT_EQ(bar_at, (std::vector<int>{2, 0, 4, 0}));
}

TEST_F(ChooserTest, AltEEditsTheCurrentItemInPlace) {
  headless::key(ui::kKeyDown);
  headless::key(ui::kKeyAltE);
  headless::key(0x1C0D);  // the field: Enter on an unchanged item...
  bool once = false;
  headless::on_idle([&] {
    if (once) return;
    once = true;
    // ...still waiting: the field's row is the item's row, in 0x4F
    EXPECT_EQ(bytes(X, Y + 1, W), std::string(W, ' '));
    EXPECT_EQ(attrs(X, Y + 1, W), Attrs(W, 0x4F));
    EXPECT_TRUE(screen::cursor().visible());
    headless::type("new1");
    headless::key(ui::kKeyEnter);
  });
  auto before = uitest::snapshot();
  list = items(3);
  list[1] = "";  // an empty item is edited until it holds something
  int r = ui::choose_from_list(X, Y, 3, "", 3, list, kColour, kBar, ui::kListEditable);
  EXPECT_EQ(r, -2);
  EXPECT_EQ(list[1], "NEW1");  // the field upper-cases
  EXPECT_EQ(ui::list_preset, 1);
  EXPECT_EQ(uitest::snapshot(), before);
}

TEST_F(ChooserTest, InnerFrameMovesTheOuterFrameOneCellOut) {
  headless::on_idle([&] {
    EXPECT_EQ(ch(X - 2, Y - 2), 0xDA);  // outer frame
    EXPECT_EQ(ch(X - 1, Y - 1), 0xDA);  // inner frame, around the items
    EXPECT_EQ(ch(X + W, Y + 4), 0xD9);
    EXPECT_EQ(ch(X + W + 1, Y + 5), 0xD9);
    EXPECT_EQ(shown(0), "ITEM 00");
    headless::key(ui::kKeyEsc);
  });
  EXPECT_EQ(choose(4, 4, 64), -1);
}

}  // namespace
