// The end-to-end harness: a private Xvfb, the program under a controlled environment, XTest input.
#include "tests/e2e/x_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <jpeglib.h>  // after <cstdio>, which it needs

#include "capture/shade.h"
#include "gfx/bmp.h"
#include "window/pictures.h"

// Runs programs against a private X server and compares what they draw with expected pictures. An
// XHarness makes a temporary home, starts a server through StartServer and keeps one Display
// connection, which painting, synthetic input, window lookup and screen reads share, so a server
// has to be started before them. Launch and Run go through Spawn and put the pid in children_;
// WaitExit and Kill reap it and take it out, and the destructor kills what is left. The free
// functions make, decode and compare bitmaps, and watch pipes and process environments from
// outside.
extern char** environ;

namespace xh {

namespace {

using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Clock is steady, so a change of the system time neither stretches nor cuts a timeout measured
// here.
int ElapsedMs(Clock::time_point start) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Returns `what` itself when either half of WM_CLASS equals it, otherwise WM_NAME, so the caller
// needs a single comparison. A window with neither property gives an empty string.
std::string WindowClassOrName(Display* d, Window w, const std::string& what) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    bool match = (hint.res_name && what == hint.res_name) || (hint.res_class && what == hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (match) return what;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string n = name;
    XFree(name);
    return n;
  }
  return {};
}

// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// listed and being asked about, and that must only make the one call fail.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            const std::string& stdoutPath, const std::string& stderrPath, int keepFd, int keepAs) {
  // The child carries out these actions in the order they are added, then executes the program.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepAs);
  // Comes after the opens, so relative output paths are resolved in the caller's directory, while
  // a relative argv[0] would be looked up in `dir`.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Both arrays only borrow the strings' buffers and must end with a null pointer; `argv` and
  // `env` stay alive and unchanged until posix_spawn returns.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno,
  // hence strerror(rc) below.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

InheritedPipe::InheritedPipe() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  read_ = fds[0], write_ = fds[1];
  // Only the reading end is close-on-exec. The writing end stays inheritable, which is how
  // programs started meanwhile come to hold it.
  fcntl(read_, F_SETFD, FD_CLOEXEC);
}

InheritedPipe::~InheritedPipe() {
  LetGo();
  close(read_);
}

// Setting write_ to -1 makes a second call do nothing, which the destructor relies on when the
// test has already let go.
void InheritedPipe::LetGo() {
  if (write_ >= 0) close(write_);
  write_ = -1;
}

// poll reports a hang-up even though only POLLIN is asked for, and read then returns 0. If a
// program wrote something instead, read returns 1, the byte is consumed and the answer is false.
bool InheritedPipe::SeesEnd(int timeoutMs) {
  pollfd p{read_, POLLIN, 0};
  char byte;
  return poll(&p, 1, timeoutMs) == 1 && read(read_, &byte, 1) == 0;
}

std::string DeskclipPath() { return DESKCLIP_EXE; }
std::string ErrorBoxHookPath() { return ERROR_BOX_HOOK_EXE; }
std::string OtherClientPath() { return OTHER_CLIENT_EXE; }

Bitmap TestPicture(int width, int height) {
  Bitmap b = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < width; ++x) {
      // The multiplications wrap at 32 bits and the channels at 8, the same on each run. Pixel
      // (0,0) is 0,0,0; at (1,0) h is 0x9E3779B1, giving red 7+158=165, green 1 and blue 3+55=58.
      uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
      row[x] = RGBPixel(uint8_t(x * 7 + (h >> 24)), uint8_t(y * 5 + x), uint8_t((x ^ y) * 3 + (h >> 16)));
    }
  }
  return b;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {
// `mgr` has to stay the first member: error_exit receives a pointer to it and casts that back to
// the whole JpegError to reach `jump`.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
}  // namespace

Bitmap DecodeJpeg(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct d{};
  JpegError err{};
  d.err = jpeg_std_error(&err.mgr);
  // libjpeg's own error_exit ends the process, and a replacement must not return to the library,
  // so it jumps back to the setjmp below.
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  Bitmap out;
  // Reached a second time, with a nonzero value, when a libjpeg call below fails. The decompressor
  // is released and the caller gets an empty bitmap.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // Has to stand between the header, which sets a default from the file, and the start, which
  // fixes the choice. It makes greyscale files yield three bytes per pixel too, as the row buffer
  // expects; a CMYK file cannot be converted and takes the error path.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  out = Bitmap::Uninitialized(int(d.output_width), int(d.output_height));
  std::vector<uint8_t> row(size_t(d.output_width) * 3);
  while (d.output_scanline < d.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int y = int(d.output_scanline);
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, RGBPixel(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

std::string TodaysClipBase() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  // Uses local time and pads with zeros: 9 March 2024 gives 030924.
  std::strftime(buf, sizeof buf, "%m%d%y", &local);
  return buf;
}

Bitmap ButtonOverView(const Bitmap& picture, EmbeddedFile file, int left, int top, int controlH,
                      const TRect& selection) {
  Bitmap pic = DecodePicture(file);
  Bitmap out = Bitmap::Uninitialized(pic.Width(), controlH);
  for (int y = 0; y < controlH; ++y)
    for (int x = 0; x < pic.Width(); ++x) {
      // The button's position and `selection` are both in the picture's coordinates. Only the
      // pixel beneath is shaded, so the button's own colours stay the same inside and outside the
      // selection.
      uint32_t under = picture.Pixel(left + x, top + y);
      if (!selection.Contains(left + x, top + y)) under = ShadePixel(under);
      // The fourth byte is dropped so that it cannot defeat the comparison with white. Rows below
      // the button's picture, when controlH is taller, count as white and show the view.
      uint32_t px = y < pic.Height() ? pic.Pixel(x, y) & 0xFFFFFF : 0xFFFFFF;
      out.SetPixel(x, y, px == 0xFFFFFF ? under : px);
    }
  return out;
}

// The loops take their bounds from `got` alone, so the sizes must have been compared beforehand.
// An empty `got` yields 0, the same as a perfect match.
int WorstChannelError(const Bitmap& got, const Bitmap& expected) {
  int worst = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const uint32_t g = got.Pixel(x, y), e = expected.Pixel(x, y);
      worst = std::max({worst, std::abs(PixelRed(g) - PixelRed(e)), std::abs(PixelGreen(g) - PixelGreen(e)),
                        std::abs(PixelBlue(g) - PixelBlue(e))});
    }
  return worst;
}

long CountDifferences(const Bitmap& got, const Bitmap& expected, std::string* first) {
  if (got.Width() != expected.Width() || got.Height() != expected.Height()) {
    if (first) *first = "sizes differ";
    // One more than a comparison of equal sizes could reach, and still nonzero when `expected` is
    // empty, so a wrong size cannot pass for a match.
    return long(expected.Width()) * expected.Height() + 1;
  }
  long n = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      uint32_t g = got.Pixel(x, y) & 0xFFFFFF, e = expected.Pixel(x, y) & 0xFFFFFF;
      if (g == e) continue;
      // Scans row by row, so this is the topmost difference and the leftmost in its row. `first`
      // is left untouched when the pictures agree.
      if (n++ == 0 && first) {
        std::ostringstream s;
        s << "at (" << x << "," << y << ") got " << std::hex << g << " expected " << e;
        *first = s.str();
      }
    }
  return n;
}

XHarness::XHarness() {
  char tmpl[] = "/tmp/deskclip-e2e-XXXXXX";
  // mkdtemp replaces the X's in `tmpl` in place, so the array holds the real path afterwards.
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a private home");
  home_ = tmpl;
  std::filesystem::create_directories(home_ + "/.config");
  std::filesystem::create_directories(Desktop());
  mkdir(RuntimeDir().c_str(), 0700);
  // mkdir's mode is reduced by the umask; chmod sets exactly 0700 whatever the umask is.
  chmod(RuntimeDir().c_str(), 0700);
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
}

// The order matters: programs first, then the connection, then the server. The home goes last
// because launched programs have it as their working directory and write their output there.
XHarness::~XHarness() {
  for (pid_t pid : children_) {
    if (kill(pid, 0) == 0) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (display_) XCloseDisplay(display_);
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  // With an error code, remove_all reports a file it cannot delete instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void XHarness::StartXvfb(int width, int height, int depth) {
  std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // Without -noreset the server would start afresh when its last client disconnects, losing the
  // root's background and properties.
  StartServer({"/usr/bin/Xvfb", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"}, "Xvfb");
}

void XHarness::StartXorg(const std::vector<XMonitor>& monitors) {
  // The dummy driver offers DUMMY0..DUMMY15, only the first connected; the virtual size bounds the layout.
  const std::string config = home_ + "/xorg.conf";
  std::ofstream(config) << R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 4320
  EndSubSection
EndSection
)";
  StartServer({"/usr/lib/xorg/Xorg", "-noreset", "-nolisten", "tcp", "-config", config, "-logfile",
               home_ + "/Xorg.log", "-novtswitch", "-sharevts"},
              "Xorg (xserver-xorg-core and xserver-xorg-video-dummy, as root)");
  // Collects one xrandr command for the whole layout. A primary 1920x1080 at 0,0 and a 1280x1024
  // at 1920,0 become --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary --output DUMMY1 --mode
  // 1280x1024 --pos 1920x0.
  std::vector<std::string> layout{"/usr/bin/xrandr"};
  for (size_t i = 0; i < monitors.size(); ++i) {
    const XMonitor& m = monitors[i];
    const std::string output = "DUMMY" + std::to_string(i);
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
    // DUMMY0 is connected and has its modes already; the other outputs have none until one is
    // added.
    if (i > 0 && Run({"/usr/bin/xrandr", "--addmode", output, mode}) != 0)
      throw std::runtime_error("xrandr cannot give " + output + " the mode " + mode);
    const std::string position = std::to_string(m.x) + "x" + std::to_string(m.y);
    layout.insert(layout.end(), {"--output", output, "--mode", mode, "--pos", position});
    if (m.primary) layout.push_back("--primary");
  }
  if (Run(layout) != 0) throw std::runtime_error("xrandr cannot lay out the monitors");
  // The dummy driver announces no hotplug: until a client probes the outputs, the server's current
  // resources (which Wine reads) still show DUMMY0 alone. A desktop's display settings probe like this.
  if (Run({"/usr/bin/xrandr", "--query"}) != 0) throw std::runtime_error("xrandr cannot probe the outputs");
  // The screen has taken the size around the monitors; the connection learns it from the next event.
  XSync(display_, False);
  // DisplayWidth and DisplayHeight return what Xlib stored when it connected. A new connection
  // starts with the laid-out size, which PaintRoot and ReadScreen depend on; -noreset keeps the
  // layout while no client is connected.
  XCloseDisplay(display_);
  display_ = XOpenDisplay(displayName_.c_str());
  if (!display_) throw std::runtime_error("cannot connect to " + displayName_ + " again");
}

void XHarness::StartServer(std::vector<std::string> argv, const std::string& what) {
  int fds[2];
  // Both ends are close-on-exec, so the server receives only the copy that Spawn makes as
  // kChildFd.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  constexpr int kChildFd = 9;  // dup2 onto another number clears close-on-exec in the child only
  argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(kChildFd)});
  server_ = Spawn(argv, {"PATH=/usr/bin:/bin"}, "", "/dev/null", "/dev/null", fds[1], kChildFd);
  // With our copy closed, a server that dies early ends the pipe and the loop stops at once
  // instead of running out its ten seconds.
  close(fds[1]);
  std::string number;
  // The server writes its display number and a newline once it is ready for clients. Reading byte
  // by byte, with polls of 100 ms, keeps the overall limit in force even if nothing arrives.
  for (auto start = Clock::now(); ElapsedMs(start) < 10000;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Covers both a server that exited and one that stayed silent.
  if (number.empty()) throw std::runtime_error(what + " did not report a display");
  displayName_ = ":" + number;
  display_ = XOpenDisplay(displayName_.c_str());
  if (!display_) throw std::runtime_error("cannot connect to " + displayName_);
  // The handler belongs to the whole process, not to this connection.
  XSetErrorHandler(IgnoreXError);
}

void XHarness::StopXvfb() {
  // Our own connection closes first: Xlib ends the process when it finds a connection broken by
  // the server.
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  server_ = -1;
}

namespace {

// True when a pixel value is simply 0xRRGGBB, so bitmaps can go to and from the server without
// conversion.
bool StandardVisual(Display* d) {
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  return v->c_class == TrueColor && DefaultDepth(d, DefaultScreen(d)) == 24 && v->red_mask == 0xFF0000 &&
         v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

// Colours to and from the default visual's pixel values, for screens other than 24-bit TrueColor: by
// the channel masks, or through the default colormap (cells allocated as a client would).
class PixelValues {
 public:
  explicit PixelValues(Display* d)
      : d_(d), visual_(DefaultVisual(d, DefaultScreen(d))), colormap_(DefaultColormap(d, DefaultScreen(d))) {}

  unsigned long From(uint32_t rgb) {
    if (visual_->c_class == TrueColor)
      return Put(PixelRed(rgb), visual_->red_mask) | Put(PixelGreen(rgb), visual_->green_mask) |
             Put(PixelBlue(rgb), visual_->blue_mask);
    // Each colour is requested from the server once and then taken from the map. XAllocColor
    // settles on the closest colour the screen can show.
    auto [it, fresh] = allocated_.try_emplace(rgb, 0);
    if (fresh) {
      XColor c{};
      // X colours have 16 bits per channel. Multiplying by 257 repeats the byte, so 0x80 becomes
      // 0x8080 and 255 becomes 65535; To undoes it by keeping the high byte.
      c.red = uint16_t(PixelRed(rgb) * 257);
      c.green = uint16_t(PixelGreen(rgb) * 257);
      c.blue = uint16_t(PixelBlue(rgb) * 257);
      c.flags = DoRed | DoGreen | DoBlue;
      XAllocColor(d_, colormap_, &c);
      it->second = c.pixel;
    }
    return it->second;
  }
  uint32_t To(unsigned long pixel) {
    if (visual_->c_class == TrueColor)
      return RGBPixel(Get(pixel, visual_->red_mask), Get(pixel, visual_->green_mask), Get(pixel, visual_->blue_mask));
    auto [it, fresh] = queried_.try_emplace(pixel, 0);
    if (fresh) {
      XColor c{};
      c.pixel = pixel;
      XQueryColor(d_, colormap_, &c);
      it->second = RGBPixel(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8));
    }
    return it->second;
  }

 private:
  static int Shift(unsigned long m) { return __builtin_ctzl(m); }
  static int Bits(unsigned long m) { return __builtin_popcountl(m); }
  // Scales 8 bits to the mask's width by dropping low bits or adding zeros. Red 200 under mask
  // 0xF800 (5 bits) becomes 200>>3 = 25, shifted by 11 to 0xC800.
  static unsigned long Put(uint8_t v, unsigned long mask) {
    int bits = Bits(mask);
    unsigned long q = bits >= 8 ? (unsigned long)v << (bits - 8) : v >> (8 - bits);
    return q << Shift(mask);
  }
  static uint8_t Get(unsigned long pixel, unsigned long mask) {
    unsigned long v = (pixel & mask) >> Shift(mask);
    int bits = Bits(mask);
    // Narrow channels are stretched to the full range with rounding, so 31 of 31 gives 255. The 25
    // from a red of 200 comes back as (6375+15)/31 = 206, so expected colours on such screens must
    // allow for that loss.
    return uint8_t(bits >= 8 ? v >> (bits - 8) : (v * 255 + ((1ul << bits) - 1) / 2) / ((1ul << bits) - 1));
  }
  Display* d_;
  Visual* visual_;
  Colormap colormap_;
  std::map<uint32_t, unsigned long> allocated_;
  std::map<unsigned long, uint32_t> queried_;
};

}  // namespace

void XHarness::PaintRoot(const Bitmap& picture, int x, int y) {
  int screen = DefaultScreen(display_);
  Window root = RootWindow(display_, screen);
  int w = DisplayWidth(display_, screen), h = DisplayHeight(display_, screen);
  const unsigned depth = unsigned(DefaultDepth(display_, screen));
  Pixmap pixmap = XCreatePixmap(display_, root, unsigned(w), unsigned(h), depth);
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  // Whatever the picture does not cover stays black.
  XSetForeground(display_, gc, BlackPixel(display_, screen));
  XFillRectangle(display_, pixmap, gc, 0, 0, unsigned(w), unsigned(h));
  XImage* image;
  if (StandardVisual(display_)) {
    // The image borrows the bitmap's own pixels, cast from const because XCreateImage wants a
    // plain pointer.
    image = XCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, 0,
                         const_cast<char*>(reinterpret_cast<const char*>(picture.Data())), unsigned(picture.Width()),
                         unsigned(picture.Height()), 32, picture.Width() * 4);
    XPutImage(display_, pixmap, gc, image, 0, 0, x, y, unsigned(picture.Width()), unsigned(picture.Height()));
    // XDestroyImage frees the data too, and these pixels belong to `picture`.
    image->data = nullptr;
  } else {
    image = XCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, 0, nullptr,
                         unsigned(picture.Width()), unsigned(picture.Height()), 32, 0);
    // Allocated only now because XCreateImage works out bytes_per_line when given 0, and with
    // malloc because XDestroyImage will free it.
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(picture.Height())));
    PixelValues values(display_);
    for (int py = 0; py < picture.Height(); ++py)
      for (int px = 0; px < picture.Width(); ++px) XPutPixel(image, px, py, values.From(picture.Pixel(px, py)));
    XPutImage(display_, pixmap, gc, image, 0, 0, x, y, unsigned(picture.Width()), unsigned(picture.Height()));
  }
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(display_, root, pixmap);
  // Setting a background does not repaint; clearing the window draws it.
  XClearWindow(display_, root);
  XFreeGC(display_, gc);
  // Compositing managers paint the root from the wallpaper property, as wallpaper setters leave it; the
  // pixmap lives as long as this connection.
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display_, root, XInternAtom(display_, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
  // The earlier pixmap goes only after the background and both properties name the new one.
  if (rootPixmap_) XFreePixmap(display_, rootPixmap_);
  rootPixmap_ = pixmap;
  // Waits until the server has processed everything, so a program launched next finds the picture
  // in place.
  XSync(display_, False);
}

Process XHarness::Launch(const std::map<std::string, std::optional<std::string>>& overrides,
                         const std::string& executable, const std::vector<std::string>& args) {
  std::map<std::string, std::optional<std::string>> env{{"DISPLAY", displayName_},
                                                        {"HOME", home_},
                                                        {"XDG_RUNTIME_DIR", RuntimeDir()},
                                                        {"LC_ALL", "C"},
                                                        {"PATH", "/usr/bin:/bin"}};
  // A sanitizer build's programs get the tests' sanitizer settings (suppressions of library caches).
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  // Applied last, so an override beats the defaults and the sanitizer settings. One with no value
  // stays in the map as empty and is skipped when the list is built; nothing else of the test's
  // own environment is passed on.
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> envList;
  for (const auto& [k, v] : env)
    if (v) envList.push_back(k + "=" + *v);
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  Process p;
  p.stdoutPath = home_ + "/stdout-" + std::to_string(children_.size()) + ".txt";
  p.stderrPath = home_ + "/stderr-" + std::to_string(children_.size()) + ".txt";
  p.pid = Spawn(argv, envList, home_, p.stdoutPath, p.stderrPath);
  children_.push_back(p.pid);
  return p;
}

int XHarness::Run(const std::vector<std::string>& argv) {
  Process p;
  p.pid = Spawn(argv, {"DISPLAY=" + displayName_, "PATH=/usr/bin:/bin"}, "", "/dev/null", "/dev/null");
  children_.push_back(p.pid);
  return WaitExit(p, 10000);
}

Window XHarness::WaitForWindow(const std::string& what, int timeoutMs) {
  Window root = DefaultRootWindow(display_);
  for (auto start = Clock::now();;) {
    Window rootReturn, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(display_, root, &rootReturn, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
            WindowClassOrName(display_, children[i], what) == what)
          found = children[i];
      }
      XFree(children);
    }
    // The time is checked after a look, so a timeout of 0 still looks once, as WindowShown needs.
    if (found || ElapsedMs(start) >= timeoutMs) return found;
    SleepMs(5);
  }
}

TRect XHarness::WindowRect(Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, w, &a)) return {};
  int x, y;
  Window child;
  // The attributes give a position relative to the parent, so the window's own corner is
  // translated to the root instead. The border is not included, and a window that has gone gives
  // an empty rectangle.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, x + a.width, y + a.height};
}

void XHarness::MoveTo(int x, int y) {
  // Screen -1 stands for the one the pointer is on.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void XHarness::Button(int button, bool down) {
  XTestFakeButtonEvent(display_, unsigned(button), down, CurrentTime);
  XFlush(display_);
}

void XHarness::Click(int x, int y, int button) {
  MoveTo(x, y);
  SleepMs(10);
  Button(button, true);
  SleepMs(10);
  Button(button, false);
  // Once this returns the server has processed the input, but the program may not have reacted
  // yet, so tests still have to wait for the effect.
  XSync(display_, False);
}

void XHarness::DoubleClick(int x, int y, int gapMs) {
  Click(x, y);
  // Click pauses 10 ms more before pressing, so the default gap puts at least 90 ms between the
  // first release and the second press.
  SleepMs(gapMs);
  Click(x, y);
}

void XHarness::Drag(int x0, int y0, int x1, int y1, int steps) {
  MoveTo(x0, y0);
  SleepMs(10);
  Button(1, true);
  for (int i = 1; i <= steps; ++i) {
    SleepMs(10);
    // Multiplying before dividing makes the last step land exactly on the end point: from 0 to 103
    // in 5 steps gives 20, 41, 61, 82, 103.
    MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  }
  SleepMs(10);
  Button(1, false);
  XSync(display_, False);
}

void XHarness::Key(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
  auto send = [&](unsigned long sym, bool down) {
    // A keysym is turned into the key that carries it, without its shift level, so a capital
    // letter needs Shift among the modifiers.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    XFlush(display_);
  };
  for (unsigned long m : modifiers) send(m, true);
  send(keysym, true);
  SleepMs(5);
  send(keysym, false);
  // Modifiers are released in reverse order, after the key itself, so they are held for the whole
  // stroke.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) send(*it, false);
  XSync(display_, False);
}

Bitmap XHarness::ReadScreen() {
  int screen = DefaultScreen(display_);
  return ReadScreen({0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
}

Bitmap XHarness::ReadScreen(const TRect& r) {
  // The rectangle must lie wholly on the screen; otherwise the server refuses, IgnoreXError
  // swallows the error and the caller gets an empty bitmap.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.Left, r.Top, unsigned(r.Width()),
                            unsigned(r.Height()), AllPlanes, ZPixmap);
  if (!image) return {};
  Bitmap b = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
  const bool standard = StandardVisual(display_);
  PixelValues values(display_);
  for (int y = 0; y < b.Height(); ++y) {
    uint32_t* out = b.MutableRow(y);
    for (int x = 0; x < b.Width(); ++x) {
      unsigned long p = XGetPixel(image, x, y);
      out[x] = standard ? uint32_t(p) & 0xFFFFFF : values.To(p);
    }
  }
  XDestroyImage(image);
  return b;
}

Bitmap XHarness::WaitForScreen(const Bitmap& expected, int x, int y, int timeoutMs) {
  TRect r{x, y, x + expected.Width(), y + expected.Height()};
  for (auto start = Clock::now();;) {
    Bitmap got = ReadScreen(r);
    // The last reading comes back in either case, so the caller still has to compare it. If
    // `expected` reaches past the screen's edge, readings are empty and the full timeout passes.
    if (CountDifferences(got, expected) == 0 || ElapsedMs(start) >= timeoutMs) return got;
    SleepMs(20);
  }
}

std::string XHarness::RouteSoundToFile() {
  const std::string out = home_ + "/out.raw";
  // ALSA reads this file from HOME, which Launch sets to home_. The null slave discards the sound
  // after it is copied to the file, so no sound device is needed.
  std::ofstream(home_ + "/.asoundrc")
      << "pcm.!default { type file; slave.pcm \"null\"; file \"" << out << "\"; format \"raw\" }\n";
  return out;
}

uintmax_t XHarness::PlayedSoundBytes(const std::string& executable, int waitMs) {
  const std::string out = RouteSoundToFile();
  // Removes what an earlier run left, which would otherwise count as sound from this one.
  std::filesystem::remove(out);
  Process p = Launch({}, executable);
  WaitForWindow("deskclip");
  uintmax_t bytes = 0;
  // waitMs starts only after the wait for the window. The loop stops at the first nonzero size, so
  // the result shows that sound began, not how much the program plays in all.
  for (auto start = Clock::now(); bytes == 0 && ElapsedMs(start) < waitMs;) {
    SleepMs(20);
    std::error_code ec;
    bytes = std::filesystem::exists(out) ? std::filesystem::file_size(out, ec) : 0;
  }
  Kill(p);
  return bytes;
}

int XHarness::WaitExit(Process& p, int timeoutMs) {
  for (auto start = Clock::now();;) {
    int status = 0;
    pid_t r = waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) {
      std::erase(children_, p.pid);
      p.pid = -1;
      // A program ended by a signal is reported as a shell would: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0) return kTimedOut;
    if (ElapsedMs(start) >= timeoutMs) {
      Kill(p);
      return kTimedOut;
    }
    SleepMs(5);
  }
}

bool XHarness::Running(const Process& p) {
  if (p.pid <= 0) return false;
  // Looks without reaping, so WaitExit still gets the exit code.
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the process has not ended, and si_pid then stays 0; a
  // finished one puts its pid there.
  return waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void XHarness::Kill(Process& p, int signal) {
  if (p.pid <= 0) return;
  kill(p.pid, signal);
  // Waits without a limit, so `signal` must be one that really ends the program.
  waitpid(p.pid, nullptr, 0);
  std::erase(children_, p.pid);
  p.pid = -1;
}

// A missing file and an empty one both give an empty string.
std::string XHarness::ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  // Adds up the pauses, not the clock, so a slow condition makes the wait longer than timeoutMs.
  // The condition is asked at least once, and up to 251 times with the default of 5000.
  for (int waited = 0; !condition(); waited += 20) {
    if (waited >= timeoutMs) return false;
    usleep(20000);
  }
  return true;
}

std::vector<pid_t> ProcessesWithEnvironment(const std::vector<std::string>& entries) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    // Names that are not numbers, such as "self", become 0 and are skipped.
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // Holds the environment the process was started with; later changes made inside it do not
    // normally show. One that cannot be read comes out empty and matches no entry.
    std::ifstream in("/proc/" + std::string(e->d_name) + "/environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each entry ends with the NUL that separates it from the next.
    if (std::all_of(entries.begin(), entries.end(), [&](const std::string& entry) {
          // Compares whole entries, at the start or between two NULs, so "HOME=/tmp/a" does not
          // match a process with "HOME=/tmp/ab".
          return env.compare(0, entry.size() + 1, entry + '\0') == 0 ||
                 env.find('\0' + entry + '\0') != std::string::npos;
        }))
      out.push_back(pid);
  }
  if (proc) closedir(proc);
  return out;
}

}  // namespace xh
