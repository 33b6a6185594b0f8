// Real input for end-to-end tests on GNOME Shell, which gives Wayland clients no input devices of their
// own: a remote-desktop session of mutter's (org.gnome.Mutter.RemoteDesktop on the session bus), whose
// virtual pointer and keyboard live as long as this program. It speaks wayland_injector's language, so
// that WaylandInput drives either:
//
//   gnome_input FIFO WIDTH HEIGHT [SCALE [SECOND_SCALE]]
//
// WIDTH and HEIGHT are the Shell's first monitor's in device pixels, SCALE its scale (1 unless given,
// fractional ones too): mutter moves the pointer in logical pixels, the device ones divided by the
// scale, and every position here is a device pixel. Absolute pointer motion needs a screen-cast stream
// (PipeWire); relative motion does not, and mutter keeps the pointer on the monitor it is on when a
// motion would take it off every monitor: so the pointer, which the Shell starts on the first monitor,
// is first pushed into that one's bottom-left corner (the top-left one is the Shell's hot corner,
// whose barrier holds back relative motion and opens the overview), and every "move" afterwards is the step from where it was
// put last. A second monitor to the right of the first is reached at X past WIDTH. At SECOND_SCALE
// beside a first monitor at scale 1 (mutter's physical layout, where the pointer moves in device
// pixels) mutter 43 multiplies a relative motion by that scale where it is on the second monitor, and
// takes what it went there off the motion unmultiplied at the edge (as measured): a step is divided by
// the scale of the monitor it ends on, for the part beyond an edge it crosses; one from the second onto
// the first goes over the edge a pixel at a time (see Step).
// Prints "ready" once the session has started, then reads lines from FIFO:
//   move X Y       the pointer to (X, Y) on the monitor
//   down B, up B   a button: 1, 2, 3 for left, middle, right
//   key NAME       press and release of the key with that xkb keysym name (mutter holds Shift where the
//                  keysym needs it); keydown NAME, keyup NAME one half of that
//   sync           nothing
// and answers each with "ok N" once mutter has taken it, N counting lines from 1, or "error N what". Ends
// with status 0 when the FIFO's last writer closes it, 1 when the session cannot be had.
#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "gnome_input: %s\n", why.c_str());
  std::exit(1);
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class Session {
 public:
  Session() {
    if (int r = sd_bus_open_user(&bus_); r < 0) Die(std::string("no session bus: ") + std::strerror(-r));
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char* path = nullptr;
    int r = sd_bus_call_method(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession",
                               &error, &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
    if (r < 0) Die("CreateSession: " + Why(error, r));
    path_ = path;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (std::string why = Call("Start", ""); !why.empty()) Die("Start: " + why);
  }
  ~Session() {
    Call("Stop", "");
    sd_bus_flush_close_unref(bus_);
  }

  // A method of the session with basic arguments; an empty string, or why it failed.
  template <typename... Args>
  std::string Call(const char* method, const char* types, Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus_, kService, path_.c_str(), kSessionInterface, method, &error, nullptr,
                                     types, args...);
    std::string why = r < 0 ? Why(error, r) : "";
    sd_bus_error_free(&error);
    return why;
  }

 private:
  static std::string Why(const sd_bus_error& error, int r) {
    return error.message ? error.message : std::strerror(-r);
  }
  sd_bus* bus_ = nullptr;
  std::string path_;
};

class Injector {
 public:
  Injector(Session& session, int width, int height, double scale, double secondScale)
      : session_(session),
        scale_(scale),
        edge_(width / scale),
        lastRow_(height / scale - 1),
        secondMotion_(scale == 1 ? secondScale : 1) {
    // Far enough to reach the corner from anywhere; mutter stops the pointer on the monitor's first
    // column and last logical row. Down first, then left along the bottom: away from the hot corner, and
    // below the first monitor nothing lies.
    std::string why = Relative(0, 4 * height);
    if (why.empty()) why = Relative(-4 * width, 0);
    if (!why.empty()) Die("the first motion: " + why);
    x_ = 0;
    y_ = height / scale - 1;
    // The seat gets its keyboard with the first key, and a client that binds it then misses that key:
    // a Shift pressed and released first, which nothing takes for an order.
    if (std::string why = Run("key Shift_L"); !why.empty()) Die("the first key: " + why);
  }

  // The empty string, or why the command was not carried out.
  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb, a, b, rest;
    in >> verb >> a >> b >> rest;
    if (!rest.empty()) return "too many arguments";
    if (verb == "sync" && a.empty()) return "";
    if (verb == "move") {
      int x = 0, y = 0;
      if (!ToInt(a, &x) || !ToInt(b, &y)) return "move takes X Y";
      return Step(x / scale_, y / scale_);
    }
    if (!b.empty()) return "one argument expected";
    if (verb == "down" || verb == "up") {
      const int buttons[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
      int n = 0;
      if (!ToInt(a, &n) || n < 1 || n > 3) return "a button is 1, 2 or 3";
      return session_.Call("NotifyPointerButton", "ib", buttons[n - 1], verb == "down");
    }
    if (verb == "key" || verb == "keydown" || verb == "keyup") {
      const xkb_keysym_t sym = xkb_keysym_from_name(a.c_str(), XKB_KEYSYM_NO_FLAGS);
      if (sym == XKB_KEY_NoSymbol) return "no keysym " + a;
      std::string why;
      if (verb != "keyup") why = session_.Call("NotifyKeyboardKeysym", "ub", uint32_t(sym), 1);
      if (why.empty() && verb != "keydown") why = session_.Call("NotifyKeyboardKeysym", "ub", uint32_t(sym), 0);
      return why;
    }
    return "unknown command " + verb;
  }

 private:
  // The relative motion from where the pointer is to (x, y), in the stage's pixels, as mutter 43 moves
  // it: on each monitor the motion left times that monitor's factor; at the edge, what is left is the
  // motion less the pixels gone on the monitor before. From a monitor of a larger factor it goes on over
  // the edge only where the motion times that factor would end on a monitor, as a step of a pixel over
  // the edge does: so along the second monitor to its edge first, on a row the first one has, then a
  // pixel over, then on.
  std::string Step(double x, double y, bool whole = false) {
    if (x_ >= edge_ && x < edge_ && secondMotion_ != 1 && !whole) {
      const double row = std::min(y_, lastRow_);
      std::string why = Step(edge_ + 1, row);
      if (why.empty()) why = Step(edge_ - 1, row, true);
      if (why.empty()) why = Step(x, y);
      return why;
    }
    const double dx = x - x_, dy = y - y_;
    auto factor = [this](double at) { return at >= edge_ ? secondMotion_ : 1.0; };
    double by = 1 / factor(x);
    if (factor(x_) != factor(x)) {
      const double before = (edge_ - x_) / dx;  // the part of the step up to the edge
      by = before + (1 - before) / factor(x);
    }
    std::string why = Relative(dx * by, dy * by);
    if (why.empty()) x_ = x, y_ = y;
    return why;
  }
  std::string Relative(double dx, double dy) {
    if (dx == 0 && dy == 0) return "";
    return session_.Call("NotifyPointerMotionRelative", "dd", dx, dy);
  }
  static bool ToInt(const std::string& s, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < -100000 || v > 100000) return false;
    *out = int(v);
    return true;
  }

  Session& session_;
  double scale_;
  double edge_;          // where the second monitor begins, in the stage's pixels
  double lastRow_;       // the first monitor's
  double secondMotion_;  // what mutter multiplies a relative motion by on the second monitor
  double x_ = 0, y_ = 0;  // the stage's pixels: logical ones
};

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  double scale = 1, secondScale = 1;
  if (argc < 4 || argc > 6 || (width = std::atoi(argv[2])) <= 0 || (height = std::atoi(argv[3])) <= 0 ||
      (argc >= 5 && !((scale = std::atof(argv[4])) >= 1)) || (argc == 6 && !((secondScale = std::atof(argv[5])) >= 1))) {
    std::fprintf(stderr, "usage: gnome_input FIFO WIDTH HEIGHT [SCALE [SECOND_SCALE]]\n");
    return 2;
  }
  Session session;
  Injector injector(session, width, height, scale, secondScale);
  Say("ready");
  FILE* fifo = std::fopen(argv[1], "re");  // waits for the writer
  if (!fifo) Die(std::string("cannot open ") + argv[1] + ": " + std::strerror(errno));
  char line[4096];
  for (long count = 1; std::fgets(line, sizeof line, fifo); ++count) {
    std::string command(line);
    if (!command.empty() && command.back() == '\n') command.pop_back();
    const std::string error = injector.Run(command);
    Say(error.empty() ? "ok " + std::to_string(count) : "error " + std::to_string(count) + " " + error);
  }
  std::fclose(fifo);
  return 0;
}
