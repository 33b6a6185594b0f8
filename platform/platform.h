// Every service the core needs from an operating system, one line of contract each.
// Backends implement it; the core decides everything else.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"

// A calendar date in the local time zone.
struct TDate {
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31
  friend bool operator==(const TDate&, const TDate&) = default;
};

// The user's regional date settings, in the pattern language of the date renderer.
struct TDateSettings {
  std::string ShortDatePattern = "m/d/yy";
  std::string LongDatePattern = "dddd, mmmm d, yyyy";
  std::string DateSeparator = "/";  // one character, or empty
  std::array<std::string, 12> ShortMonthNames{};
  std::array<std::string, 12> LongMonthNames{};
  std::array<std::string, 7> ShortDayNames{};  // Sunday first
  std::array<std::string, 7> LongDayNames{};
  std::string EraName;  // for the era tokens; may be empty
};

// How an attempt to publish a new file under a name ended.
enum class TPublishResult {
  Published,     // the complete file now stands under the name
  NameTaken,     // something appeared under the name meanwhile; nothing was written there
  CannotCreate,  // the file could not be created (missing folder, no permission, bad name …)
  CannotWrite,   // writing or closing failed; nothing was published
};

class TPlatform {
 public:
  virtual ~TPlatform() = default;

  // Screen: the primary monitor's size, and a grab of its pixels (pixel (x, y) is the monitor's pixel
  // (x, y)); an empty Bitmap when the grab failed.
  virtual TPoint ScreenSize() = 0;
  virtual Bitmap GrabScreen(int width, int height) = 0;

  // The window: raise it above every other window, without showing, moving or sizing it.
  virtual void MakeTopmost() = 0;

  // Plays a WAV file found by relative name in the background; absent or unplayable is silence.
  // A new sound replaces one still playing.
  virtual void PlaySoundAsync(const std::string& fileName) = 0;

  // A modal box with one OK button and the stop icon; returns once the user closed it.
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;

  // Ends the program at once: the exit sequence runs and the process exits with code 0.
  virtual void Terminate() = 0;

  // Runs work that may wait on the file system (a save) away from the event loop and returns when it
  // has ended, throwing what it threw. Meanwhile the loop keeps repainting and passes keys to the window,
  // so Esc still ends the program however long the work waits; no pointer input reaches the window, so
  // nothing else happens before the work has ended. The work may only call this interface's file and
  // date services.
  virtual void RunBlockingWork(const std::function<void()>& work) { work(); }

  // Saving: the user's desktop folder (no trailing separator; empty when unknown), today's local date,
  // the regional date settings as they are now, whether an entry exists under a path, and the
  // exclusive creation of a complete new file under a path (never replacing anything).
  virtual std::string DesktopFolder() = 0;
  virtual TDate Today() = 0;
  virtual TDateSettings DateSettings() = 0;
  virtual bool NameTaken(const std::string& path) = 0;
  virtual TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
};
