// A scripted stand-in for a real backend and its OS services: a fixed screen, recorded sounds and message
// boxes, files in memory (or, for tests of a real file system, the OS's own). Tests build the whole
// window on it, feed it events and look at what it would show.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

class HeadlessPlatform : public TPlatform, public TOsServices {
 public:
  HeadlessPlatform() : TPlatform(static_cast<TOsServices&>(*this)) {}

  TPoint screenSize{1920, 1080};
  double monitorScale = 1.0;  // of the one output there is where `outputs` is empty
  // The desk's outputs; none set is one primary output of screenSize at the origin.
  std::vector<TOutput> outputs;
  std::optional<TPoint> pointer;  // where the pointer is on the desktop, where the system tells
  Bitmap screen;  // what a grab of the covered area returns; empty means the grab fails
  std::vector<std::string> sounds;
  std::vector<std::pair<std::string, std::string>> errorBoxes;  // caption, text
  int topmostCalls = 0;
  int terminateCalls = 0;  // ends of the process, whatever ended it
  int exitCode = -1;       // of the last end
  bool markHeld = false;
  // The steps of the ends so far, in their order: "window", "publishing", "failure: …", "mark",
  // "clipboard", "connection", "exit 0".
  std::vector<std::string> endSteps;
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
  void CreateWindowFor(TWindow&, TFormInput&) override {}
  void Run(TPoint) override {}
  // Presenting is the session's: it keeps the picture a real window would show.
  std::function<void()> present;
  void Present() override {
    if (present) present();
  }
  std::vector<TOutput> Outputs() override {
    return outputs.empty()
               ? std::vector<TOutput>{{{0, 0, screenSize.X, screenSize.Y}, monitorScale, 0, true, "HEADLESS-1"}}
               : outputs;
  }
  std::optional<TPoint> PointerPosition() override { return pointer; }
  // `screen` is the covered area's picture, or the whole desk's, of which the covered area is taken as a
  // real grab takes only the monitors it covers; any other size is a grab that failed.
  Bitmap GrabScreen(int width, int height) override {
    if (screen.Width() == width && screen.Height() == height) return screen;
    const std::vector<TOutput> all = Outputs();
    TRect desk = all.empty() ? TRect{} : all.front().Rect;
    for (const TOutput& o : all) desk = Union(desk, o.Rect);
    if (screen.Width() != desk.Width() || screen.Height() != desk.Height()) return {};
    const TRect area = Offset(CoveredArea(), -desk.Left, -desk.Top);
    return area.Width() == width && area.Height() == height ? CutOut(screen, area) : Bitmap();
  }
  void MakeTopmost() override { ++topmostCalls; }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    errorBoxes.emplace_back(caption, text);
  }
  void RunBlockingWork(const std::function<void()>& work) override;
  // The clips offered on the clipboard, oldest first.
  std::vector<std::shared_ptr<TClipOffer>> clipOffers;
  void OfferClip(const std::shared_ptr<TClipOffer>& clip) override { clipOffers.push_back(clip); }
  // The connection to the window system breaks (no `failure`: the server went away after the window
  // showed).
  void LoseConnection(const std::optional<std::string>& failure) { EndOnLostConnection(failure); }
  // Where the program asked the pointer to go; the session sends the move back, as a real system does.
  std::vector<TPoint> pointerMoves;
  std::function<void(int, int)> movePointer;
  bool MovePointer(int x, int y) override {
    pointerMoves.push_back({x, y});
    if (movePointer) movePointer(x, y);
    return true;
  }

  // The OS services.
  std::string ExecutablePath() override { return executablePath; }
  TInstanceState TakeInstanceMark(const std::string&) override {
    markHeld = true;
    return TInstanceState::Held;
  }
  void ReleaseInstanceMark() override {
    markHeld = false;
    endSteps.push_back("mark");
  }
  void ReportStartupFailure(const std::string& message) override {
    startupFailures.push_back(message);
    endSteps.push_back("failure: " + message);
  }
  void AbandonPublishing() override { endSteps.push_back("publishing"); }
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

 protected:
  // The end's steps are recorded; the process goes on, for the test to look at it.
  void CloseWindow() override { endSteps.push_back("window"); }
  void KeepClipboard() override { endSteps.push_back("clipboard"); }
  void CloseConnection() override { endSteps.push_back("connection"); }
  void ExitWith(int code) override {
    ++terminateCalls;
    exitCode = code;
    endSteps.push_back("exit " + std::to_string(code));
  }

 private:
  void CountFileCall() { fileCallsOnTheLoop += inBlockingWork_ ? 0 : 1; }
  bool inBlockingWork_ = false;
};
