// The real program on Xvfb: what it shows at start, the ways it ends, the single instance, the primary
// monitor, and the start without a display.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

constexpr int kW = 1920, kH = 1080;

// What the window must show over `picture`: its shade, with the how-to picture at (16, 16), English under
// the harness's C locale.
Bitmap ExpectedStart(const Bitmap& picture, THowtoLanguage language = THowtoLanguage::English) {
  Bitmap expected = Bitmap::Uninitialized(picture.Width(), picture.Height());
  ShadePixels(picture.Data(), expected.MutableData(), size_t(picture.Width()) * size_t(picture.Height()));
  Bitmap howto = DecodeBmp(HowtoBmp(language).data, HowtoBmp(language).size);
  for (int y = 0; y < howto.Height(); ++y)
    for (int x = 0; x < howto.Width(); ++x) expected.SetPixel(16 + x, 16 + y, howto.Pixel(x, y) & 0xFFFFFF);
  return expected;
}

int CountWindows(XHarness& h, const char* cls) {
  Display* d = h.display();
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  int count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    XClassHint hint{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (XGetClassHint(d, children[i], &hint)) {
      count += hint.res_name && std::string(hint.res_name) == cls;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  XFree(children);
  return count;
}

// A copy of the program under another path (the mark follows the file name, which a symlink would hide).
std::string CopyOfDeskclip(XHarness& h, const std::string& folder, const std::string& name) {
  fs::create_directories(h.Home() + "/" + folder);
  std::string path = h.Home() + "/" + folder + "/" + name;
  fs::copy_file(xh::DeskclipPath(), path, fs::copy_options::overwrite_existing);
  return path;
}

struct Started {
  XHarness h;
  Bitmap picture;
  xh::Process p;
  Window window = 0;

  explicit Started(int w = kW, int hgt = kH) : picture(xh::TestPicture(w, hgt)) {
    h.StartXvfb(w, hgt);
    h.PaintRoot(picture);
  }
  void Launch(const std::string& exe = xh::DeskclipPath(),
              const std::map<std::string, std::optional<std::string>>& env = {}) {
    p = h.Launch(env, exe);
    window = h.WaitForWindow("deskclip");
    ASSERT_NE(window, 0u) << xh::XHarness::ReadFile(p.stderrPath);
  }
};

}  // namespace

TEST(StartUp, ShowsTheShadedScreenWithTheHowtoOverThePrimaryMonitor) {
  Started s;
  s.Launch();
  EXPECT_EQ(s.h.WindowRect(s.window), (TRect{0, 0, kW, kH}));
  // Shaded once: the program's own window is not in its snapshot.
  Bitmap expected = ExpectedStart(s.picture);
  Bitmap got = s.h.WaitForScreen(expected, 0, 0);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(got, expected, &first), 0) << first;
  EXPECT_EQ(s.h.WaitExit(s.p, 0), xh::kTimedOut) << "it should still run";
}

TEST(StartUp, TheHowtoSpeaksTheLanguageTheEnvironmentAsksFor) {
  struct Row {
    std::map<std::string, std::optional<std::string>> env;
    THowtoLanguage language;
  } rows[] = {
      {{{"LC_ALL", std::nullopt}, {"LANG", "de_DE.UTF-8"}}, THowtoLanguage::German},
      {{{"LC_ALL", std::nullopt}, {"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "zh_CN:fr"}},
       THowtoLanguage::ChineseSimplified},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "es_ES.UTF-8"}}, THowtoLanguage::Japanese},
  };
  Started s;
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.language));
    s.Launch(xh::DeskclipPath(), row.env);
    Bitmap expected = ExpectedStart(s.picture, row.language);
    std::string first;
    EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(expected, 0, 0), expected, &first), 0) << first;
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
  }
}

TEST(Exit, EveryEndTheProgramKnowsExitsWithZero) {
  struct Row {
    const char* what;
    void (*act)(Started&);
  } rows[] = {
      {"Esc", [](Started& s) { s.h.Key(XK_Escape); }},
      {"Shift+Esc", [](Started& s) { s.h.Key(XK_Escape, {XK_Shift_L}); }},
      {"double-click on the view", [](Started& s) { s.h.DoubleClick(900, 600); }},
      {"the server closing the connection", [](Started& s) { XKillClient(s.h.display(), s.window); }},
  };
  Started s;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    s.Launch();
    row.act(s);
    XSync(s.h.display(), False);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
    EXPECT_EQ(CountWindows(s.h, "deskclip"), 0);
  }
}

TEST(Exit, EscWorksWhenAnotherWindowHadTheFocus) {
  Started s;
  Display* d = s.h.display();
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 1500, 800, 200, 100, 0, 0, 0xFFFFFF);
  XMapWindow(d, other);
  XSync(d, False);
  usleep(50000);
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);
  s.Launch();
  s.h.MoveTo(1600, 850);  // the pointer over the other window; focus would follow it without a grab
  // The keyboard is the program's once another client can no longer take it.
  bool held = false;
  for (int i = 0; i < 150 && !held; ++i) {
    held = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) == AlreadyGrabbed;
    if (!held) {
      XUngrabKeyboard(d, CurrentTime);
      XSync(d, False);
      usleep(20000);
    }
  }
  EXPECT_TRUE(held) << "the program never took the keyboard";
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

TEST(Exit, NothingElseEndsIt) {
  struct Row {
    const char* what;
    void (*act)(XHarness&);
  } rows[] = {
      {"a", [](XHarness& h) { h.Key(XK_a); }},
      {"Return", [](XHarness& h) { h.Key(XK_Return); }},
      {"space", [](XHarness& h) { h.Key(XK_space); }},
      {"Ctrl+Tab", [](XHarness& h) { h.Key(XK_Tab, {XK_Control_L}); }},
      {"two clicks too slow", [](XHarness& h) { h.DoubleClick(900, 600, 700); }},
      {"two clicks too far apart",
       [](XHarness& h) {
         h.Click(900, 600);
         usleep(60000);
         h.Click(930, 600);
       }},
      {"right double-click",
       [](XHarness& h) {
         h.Click(900, 600, 3);
         usleep(60000);
         h.Click(900, 600, 3);
       }},
      {"wheel", [](XHarness& h) { h.Click(900, 600, 4), h.Click(900, 600, 4); }},
  };
  Started s;
  s.Launch();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.act(s.h);
    // A slow double-click ends the row 700 ms apart: keep the next row's first click out of its reach.
    usleep(500000);
    EXPECT_TRUE(s.h.Running(s.p));
  }
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

TEST(SingleInstance, ASecondCopyOfTheSameNameEndsAtOnceAndSilently) {
  Started s;
  s.Launch();
  Bitmap before = s.h.WaitForScreen(ExpectedStart(s.picture), 0, 0);
  struct Row {
    const char* what;
    std::string exe;
  } rows[] = {
      {"the same file", xh::DeskclipPath()},
      {"the same name in another folder", CopyOfDeskclip(s.h, "elsewhere", "deskclip")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    xh::Process second = s.h.Launch({}, row.exe);
    EXPECT_EQ(s.h.WaitExit(second, 2000), 0);
    EXPECT_EQ(xh::XHarness::ReadFile(second.stderrPath), "");
    EXPECT_EQ(CountWindows(s.h, "deskclip"), 1);
  }
  EXPECT_TRUE(s.h.Running(s.p));
  EXPECT_EQ(xh::CountDifferences(s.h.ReadScreen(), before), 0);
}

TEST(SingleInstance, AnotherNameRunsBesideItAndAKilledHolderFreesTheName) {
  Started s;
  s.Launch();
  // The copy must grab the first window's frame, not the screen before it: wait until the frame shows.
  ASSERT_EQ(xh::CountDifferences(s.h.WaitForScreen(ExpectedStart(s.picture), 0, 0), ExpectedStart(s.picture)), 0);
  // Names that differ only in letter case are different names.
  xh::Process other = s.h.Launch({}, CopyOfDeskclip(s.h, "copy", "Deskclip"));
  for (int i = 0; i < 400 && CountWindows(s.h, "deskclip") < 2; ++i) usleep(5000);
  EXPECT_EQ(CountWindows(s.h, "deskclip"), 2);
  // The copy grabbed the screen as it was, the first window included: the picture is shaded twice.
  Bitmap twice = xh::TestPicture(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      twice.SetPixel(x, y, ShadePixel(ShadePixel(s.picture.Pixel(1000 + x, 600 + y))));
  std::string first;
  EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(twice, 1000, 600), twice, &first), 0) << first;
  s.h.Kill(other);

  s.h.Kill(s.p, SIGKILL);
  for (int i = 0; i < 400 && CountWindows(s.h, "deskclip") > 0; ++i) usleep(5000);
  s.Launch();
  EXPECT_TRUE(s.h.Running(s.p));
}

TEST(Monitors, TheWindowCoversOnlyThePrimaryMonitorAndShowsOnlyIt) {
  Started s(3840, 1080);
  ASSERT_EQ(s.h.Run({"/usr/bin/xrandr", "--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}), 0);
  ASSERT_EQ(s.h.Run({"/usr/bin/xrandr", "--setmonitor", "*RIGHT", "960/254x1080/286+960+0", "none"}), 0);
  s.Launch();
  EXPECT_EQ(s.h.WindowRect(s.window), (TRect{960, 0, 1920, 1080}));

  Bitmap expected = Bitmap::Uninitialized(960, 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 960; ++x) expected.SetPixel(x, y, ShadePixel(s.picture.Pixel(960 + x, y)));
  Bitmap howto = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
  for (int y = 0; y < howto.Height(); ++y)
    for (int x = 0; x < howto.Width(); ++x) expected.SetPixel(16 + x, 16 + y, howto.Pixel(x, y) & 0xFFFFFF);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(expected, 960, 0), expected, &first), 0) << first;
  // The other monitor is left alone.
  Bitmap left = s.h.ReadScreen({0, 0, 960, 1080});
  Bitmap leftExpected = Bitmap::Uninitialized(960, 1080);
  leftExpected.CopyRect(s.picture, leftExpected.Bounds());
  EXPECT_EQ(xh::CountDifferences(left, leftExpected), 0);
}

TEST(StartUp, WithoutADisplayItSaysSoOnOneLineAndFails) {
  XHarness h;  // no server: DISPLAY names nothing that answers
  struct Row {
    const char* what;
    std::optional<std::string> display;
  } rows[] = {{"DISPLAY unset", std::nullopt}, {"DISPLAY names no server", ":987"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    xh::Process p = h.Launch({{"DISPLAY", row.display}});
    EXPECT_NE(h.WaitExit(p, 3000), 0);
    std::string err = xh::XHarness::ReadFile(p.stderrPath);
    EXPECT_NE(err.find("display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}
