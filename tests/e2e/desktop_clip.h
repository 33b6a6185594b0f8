// The clip and the end that every desktop's test checks once deskclip shows above a fullscreen window.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/wayland_session.h"

namespace xh {

// A drag over `area` (from its top left to its bottom right) and a click on "Clip!" in its middle: the
// clip on the desktop holds that area of `picture` (ExpectClipOf, `off`). Then Esc: deskclip ends with 0, and the key went to deskclip, not to the fullscreen `window`
// under it (its release may reach the window, which has the focus again once deskclip ended on the press).
inline void ExpectAClipThenEscAboveTheWindow(WaylandSession& desktop, WaylandInput& input, Process& deskclip,
                                             const Process& window, const Bitmap& picture,
                                             const std::function<std::string()>& logs,
                                             const TRect& area = {100, 100, 701, 401}, int off = 1) {
  input.Move(area.Left, area.Top);
  input.Drag(area.Left, area.Top, area.Right, area.Bottom);
  input.Click((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);
  const std::filesystem::path file = std::filesystem::path(desktop.Desktop()) / (TodaysClipBase() + ".jpg");
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) usleep(20000);
  usleep(50000);
  ASSERT_TRUE(std::filesystem::exists(file)) << logs();
  ExpectClipOf(file, picture, area, off);

  input.Key("Escape");
  EXPECT_EQ(desktop.WaitExit(deskclip, 5000), 0) << logs();
  EXPECT_EQ(XHarness::ReadFile(window.stdoutPath).find("key Escape pressed"), std::string::npos)
      << XHarness::ReadFile(window.stdoutPath);
}

}  // namespace xh
