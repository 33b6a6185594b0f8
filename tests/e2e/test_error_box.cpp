// The X11 error box, shown by a test-only program: found by its title, centred on the primary monitor,
// the box painter's picture pixel for pixel (the picture the Wayland box shows), deaf to other keys,
// closed by OK, Enter, Space or Esc, and on the screen whole however long its text.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <string>

#include "platform/posix/box_painter.h"
#include "tests/e2e/x_harness.h"
#include "window/report_layout.h"

namespace {
enum class Close { Return, Space, Escape, ClickOk };

// A report of about `bytes` bytes shaped like a real one: a sentence with a long unbroken path, a line
// for each file, and the last file's line at the very end.
std::string Report(size_t bytes) {
  const std::string end = "\nclip-2024-01-05 (last).jpg: the disk is full.";
  std::string text = "Cannot save the clips to /home/user/Desktop/とても長い名前のフォルダ/and/a/long/path/with/no/spaces:";
  for (int i = 1; text.size() + end.size() < bytes; ++i)
    text += "\nclip-2024-01-05 (" + std::to_string(i) + ").jpg: the disk is full.";
  return text + end;
}

// Pixels of text drawn in black: every channel dark.
long DarkPixels(const Bitmap& b) {
  long n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t p = b.Pixel(x, y);
      n += PixelRed(p) < 0x60 && PixelGreen(p) < 0x60 && PixelBlue(p) < 0x60;
    }
  return n;
}

// The painter's picture of the box for this report on that screen, the OK button up or down.
Bitmap PaintedBox(const std::string& caption, const std::string& text, int screenWidth, int screenHeight,
                  bool buttonDown) {
  std::unique_ptr<TBoxPainter> painter = TBoxPainter::Open(1);
  if (!painter) return {};
  return painter->Paint(painter->Layout(caption, text, screenWidth, screenHeight), buttonDown);
}
}  // namespace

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
    const Bitmap up = PaintedBox("Deskclip", text, 1280, 800, false);
    ASSERT_EQ(up.Width(), int(r.Width()));
    ASSERT_EQ(up.Height(), int(r.Height()));
    std::string first;
    EXPECT_EQ(xh::CountDifferences(h.WaitForScreen(up, r.Left, r.Top), up, &first), 0) << first;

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
      case Close::ClickOk: {
        // Held down in OK, the button shows pressed; let go there, the box closes.
        h.MoveTo(r.Left + (ok.Left + ok.Right) / 2, r.Top + (ok.Top + ok.Bottom) / 2);
        h.Button(1, true);
        const Bitmap down = PaintedBox("Deskclip", text, 1280, 800, true);
        EXPECT_EQ(xh::CountDifferences(h.WaitForScreen(down, r.Left, r.Top), down, &first), 0) << first;
        h.Button(1, false);
        break;
      }
    }
    EXPECT_EQ(h.WaitExit(p, 2000), 0);
  }
}

TEST(ErrorBox, EveryDepthShowsThePaintersPictureInItsOwnColours) {
  struct Row {
    int depth;
    int error;  // how far a colour may land from the picture's on this screen
  } rows[] = {
      {16, 8},  // five or six bits a channel
      {30, 3},  // ten bits a channel, fed from eight
      {8, 32},  // the nearest of a six-level cube, through the screen's colormap
  };
  const std::string text = "Cannot save the clip to /home/user/Desktop/121526.jpg: the disk is full.";
  for (const Row& row : rows) {
    SCOPED_TRACE("depth " + std::to_string(row.depth));
    xh::XHarness h;
    h.StartXvfb(640, 480, row.depth);
    xh::Process p = h.Launch({}, xh::ErrorBoxHookPath(), {"Deskclip", text});
    Window box = h.WaitForWindow("Deskclip");
    ASSERT_NE(box, 0u) << xh::XHarness::ReadFile(p.stderrPath);
    const TRect r = h.WindowRect(box);
    const Bitmap expected = PaintedBox("Deskclip", text, 640, 480, false);
    ASSERT_EQ(expected.Width(), int(r.Width()));
    ASSERT_EQ(expected.Height(), int(r.Height()));
    Bitmap got;
    for (int attempt = 0; attempt < 150; ++attempt, usleep(20000)) {
      got = h.ReadScreen(r);
      if (xh::WorstChannelError(got, expected) <= row.error) break;
    }
    EXPECT_LE(xh::WorstChannelError(got, expected), row.error);
    h.Key(XK_Escape);
    EXPECT_EQ(h.WaitExit(p, 2000), 0);
  }
}

TEST(ErrorBox, FitsTheScreenWhateverTheTextLength) {
  using namespace errorbox;
  struct Row {
    const char* what;
    int screenWidth, screenHeight;
    size_t bytes;
    bool cut;  // too long for the screen: the box shows its start and end, stderr all of it
  } rows[] = {
      {"300 bytes on 1280 x 800", 1280, 800, 300, false},
      {"2,300 bytes on 1280 x 800", 1280, 800, 2300, true},
      {"3,600 bytes on 1280 x 800", 1280, 800, 3600, true},
      {"20 KB on 1280 x 800", 1280, 800, 20000, true},
      {"2,300 bytes on 640 x 480", 640, 480, 2300, true},
      {"20 KB on 320 x 240", 320, 240, 20000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    xh::XHarness h;
    h.StartXvfb(row.screenWidth, row.screenHeight);
    const TRect screen{0, 0, row.screenWidth, row.screenHeight};
    const std::string text = Report(row.bytes);
    xh::Process p = h.Launch({}, xh::ErrorBoxHookPath(), {"Deskclip", text});
    Window box = h.WaitForWindow("Deskclip");
    ASSERT_NE(box, 0u) << xh::XHarness::ReadFile(p.stderrPath);
    const TRect r = h.WindowRect(box);
    EXPECT_TRUE(ContainsRect(screen, r)) << r.Left << "," << r.Top << " " << r.Width() << " x " << r.Height();
    const TRect okInBox = OkButton(int(r.Width()), int(r.Height()));
    const TRect ok{r.Left + okInBox.Left, r.Top + okInBox.Top, r.Left + okInBox.Right, r.Top + okInBox.Bottom};
    EXPECT_TRUE(ContainsRect(screen, ok));

    // The text area holds text: the screen there has dark pixels once the box is drawn.
    const TRect textArea = Intersect(screen, {r.Left + 2 * kPadding + kIconSize, r.Top + kTitleHeight + kPadding,
                                              r.Right - kPadding, ok.Top - kPadding});
    long dark = 0;
    for (int attempt = 0; attempt < 100 && dark < 200; ++attempt, usleep(20000))
      if (!textArea.IsEmpty()) dark = DarkPixels(h.ReadScreen(textArea));
    EXPECT_GE(dark, 200) << "the text area is empty";
    // The face and the title bar in their colours, wherever the screen's colours come from. The picture
    // arrives top down, in bands: the face is waited for at the bottom.
    if (ContainsRect(screen, r)) {
      auto pixelAt = [&](int x, int y) { return h.ReadScreen({x, y, x + 1, y + 1}).Pixel(0, 0) & 0xFFFFFF; };
      uint32_t face = 0;
      for (int attempt = 0; attempt < 100 && face != 0xF0F0F0u; ++attempt, usleep(20000))
        face = pixelAt(r.Left + 3, r.Bottom - 4);
      EXPECT_EQ(face, 0xF0F0F0u);
      EXPECT_EQ(pixelAt(r.Right - 3, r.Top + 3), 0x2B4F8Cu);
    }

    h.Click((ok.Left + ok.Right) / 2, (ok.Top + ok.Bottom) / 2);
    EXPECT_EQ(h.WaitExit(p, 2000), 0);
    const std::string err = xh::XHarness::ReadFile(p.stderrPath);
    if (row.cut)
      EXPECT_NE(err.find("Deskclip: " + text + "\n"), std::string::npos) << "the whole text on stderr";
    else
      EXPECT_EQ(err, "");
  }
}
