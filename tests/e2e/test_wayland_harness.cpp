// The headless sway fixture against sway alone: a known picture on the output, read back exactly, and
// input from wayland_injector arriving whole and in order at an ordinary window and at a layer-shell
// overlay, the two kinds of surface a Wayland deskclip covers the screen with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sway_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same picture with every channel inverted: differs from TestPicture in every pixel.
Bitmap InvertedPicture(int width, int height) {
  Bitmap b = xh::TestPicture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, ~b.Pixel(x, y) & 0xFFFFFF);
  return b;
}

struct OutputSize {
  int width;
  int height;
  xh::SecondOutput second = {};
};
std::string Name(const OutputSize& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.second.width > 0 ? "_beside_another" : "");
}
void PrintTo(const OutputSize& s, std::ostream* os) { *os << Name(s); }

class WaylandHarnessScreen : public testing::TestWithParam<OutputSize> {};

TEST_P(WaylandHarnessScreen, ShowsTheBackgroundItIsGivenExactly) {
  const auto [width, height, beside] = GetParam();
  const Bitmap first = xh::TestPicture(width, height);
  xh::SwayHarness sway;
  xh::SwayOptions options;
  options.width = width;
  options.height = height;
  options.xwayland = false;
  options.background = first;
  options.second = beside;
  sway.Start(options);
  std::string diff;
  EXPECT_EQ(xh::CountDifferences(sway.ReadScreen(), first, &diff), 0) << diff;

  const Bitmap second = InvertedPicture(width, height);
  sway.SetBackground(second);
  EXPECT_EQ(xh::CountDifferences(sway.ReadScreen(), second, &diff), 0) << diff;
}

// An odd width: rows of 3 * 333 bytes, which no row padding or stride rounding survives. Beside a second
// output on its left, the first one is read back alone, though it no longer starts the layout.
INSTANTIATE_TEST_SUITE_P(WaylandHarness, WaylandHarnessScreen,
                         testing::Values(OutputSize{640, 360}, OutputSize{333, 251},
                                         OutputSize{640, 360, {400, 500, true}}),
                         [](const testing::TestParamInfo<OutputSize>& info) { return Name(info.param); });

// What the log says of the input from `from` on, when the pointer was last reported at `at`: where the
// pointer is ("pointer X Y"), buttons and keys. An enter reports a place as a motion does (sway sends no
// motion to where an enter just put the pointer), and a report of the place the pointer already is
// says nothing new: sway hides a resting cursor (hide_cursor) with a leave and shows it again at the
// next event with an enter where it was, so how many of those come depends on timing.
std::vector<std::string> InputSince(const std::string& log, size_t from, std::string at) {
  std::vector<std::string> lines;
  std::istringstream in(log.substr(from));
  for (std::string line; std::getline(in, line);) {
    for (const char* report : {"enter ", "motion "})
      if (line.starts_with(report)) {
        line = "pointer " + line.substr(std::string(report).size());
        if (line == at)
          line.clear();
        else
          at = line;
      }
    if (line.starts_with("pointer ") || line.starts_with("button ") || line.starts_with("key "))
      lines.push_back(line);
  }
  return lines;
}

// Waits until the program's output holds one of `lines`, or all of them; returns the output.
std::string WaitFor(const xh::Process& p, const std::vector<std::string>& lines, bool all, int timeoutMs = 5000) {
  for (auto start = Clock::now();; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    const std::string out = xh::XHarness::ReadFile(p.stdoutPath);
    int found = 0;
    for (const std::string& line : lines) found += out.find(line + "\n") != std::string::npos;
    const bool done = all ? found == int(lines.size()) : found > 0;
    if (done || Clock::now() - start > std::chrono::milliseconds(timeoutMs)) return out;
  }
}
std::string WaitForAll(const xh::Process& p, const std::vector<std::string>& lines) {
  return WaitFor(p, lines, true);
}
std::string WaitForAny(const xh::Process& p, const std::vector<std::string>& lines) {
  return WaitFor(p, lines, false);
}

class WaylandHarnessInput : public testing::TestWithParam<const char*> {};

TEST_P(WaylandHarnessInput, ArrivesWholeAndInOrder) {
  xh::SwayHarness sway;
  xh::SwayOptions options;
  options.width = 640;
  options.height = 360;
  options.xwayland = false;
  sway.Start(options);
  xh::WaylandInput input(sway);  // before the client, as its devices must be
  xh::Process client = sway.Launch({sway.Reachable(xh::WaylandInputLogPath()), GetParam()});
  std::string log = WaitForAll(client, {"shown 640 360", "focus"});
  ASSERT_NE(log.find("shown 640 360\n"), std::string::npos) << log << xh::XHarness::ReadFile(client.stderrPath);
  ASSERT_NE(log.find("focus\n"), std::string::npos) << log;

  // The first event after the client started arrives, and fixes where the pointer is before the rest.
  input.Move(1, 1);
  log = WaitForAny(client, {"enter 1 1", "motion 1 1"});
  size_t from = std::min(log.find("enter 1 1\n"), log.find("motion 1 1\n"));
  ASSERT_NE(from, std::string::npos) << log;
  from = log.find('\n', from) + 1;

  // A drag that ends on the last pixel, where a wrong extent for absolute motion shows first.
  input.Drag(20, 30, 639, 359, 3);
  input.Click(5, 6, 3);
  input.Key("Escape");
  input.Key("A");
  const std::vector<std::string> expected{
      "pointer 20 30",      "button BTN_LEFT pressed",  "pointer 226 139",
      "pointer 432 249",    "pointer 639 359",          "button BTN_LEFT released",
      "pointer 5 6",        "button BTN_RIGHT pressed", "button BTN_RIGHT released",
      "key Escape pressed", "key Escape released",      "key Shift_L pressed",
      "key A pressed",      "key A released",           "key Shift_L released",
  };
  log = WaitForAny(client, {expected.back()});
  EXPECT_EQ(InputSince(log, from, "pointer 1 1"), expected) << log;
}

INSTANTIATE_TEST_SUITE_P(WaylandHarness, WaylandHarnessInput, testing::Values("toplevel", "layer"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(WaylandHarness, InjectorSaysWhatItCannotDoAndGoesOn) {
  xh::SwayHarness sway;
  xh::SwayOptions options;
  options.width = 640;
  options.height = 360;
  options.xwayland = false;
  sway.Start(options);
  xh::WaylandInput input(sway);
  const struct {
    const char* command;
    const char* reason;
  } kCases[] = {
      {"move 640 10", "(640, 10) is on no output (the first is 640x360)"},
      {"move 0 -1", "(0, -1) is on no output"},
      {"move 1", "move takes two whole numbers"},
      {"down 4", "unknown button '4'"},
      {"key NoSuchKeysym", "no key gives the keysym NoSuchKeysym"},
      {"keydown A", "A needs Shift"},
      {"hover 1 2", "unknown command"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    try {
      input.Send(c.command);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // Still counting its answers right after the refusals.
  EXPECT_NO_THROW(input.Move(639, 359));
  EXPECT_NO_THROW(input.Key("Return"));
}

}  // namespace
