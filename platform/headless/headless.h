// A scripted stand-in for a real backend: a fixed screen, recorded sounds and message boxes, real files.
// Tests build the whole window on it, feed it events and look at what it would show.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "window/application.h"
#include "window/form.h"

class HeadlessPlatform : public TPlatform {
 public:
  TPoint screenSize{1920, 1080};
  Bitmap screen;  // what a grab returns; empty means the grab fails
  std::vector<std::string> sounds;
  std::vector<std::pair<std::string, std::string>> errorBoxes;  // caption, text
  int topmostCalls = 0;
  int terminateCalls = 0;
  std::string desktop = "/nonexistent-desktop";
  TDate today{2024, 1, 5};
  TDateSettings dateSettings;

  TPoint ScreenSize() override { return screenSize; }
  Bitmap GrabScreen(int width, int height) override {
    return screen.Width() == width && screen.Height() == height ? screen : Bitmap();
  }
  void MakeTopmost() override { ++topmostCalls; }
  void PlaySoundAsync(const std::string& fileName) override { sounds.push_back(fileName); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    errorBoxes.emplace_back(caption, text);
  }
  void Terminate() override { ++terminateCalls; }
  // The file and date services count the calls made outside a blocking work, which would stall the
  // event loop on a real desktop that stops answering.
  int blockingWorks = 0;
  int fileCallsOnTheLoop = 0;
  void RunBlockingWork(const std::function<void()>& work) override;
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
