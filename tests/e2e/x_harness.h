// Running the real deskclip on a private Xvfb (or a real Xorg for several monitors): the server, a known
// picture on the root, the program with a controlled environment, real input through XTest, and the
// screen read back. Each XHarness owns its own server, so tests using it run in parallel.
#pragma once
#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <cstdint>
#include <vector>

#include "assets/assets.h"
#include "gfx/bitmap.h"

namespace xh {

// The program under test and the test-only box program, as built.
std::string DeskclipPath();
std::string ErrorBoxHookPath();
// A test-only client that does what other programs do: holds the keyboard, covers, unmaps, destroys.
std::string OtherClientPath();

// A deterministic colourful picture: neighbouring pixels differ, so an offset or a lost channel shows.
Bitmap TestPicture(int width, int height);

// Starts argv[0] (a full path) with exactly `env`, stdin from /dev/null and stdout, stderr into the files,
// in `dir` unless empty; `keepFd` reaches the child as `keepAs`. Throws std::runtime_error.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            const std::string& stdoutPath, const std::string& stderrPath, int keepFd = -1, int keepAs = -1);

// A started program: its pid and where its output went.
struct Process {
  pid_t pid = -1;
  std::string stdoutPath;
  std::string stderrPath;
};

// Exit code of a process, or -1 when it had to be killed after the timeout, or 128 + signal.
constexpr int kTimedOut = -1;

class XHarness {
 public:
  XHarness();
  ~XHarness();  // kills whatever is still running, the server last, and removes the private home
  XHarness(const XHarness&) = delete;
  XHarness& operator=(const XHarness&) = delete;

  // Starts `Xvfb -displayfd` at this size and depth and connects to it. Throws std::runtime_error.
  void StartXvfb(int width, int height, int depth = 24);
  // Starts a real Xorg with the dummy driver (no GPU, no screen; as root), its outputs DUMMY0, DUMMY1, …
  // laid out as `monitors` (sizes among the common modes), and connects to it. Throws std::runtime_error.
  struct XMonitor {
    int width, height, x, y;
    bool primary = false;
  };
  void StartXorg(const std::vector<XMonitor>& monitors);
  // Ends the server as a session's end would: its clients lose their connection. StartXvfb may follow.
  void StopXvfb();
  Display* display() const { return display_; }
  const std::string& DisplayName() const { return displayName_; }

  // Puts the picture on the root window (as its background) at (x, y). On a screen with fewer colours
  // each colour becomes the closest the screen has.
  void PaintRoot(const Bitmap& picture, int x = 0, int y = 0);

  // A private HOME with ~/.config/user-dirs.dirs naming its Desktop, and a private 0700 runtime folder.
  const std::string& Home() const { return home_; }
  std::string Desktop() const { return home_ + "/Desktop"; }
  std::string RuntimeDir() const { return home_ + "/run"; }

  // Starts a program (deskclip by default) in the private home with DISPLAY, HOME, XDG_RUNTIME_DIR,
  // LC_ALL=C and PATH set; an override with no value removes a variable.
  Process Launch(const std::map<std::string, std::optional<std::string>>& env = {},
                 const std::string& executable = DeskclipPath(), const std::vector<std::string>& args = {});
  // Runs a helper to its end (xrandr …) on this display; returns its exit code.
  int Run(const std::vector<std::string>& argv);

  // The first mapped top-level window whose WM_CLASS (name or class) or WM_NAME equals `what`;
  // 0 when none shows within the timeout.
  Window WaitForWindow(const std::string& what, int timeoutMs = 5000);
  bool WindowShown(const std::string& what) { return WaitForWindow(what, 0) != 0; }
  // A window's rectangle in root coordinates.
  TRect WindowRect(Window w);

  // Real input, as a user's devices would send it (grabs apply).
  void MoveTo(int x, int y);
  void Button(int button, bool down);
  void Click(int x, int y, int button = 1);
  void DoubleClick(int x, int y, int gapMs = 80);
  void Drag(int x0, int y0, int x1, int y1, int steps = 5);
  // A key by keysym, with modifier keysyms held around it.
  void Key(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});

  // The root window's pixels (0xXXRRGGBB, fourth byte cleared) in the rectangle, or the whole screen.
  Bitmap ReadScreen();
  Bitmap ReadScreen(const TRect& r);
  // Polls the screen until `expected` shows at (x, y) or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int x, int y, int timeoutMs = 3000);

  // Points ALSA's default device of programs started here (through Home()'s .asoundrc) at a raw file,
  // the path returned; a program's sounds land there as they play.
  std::string RouteSoundToFile();
  // Starts the program with the private home's ALSA device writing to a file and returns how many bytes of
  // sound reached it within the wait (0: silence); the program is killed afterwards.
  uintmax_t PlayedSoundBytes(const std::string& executable, int waitMs);

  // Waits for the process to end; kills it at the timeout.
  int WaitExit(Process& p, int timeoutMs = 5000);
  bool Running(const Process& p);
  void Kill(Process& p, int signal = 9);
  static std::string ReadFile(const std::string& path);

 private:
  // Starts the server with -displayfd after argv[0] and connects to it; `what` names it in a failure.
  void StartServer(std::vector<std::string> argv, const std::string& what);
  pid_t server_ = -1;
  Display* display_ = nullptr;
  Pixmap rootPixmap_ = 0;
  std::string displayName_;
  std::string home_;
  std::vector<pid_t> children_;
};

// A pipe whose writing end every program started while it is held inherits, as a script's `out=$(deskclip)`
// or `7>fifo` hands one down: once the test lets go of its own copy, the reader sees the end only when no
// program holds the writing end any more.
class InheritedPipe {
 public:
  InheritedPipe();  // throws std::runtime_error
  ~InheritedPipe();
  InheritedPipe(const InheritedPipe&) = delete;
  InheritedPipe& operator=(const InheritedPipe&) = delete;
  // Closes the test's own writing end, once the programs that should inherit it are started.
  void LetGo();
  // Whether the reader sees the end within the timeout.
  bool SeesEnd(int timeoutMs);

 private:
  int read_ = -1, write_ = -1;
};

// A file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
// Asks `condition` every 20 ms until it holds or the timeout passes; whether it held.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
// The processes whose environment holds every one of `entries` ("NAME=value").
std::vector<pid_t> ProcessesWithEnvironment(const std::vector<std::string>& entries);
// Decoded RGB pixels of a JPEG; empty when libjpeg refuses the data.
Bitmap DecodeJpeg(const std::vector<uint8_t>& jpeg);
// Today's plain clip name in the C locale's short date: MM/dd/yy without its separators.
std::string TodaysClipBase();

// Counts pixels that differ; fills `first` with a description of the first difference.
long CountDifferences(const Bitmap& got, const Bitmap& expected, std::string* first = nullptr);
// The largest difference of any channel of any pixel of two pictures of one size.
int WorstChannelError(const Bitmap& got, const Bitmap& expected);
// What a clip picture (a "Clip!" or "Clipped!" bitmap) at (left, top), `controlH` rows high, shows over
// the view of `picture`: its white surroundings show what lies beneath, the clean snapshot inside
// `selection` and the shaded one elsewhere (the frame is not crossed).
Bitmap ButtonOverView(const Bitmap& picture, EmbeddedFile file, int left, int top, int controlH,
                      const TRect& selection);

}  // namespace xh
