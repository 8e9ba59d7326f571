// The plain parts of the dialog: where the minimised dialog draws its icon,
// the browse filter, the progress window's texts.
#include <gtest/gtest.h>

#include "dialog/dialog_program.h"

namespace kvq {
namespace {

TEST(CentredIconOrigin, RoundsAnOddDifferenceUp) {
  struct Case {
    int client_width, client_height, icon_width, icon_height, x, y;
  };
  const Case cases[] = {
      {36, 36, 32, 32, 2, 2},  // the client area of a minimised window
      {37, 34, 32, 32, 3, 1},  // odd differences: half a pixel right and down
      {32, 32, 32, 32, 0, 0},
      {16, 16, 32, 32, -7, -7},  // an icon larger than the client: division truncates
  };
  for (const Case& c : cases) {
    const IconOrigin at =
        CentredIconOrigin(c.client_width, c.client_height, c.icon_width, c.icon_height);
    EXPECT_EQ(at.x, c.x) << c.client_width;
    EXPECT_EQ(at.y, c.y) << c.client_height;
  }
}

TEST(FileDialogWildcard, DropsTheClosingBars) {
  EXPECT_EQ(FileDialogWildcard(kCompressorTexts.filter), "s12 ファイル(*.s12)|*.s12");
  EXPECT_EQ(FileDialogWildcard("a|*.a|b|*.b||"), "a|*.a|b|*.b");
}

// Frame n of N with the share done, and the time left from the pace so far.
TEST(DialogProgressTexts, FrameOfTotalShareAndTimeLeft) {
  struct Case {
    int done, total;
    double seconds;
    const char* frame;
    const char* time_left;
  };
  const Case cases[] = {
      {0, 100, 0.0, "フレーム 1 / 100 (0%)", ""},           // no pace before the first frame
      {3, 100, 1.5, "フレーム 4 / 100 (3%)", "残り 0:49"},  // 97 frames at 0.5 s
      {99, 100, 99.0, "フレーム 100 / 100 (99%)", "残り 0:01"},
      {30, 600, 60.0, "フレーム 31 / 600 (5%)", "残り 19:00"},
      {5, 0, 2.0, "フレーム 6", ""},  // the count is not known
      {5, 5, 2.0, "フレーム 6", ""},  // more frames than were counted
  };
  for (const Case& c : cases) {
    const ProgressTexts texts = DialogProgressTexts(c.done, c.total, c.seconds);
    EXPECT_EQ(texts.frame, c.frame) << c.done << " of " << c.total;
    EXPECT_EQ(texts.time_left, c.time_left) << c.done << " of " << c.total;
  }
}

}  // namespace
}  // namespace kvq
