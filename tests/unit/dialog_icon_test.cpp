// Where the minimised dialog draws its icon.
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

}  // namespace
}  // namespace kvq
