// The X11 error box, shown by a test-only program: found by its title, centred on the primary monitor,
// deaf to other keys, closed by OK, Enter, Space or Esc.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include "platform/x11/error_box.h"
#include "tests/e2e/x_harness.h"

namespace {
enum class Close { Return, Space, Escape, ClickOk };
}

TEST(ErrorBox, ShowsCentredByItsTitleAndClosesOnOkEnterSpaceOrEsc) {
  struct Row {
    const char* what;
    Close close;
  } rows[] = {{"Enter", Close::Return}, {"Space", Close::Space}, {"Esc", Close::Escape}, {"OK", Close::ClickOk}};
  xh::XHarness h;
  h.StartXvfb(1280, 800);
  const std::string text =
      "Cannot create the file /home/user/Desktop/2024-01-05 とても長い名前のフォルダ/and/a/very/long/path/"
      "that/has/no/spaces/at/all/so/it/must/break/inside/the/word.jpg.";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    xh::Process p = h.Launch({}, xh::ErrorBoxHookPath(), {"Deskclip", text});
    Window box = h.WaitForWindow("Deskclip");
    ASSERT_NE(box, 0u) << xh::XHarness::ReadFile(p.stderrPath);
    TRect r = h.WindowRect(box);
    EXPECT_NEAR((r.Left + r.Right) / 2, 640, 1);
    EXPECT_NEAR((r.Top + r.Bottom) / 2, 400, 1);
    // The long text wraps instead of widening the box past its limit.
    EXPECT_LE(r.Width(), errorbox::kMaxTextWidth + errorbox::kIconSize + 3 * errorbox::kPadding);
    EXPECT_GT(r.Height(), errorbox::kTitleHeight + errorbox::kButtonHeight + 3 * errorbox::kPadding + 20);

    h.Key(XK_a);
    h.Click(r.Left + 5, r.Bottom - 5);  // inside the box, beside the button
    h.Click(10, 10);                    // outside the box
    usleep(200000);
    ASSERT_TRUE(h.Running(p)) << "only OK, Enter, Space and Esc close the box";

    TRect ok = errorbox::OkButton(int(r.Width()), int(r.Height()));
    switch (row.close) {
      case Close::Return: h.Key(XK_Return); break;
      case Close::Space: h.Key(XK_space); break;
      case Close::Escape: h.Key(XK_Escape); break;
      case Close::ClickOk: h.Click(r.Left + (ok.Left + ok.Right) / 2, r.Top + (ok.Top + ok.Bottom) / 2); break;
    }
    EXPECT_EQ(h.WaitExit(p, 2000), 0);
  }
}
