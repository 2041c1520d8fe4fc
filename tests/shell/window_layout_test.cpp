/*
 * Checks the window start-up helpers with fixed inputs, opening no window. The helpers take their
 * input as arguments: a folder to scan, argument lists, saved state as JSON text and plain
 * rectangles. Tables of cases cover the render node search and the restore plan, while the
 * placement test changes one input struct step by step, so its later checks depend on the values
 * set before them.
 */
#include "platform/shell/core/window_layout.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"

namespace parvel::shell {
namespace {

TEST(GpuRenderNode, OnlyARenderNodeCounts) {
  struct Case {
    std::vector<std::string> files;
    bool gpu;
  };
  for (const Case& c : {Case{{"card0", "renderD128"}, true}, Case{{"renderD129"}, true}, Case{{"card0"}, false},
                        Case{{}, false}}) {
    // A new folder per case keeps one case's files from counting in the next.
    test_support::TempDir d;
    for (const auto& f : c.files) std::ofstream(d.path / f) << "";
    EXPECT_EQ(has_gpu_render_node(d.path), c.gpu) << c.files.size();
  }
  EXPECT_FALSE(has_gpu_render_node("/no/such/folder"));
}

TEST(WindowFrameArg, ReadsFourIntegersAfterTheSwitch) {
  using V = std::vector<std::string>;
  EXPECT_EQ(parse_window_frame_arg(V{"parvel", "--window-frame", "10, -20 ,800,600"}),
            (WindowFrame{10, -20, 800, 600}));
  // The switch need not come first, and a leading plus sign is accepted.
  EXPECT_EQ(parse_window_frame_arg(V{"p", "--new-window", "--window-frame", "+100,50,1200,800"}),
            (WindowFrame{100, 50, 1200, 800}));
  // Values beyond 32 bits keep their low 32 bits.
  EXPECT_EQ(parse_window_frame_arg(V{"p", "--window-frame", "4294967297,0,5,5"}), (WindowFrame{1, 0, 5, 5}));
  // One bad field rejects the whole frame: a wrong count, an empty field, a fraction, a doubled
  // sign, or a zero width or height.
  for (const char* bad : {"1,2,0,4", "1,2,3", "a,b,c,d", "1,2,3,4,5", "1,2,3,0", "", "1,,3,4", "1.5,2,3,4",
                          "--1,2,3,4", "+-1,2,3,4"})
    EXPECT_FALSE(parse_window_frame_arg(V{"p", "--window-frame", bad}).has_value()) << bad;
  EXPECT_FALSE(parse_window_frame_arg(V{"p", "--window-frame"}).has_value());
  EXPECT_FALSE(parse_window_frame_arg(V{"p", "1,2,3,4"}).has_value());
}

TEST(MainWindowRestore, FollowsTheSavedEntry) {
  struct Case {
    std::optional<std::string> text;
    bool center;
    uint32_t flags;
    bool maximize;
  };
  const uint32_t all = kStateSize | kStatePosition | kStateMaximized | kStateDecorations;
  // A size that is too small centers the window only when the entry is not maximized: 150 x 900 is
  // centered, but a maximized 100 x 100 still maximizes and restores just the position. A lone
  // fullscreen entry does the same. A missing maximized key reads as false, while a width given as
  // a string discards the entry.
  const Case cases[] = {
      {std::nullopt, true, 0, false},
      {"not json", true, 0, false},
      {R"({"other":{}})", true, 0, false},
      {R"({"main":{"width":150,"height":900,"maximized":false}})", true, 0, false},
      {R"({"main":{"width":1200,"height":800,"maximized":true}})", false, all, true},
      {R"({"main":{"width":1200,"height":800,"maximized":false}})", false, all, false},
      {R"({"main":{"fullscreen":true}})", false, kStatePosition, true},
      {R"({"main":{"width":100,"height":100,"maximized":true}})", false, kStatePosition, true},
      {R"({"main":{"width":1200,"height":800}})", false, all, false},
      {R"({"main":{"width":1200,"height":199}})", true, 0, false},
      {R"({"main":{"width":"1200","height":800,"maximized":false}})", true, 0, false},
  };
  for (const Case& c : cases) {
    RestorePlan p = plan_main_window_restore(c.text);
    std::string name = c.text.value_or("<none>");
    EXPECT_EQ(p.center, c.center) << name;
    EXPECT_EQ(p.flags, c.flags) << name;
    EXPECT_EQ(p.maximize, c.maximize) << name;
  }
}

TEST(MainWindowRestore, SavedStateRoundTripsAndKeepsOtherEntries) {
  SavedWindowState s;
  s.x = -5;
  s.y = 40;
  s.width = 1300;
  s.height = 850;
  s.maximized = true;
  std::string text = update_window_state_text(std::string(R"({"other":{"width":1}})"), "main", s);
  EXPECT_NE(text.find("\"other\""), std::string::npos);
  RestorePlan p = plan_main_window_restore(text);
  EXPECT_TRUE(p.maximize);
  EXPECT_EQ(p.saved.width, 1300u);
  EXPECT_EQ(p.saved.x, -5);
  // The test leaves has_position unset on s, so the flag has to come out of the write and read.
  EXPECT_TRUE(p.saved.has_position);
}

TEST(NewWindowPlacement, OffsetsByScaledPixelsInsideTheMonitor) {
  NewWindowInputs in;
  in.frame = WindowFrame{100, 50, 1200, 800};
  in.outer = Rect{0, 0, 1000, 700};
  in.inner_size = std::make_pair(990, 670);
  in.scale = 1.5;
  in.monitor = Rect{0, 0, 3000, 2000};
  auto p = plan_new_window_placement(in);
  ASSERT_TRUE(p);
  // The offset is 32 x 1.5 = 48 pixels from the frame's corner, giving 100 + 48 and 50 + 48.
  EXPECT_EQ(p->x, 148);
  EXPECT_EQ(p->y, 98);
  // The borders are outer minus inner size: 1000 - 990 = 10 and 700 - 670 = 30.
  EXPECT_EQ(p->inner_width, 1200 - 10);
  EXPECT_EQ(p->inner_height, 800 - 30);

  in.monitor = Rect{0, 0, 1000, 600};  // shrink to stay on the monitor, never below 400 x 300
  p = plan_new_window_placement(in);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->inner_width, 1000 - 148 - 10);
  EXPECT_EQ(p->inner_height, 600 - 98 - 30);
  in.monitor = Rect{0, 0, 200, 200};
  p = plan_new_window_placement(in);
  // Only 200 - 148 - 10 = 42 pixels of width remain, so the minimum wins over the monitor.
  EXPECT_EQ(p->inner_width, 400);
  EXPECT_EQ(p->inner_height, 300);

  in.scale.reset();
  EXPECT_FALSE(plan_new_window_placement(in));
  NewWindowInputs none;
  none.scale = 1.0;
  EXPECT_FALSE(plan_new_window_placement(none));
  // With no frame, the outer rectangle is the starting point: 10 + 32 and 20 + 32.
  none.outer = Rect{10, 20, 800, 600};
  p = plan_new_window_placement(none);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 42);
  EXPECT_EQ(p->y, 52);
  EXPECT_TRUE(has_new_window_arg({"p", "x.parvel", "--new-window"}));
  EXPECT_FALSE(has_new_window_arg({"p", "--new-window=1"}));
}

}  // namespace
}  // namespace parvel::shell
