// The single-instance mark on Windows: a named mutex called after the executable, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/instance.h"
#include "tests/unit/win32/win32_support.h"

using namespace win32_support;

namespace {

// The helper that takes the mark of a name, says so, and waits to be killed.
const bool kHolds = RegisterHelper("hold-mark", [](const std::vector<std::string>& args) {
  InstanceMark mark(InstanceMutexName(args.at(0)));
  if (mark.State() != TInstanceState::Held) return 1;
  Signal(SignalName(args.at(1)));
  Sleep(INFINITE);
  return 0;
});

std::string Unique(const char* base) { return base + std::to_string(GetCurrentProcessId()) + ".exe"; }

}  // namespace

TEST(Win32Instance, TheNameIsTheExecutablesFileNameWithItsCase) {
  const struct {
    const char* path;
    const wchar_t* name;
  } rows[] = {
      {"C:\\Program Files\\deskclip\\deskclip.exe", L"deskclip.exe"},
      {"Z:/work/build-windows/DeskClip.exe", L"DeskClip.exe"},
      {"C:\\tools/mixed\\clip.exe", L"clip.exe"},
      {"deskclip.exe", L"deskclip.exe"},
      {"C:\\Users\\Jörg\\Schnipp.exe", L"Schnipp.exe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(InstanceMutexName(row.path), row.name);
  }
}

TEST(Win32Instance, ASecondMarkOfOneNameFindsTheFirstAnotherNameIsFree) {
  const std::string name = Unique("C:\\x\\one");
  InstanceMark first(InstanceMutexName(name));
  EXPECT_EQ(first.State(), TInstanceState::Held);
  EXPECT_EQ(InstanceMark(InstanceMutexName(name)).State(), TInstanceState::OtherRunning);
  EXPECT_EQ(InstanceMark(InstanceMutexName(Unique("C:\\x\\other"))).State(), TInstanceState::Held);
  first.Release();
  EXPECT_EQ(InstanceMark(InstanceMutexName(name)).State(), TInstanceState::Held);
}

// Held by another process until that process ends, however it ends.
TEST(Win32Instance, AnotherProcessHoldsTheMarkUntilItIsKilled) {
  const std::string name = Unique("C:\\x\\held");
  Helper holder("hold-mark", {name, "mark-held"});
  ASSERT_TRUE(WaitForSignal(SignalName("mark-held"))) << "the holder never took the mark";
  EXPECT_EQ(InstanceMark(InstanceMutexName(name)).State(), TInstanceState::OtherRunning);
  holder.Kill();
  EXPECT_EQ(InstanceMark(InstanceMutexName(name)).State(), TInstanceState::Held);
}
