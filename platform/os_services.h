// The operating system's services apart from its window system: one family per OS (platform/posix,
// platform/win32), shared by every window system of that OS. Each is read afresh at every call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "save/date.h"

// How an attempt to publish a new file under a name ended.
enum class TPublishResult {
  Published,     // the complete file now stands under the name
  NameTaken,     // something appeared under the name meanwhile; nothing was written there
  CannotCreate,  // the file could not be created (missing folder, no permission, bad name …)
  CannotWrite,   // writing or closing failed; nothing was published
};

enum class TInstanceState {
  Held,          // this process holds the mark now
  OtherRunning,  // another process holds it
  Unavailable,   // no mark could be made; the program runs without one
};

class TOsServices {
 public:
  virtual ~TOsServices() = default;

  // The running program's own full path; empty when unknown.
  virtual std::string ExecutablePath() = 0;
  // The single-instance mark named after the executable's file name: tested for and taken in one step,
  // held until released or until the process ends, however it ends.
  virtual TInstanceState TakeInstanceMark(const std::string& executablePath) = 0;
  virtual void ReleaseInstanceMark() = 0;

  // A picture of a screen's size whose pixels the caller writes before reading any. The first write to
  // fresh memory is what such a picture costs most; a system may back it with large pages, which take
  // that cost once per page rather than once per 4 KB.
  virtual Bitmap NewScreenPicture(int width, int height) { return Bitmap::Uninitialized(width, height); }
  // Makes the memory of the next NewScreenPicture of this size ready now, pages and all, for a caller that
  // waits for something else meanwhile (a compositor making its copy of the screen).
  virtual void PrepareScreenPicture(int width, int height) {
    (void)width;
    (void)height;
  }
  // The same for memory already allocated and about to be written for the first time (a clip's file).
  virtual void PreferLargePages(void* data, size_t bytes) {
    (void)data;
    (void)bytes;
  }
  // A failure the program cannot start (or go on) without, told where the user sees it: one line on
  // stderr, "deskclip: <message>", where the program may have a terminal; a message box where a program
  // has none (Windows).
  virtual void ReportStartupFailure(const std::string& message) = 0;
  // Gives up publishing that will never finish (the process is about to end at once): the temporaries it
  // made are removed, however long a file system keeps the work waiting.
  virtual void AbandonPublishing() {}

  // Plays a WAV file found by relative name in the background; absent or unplayable is silence.
  // A new sound replaces one still playing.
  virtual void PlaySoundAsync(const std::string& fileName) = 0;
  // The window system's start is over (the window's buffers are made, its first frame goes out): what
  // was held back so as not to compete with the start for memory (opening the sound device) may go.
  virtual void StartIsOver() {}

  // The languages the user wants the program to speak, most wanted first, as the system names them (POSIX
  // locale names or BCP 47 tags); empty when the system names none.
  virtual std::vector<std::string> PreferredLanguages() = 0;

  // Saving: the separator between a folder and a name, the user's desktop folder (no trailing separator;
  // empty when unknown), today's local date, the regional date settings as they are now, whether an
  // entry exists under a path, and the exclusive creation of a complete new file under a path (never
  // replacing anything, never showing a partial file).
  virtual char PathSeparator() const = 0;
  virtual std::string DesktopFolder() = 0;
  virtual TDate Today() = 0;
  virtual TDateSettings DateSettings() = 0;
  virtual bool NameTaken(const std::string& path) = 0;
  virtual TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
};
