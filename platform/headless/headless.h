// A scripted stand-in for a real backend and its OS services: a fixed screen, recorded sounds and message
// boxes, files in memory (or, for tests of a real file system, the OS's own). Tests build the whole
// window on it, feed it events and look at what it would show.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "window/application.h"
#include "window/form.h"

class HeadlessPlatform : public TPlatform, public TOsServices {
 public:
  HeadlessPlatform() : TPlatform(static_cast<TOsServices&>(*this)) {}

  TPoint screenSize{1920, 1080};
  Bitmap screen;  // what a grab returns; empty means the grab fails
  std::vector<std::string> sounds;
  std::vector<std::pair<std::string, std::string>> errorBoxes;  // caption, text
  int topmostCalls = 0;
  int terminateCalls = 0;
  bool markHeld = false;
  std::vector<std::string> startupFailures;  // what ReportStartupFailure told
  std::string executablePath = "/usr/bin/deskclip";
  char pathSeparator = '/';
  std::string desktop = "/nonexistent-desktop";
  TDate today{2024, 1, 5};
  TDateSettings dateSettings;
  std::vector<std::string> languages;

  // Files in memory: the folders that exist, and the files with their bytes.
  std::set<std::string> folders;
  std::map<std::string, std::vector<uint8_t>> files;
  // A real file system instead, for the tests of one.
  std::function<bool(const std::string&)> realNameTaken;
  std::function<TPublishResult(const std::string&, const std::vector<uint8_t>&)> realPublish;

  // The file and date services count the calls made outside a blocking work, which would stall the
  // event loop on a real desktop that stops answering.
  int blockingWorks = 0;
  int fileCallsOnTheLoop = 0;

  // The window system.
  void CreateWindowFor(TForm1&, TApplication&) override {}
  void Run() override {}
  TPoint ScreenSize() override { return screenSize; }
  Bitmap GrabScreen(int width, int height) override {
    return screen.Width() == width && screen.Height() == height ? screen : Bitmap();
  }
  void MakeTopmost() override { ++topmostCalls; }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    errorBoxes.emplace_back(caption, text);
  }
  void RunBlockingWork(const std::function<void()>& work) override;
  void Terminate() override { ++terminateCalls; }

  // The OS services.
  std::string ExecutablePath() override { return executablePath; }
  TInstanceState TakeInstanceMark(const std::string&) override {
    markHeld = true;
    return TInstanceState::Held;
  }
  void ReleaseInstanceMark() override { markHeld = false; }
  void ReportStartupFailure(const std::string& message) override { startupFailures.push_back(message); }
  void PlaySoundAsync(const std::string& fileName) override { sounds.push_back(fileName); }
  std::vector<std::string> PreferredLanguages() override { return languages; }
  char PathSeparator() const override { return pathSeparator; }
  std::string DesktopFolder() override {
    CountFileCall();
    return desktop;
  }
  TDate Today() override { return today; }
  TDateSettings DateSettings() override { return dateSettings; }
  bool NameTaken(const std::string& path) override;
  TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override;

 private:
  void CountFileCall() { fileCallsOnTheLoop += inBlockingWork_ ? 0 : 1; }
  bool inBlockingWork_ = false;
};

// The whole program started on the headless platform: the window created, sized and shown, with a
// frame kept up to date from the changed areas only, as a real backend presents it.
class HeadlessSession {
 public:
  // A screen of the given size filled by `paint(x, y)` -> pixel; the program starts at once.
  explicit HeadlessSession(Bitmap screenPicture, std::string executablePath = "/usr/bin/deskclip");

  HeadlessPlatform platform;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<TForm1> form;

  // Events in window pixels; each runs guarded like a real event and is then presented.
  void Press(TMouseButton button, int x, int y, bool isDouble = false, TShiftState shift = 0);
  void Move(int x, int y, TShiftState shift = 0);
  void Release(TMouseButton button, int x, int y, TShiftState shift = 0);
  void Key(uint16_t key, TShiftState shift = 0);
  // A left press and release at one point; a double-click is Click then Press(…, true) and Release.
  void Click(int x, int y);
  void DoubleClick(int x, int y);

  // What the screen shows: composed from the changed areas only, event by event.
  const Bitmap& Presented() const { return presented_; }
  // Area handed to the backend by the last event.
  const std::vector<TRect>& LastPresented() const { return lastPresented_; }

 private:
  void Present();
  Bitmap presented_;
  std::vector<TRect> lastPresented_;
};
