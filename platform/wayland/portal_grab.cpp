// The portal's request dance over sd-bus, and the reading of the file it answers with.
#include "platform/wayland/portal_grab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/posix/dynamic_library.h"
#include "platform/wayland/portal_picture.h"

namespace {

// The first request may start the portal and its backend by D-Bus activation (0.3 to 2 s measured on
// headless sway); a portal that has not answered a request without a dialog in 20 s is not going to.
constexpr uint64_t kQuietLimitUsec = 20'000'000;
// With a dialog a person answers, which takes what it takes; the limit only keeps deskclip from waiting
// unseen for ever on a portal that never answers.
constexpr uint64_t kDialogLimitUsec = 300'000'000;
// The largest file read: a PNG of the largest picture DecodePng takes, compressed as screenshots are.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// sd-bus, opened on first use: the screencopy path, which never comes here, loads nothing for D-Bus.
struct SdBus {
  decltype(&sd_bus_open_user) openUser;
  decltype(&sd_bus_get_unique_name) getUniqueName;
  decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout;
  decltype(&sd_bus_match_signal) matchSignal;
  decltype(&sd_bus_call_method) callMethod;
  decltype(&sd_bus_process) process;
  decltype(&sd_bus_wait) wait;
  decltype(&sd_bus_message_read) read;
  decltype(&sd_bus_message_peek_type) peekType;
  decltype(&sd_bus_message_enter_container) enter;
  decltype(&sd_bus_message_exit_container) exit;
  decltype(&sd_bus_message_skip) skip;
  decltype(&sd_bus_message_unref) messageUnref;
  decltype(&sd_bus_slot_unref) slotUnref;
  decltype(&sd_bus_flush_close_unref) closeUnref;
  decltype(&sd_bus_error_free) errorFree;
};

// Null, with `error` set, when libsystemd cannot be loaded. Loaded once, kept for the process.
const SdBus* Api(std::string& error) {
  static SdBus api;
  static std::string failure = [] {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("cannot load libsystemd.so.0 for the session bus: ") + dlerror();
    const bool all = LoadSymbol(lib, "sd_bus_open_user", api.openUser) &&
                     LoadSymbol(lib, "sd_bus_get_unique_name", api.getUniqueName) &&
                     LoadSymbol(lib, "sd_bus_set_method_call_timeout", api.setMethodCallTimeout) &&
                     LoadSymbol(lib, "sd_bus_match_signal", api.matchSignal) &&
                     LoadSymbol(lib, "sd_bus_call_method", api.callMethod) && LoadSymbol(lib, "sd_bus_process", api.process) &&
                     LoadSymbol(lib, "sd_bus_wait", api.wait) && LoadSymbol(lib, "sd_bus_message_read", api.read) &&
                     LoadSymbol(lib, "sd_bus_message_peek_type", api.peekType) &&
                     LoadSymbol(lib, "sd_bus_message_enter_container", api.enter) &&
                     LoadSymbol(lib, "sd_bus_message_exit_container", api.exit) &&
                     LoadSymbol(lib, "sd_bus_message_skip", api.skip) &&
                     LoadSymbol(lib, "sd_bus_message_unref", api.messageUnref) &&
                     LoadSymbol(lib, "sd_bus_slot_unref", api.slotUnref) &&
                     LoadSymbol(lib, "sd_bus_flush_close_unref", api.closeUnref) &&
                     LoadSymbol(lib, "sd_bus_error_free", api.errorFree);
    return all ? std::string()
               : std::string("libsystemd.so.0 lacks sd-bus calls this program needs (systemd 240 or newer)");
  }();
  error = failure;
  return failure.empty() ? &api : nullptr;
}

// Owners of what sd-bus hands out, released on every path.
struct Bus {
  const SdBus& api;
  sd_bus* bus = nullptr;
  ~Bus() { api.closeUnref(bus); }
};
struct Slot {
  const SdBus& api;
  sd_bus_slot* slot = nullptr;
  ~Slot() { api.slotUnref(slot); }
};
struct Message {
  const SdBus& api;
  sd_bus_message* message = nullptr;
  ~Message() { api.messageUnref(message); }
};
struct Error {
  const SdBus& api;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~Error() { api.errorFree(&error); }
};

uint64_t NowUsec() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1'000'000u + uint64_t(t.tv_nsec) / 1000u;
}

std::string Errno(int negative) { return std::strerror(-negative); }

// What a Request's Response said: its code (0 granted, 1 cancelled by the user, 2 refused otherwise)
// and the picture's URI.
struct Answer {
  const SdBus* api = nullptr;
  bool came = false;
  uint32_t code = 2;
  std::string uri;
};

int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  Answer& a = *static_cast<Answer*>(data);
  const SdBus& api = *a.api;
  a.came = true;
  uint32_t code = 2;
  if (api.read(m, "u", &code) < 0 || api.enter(m, 'a', "{sv}") <= 0) return 0;
  a.code = code;
  while (api.enter(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    char type = 0;
    if (api.read(m, "s", &key) < 0 || api.peekType(m, &type, &contents) < 0) break;
    const char* uri = nullptr;
    if (std::strcmp(key, "uri") == 0 && contents && std::strcmp(contents, "s") == 0 &&
        api.read(m, "v", "s", &uri) >= 0 && uri)
      a.uri = uri;
    else if (api.skip(m, "v") < 0)
      break;
    if (api.exit(m) < 0) break;
  }
  return 0;
}

// The object path the portal gives the request: its sender's unique name without ':' and with '.' as
// '_', and our token.
std::string RequestPath(const std::string& sender, const std::string& token) {
  std::string name;
  for (char c : sender)
    if (c != ':') name += c == '.' ? '_' : c;
  return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
}

// Why the Screenshot call itself failed, in words a user can act on.
std::string CallFailure(const sd_bus_error& e, int r, uint64_t limitUsec) {
  const std::string name = e.name ? e.name : "", message = e.message ? e.message : Errno(r);
  if (r == -ETIMEDOUT || name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_TIMEOUT)
    return "the desktop portal did not answer within " + std::to_string(limitUsec / 1'000'000) + " s";
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
    return "no desktop portal (org.freedesktop.portal.Desktop) on the session bus: " + message;
  if (name == SD_BUS_ERROR_UNKNOWN_METHOD || name == SD_BUS_ERROR_UNKNOWN_INTERFACE ||
      name == SD_BUS_ERROR_UNKNOWN_OBJECT)
    return "the desktop portal offers no Screenshot (it needs a backend for this desktop, such as "
           "xdg-desktop-portal-kde, -gnome or -wlr): " + message;
  return "the desktop portal's Screenshot failed: " + (name.empty() ? message : name + ": " + message);
}

// One Screenshot request: subscribed to its Response before it is sent, then waited for until the
// limit. False, with `error`, when the request could not be made or was not answered.
bool Ask(const SdBus& api, sd_bus* bus, const std::string& sender, bool interactive, Answer& answer,
         std::string& error) {
  static int requests = 0;
  const uint64_t limit = interactive ? kDialogLimitUsec : kQuietLimitUsec, deadline = NowUsec() + limit;
  const std::string token = "deskclip" + std::to_string(getpid()) + "_" + std::to_string(++requests);
  const std::string path = RequestPath(sender, token);
  answer = Answer{};
  answer.api = &api;
  // Any sender: the path holds our unique name and token, and the answer is checked like any input.
  Slot match{api}, oldMatch{api};
  int r = api.matchSignal(bus, &match.slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                          OnResponse, &answer);
  if (r < 0) {
    error = "cannot listen for the desktop portal's answer: " + Errno(r);
    return false;
  }
  api.setMethodCallTimeout(bus, limit);
  Error callError{api};
  Message reply{api};
  r = api.callMethod(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "org.freedesktop.portal.Screenshot", "Screenshot", &callError.error, &reply.message, "sa{sv}", "",
                     2, "handle_token", "s", token.c_str(), "interactive", "b", int(interactive));
  if (r < 0) {
    error = CallFailure(callError.error, r, limit);
    return false;
  }
  // Portals older than handle_token answer on a path of their own choosing.
  const char* handle = nullptr;
  if (api.read(reply.message, "o", &handle) >= 0 && handle && path != handle &&
      (r = api.matchSignal(bus, &oldMatch.slot, nullptr, handle, "org.freedesktop.portal.Request", "Response",
                           OnResponse, &answer)) < 0) {
    error = "cannot listen for the desktop portal's answer: " + Errno(r);
    return false;
  }
  while (!answer.came) {
    r = api.process(bus, nullptr);
    if (r < 0) {
      error = "the session bus went away while the desktop portal was asked: " + Errno(r);
      return false;
    }
    if (r > 0) continue;
    const uint64_t now = NowUsec();
    if (now >= deadline) {
      error = "the desktop portal did not answer within " + std::to_string(limit / 1'000'000) + " s";
      return false;
    }
    api.wait(bus, deadline - now);
  }
  return true;
}

// The whole file at `path`, which must be a regular file of a sensible size; closed before returning.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // Not blocking: a FIFO put where the picture should be must not hold the start.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open the desktop portal's picture " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    error = "cannot read the desktop portal's picture " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "the desktop portal's picture " + path + " is not a regular file";
    ok = false;
  } else if (size_t(st.st_size) > kMaxFileBytes) {
    error = "the desktop portal's picture " + path + " is larger than any screenshot (" +
            std::to_string(st.st_size) + " bytes)";
    ok = false;
  }
  // A file still growing is read up to the limit and no further.
  bytes.resize(ok ? size_t(st.st_size) + 1 : 0);
  size_t got = 0;
  while (ok && got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the desktop portal's picture " + path + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (ok && got > kMaxFileBytes) {
    error = "the desktop portal's picture " + path + " is larger than any screenshot";
    ok = false;
  }
  bytes.resize(got);
  return ok;
}

}  // namespace

Bitmap PortalScreenshot(std::string& error) {
  const SdBus* api = Api(error);
  if (!api) return {};
  Bus bus{*api};
  int r = api->openUser(&bus.bus);
  const char* sender = nullptr;
  if (r >= 0) r = api->getUniqueName(bus.bus, &sender);
  if (r < 0) {
    error = "cannot reach the session bus: " + Errno(r);
    return {};
  }
  Answer answer;
  // Nothing of deskclip shows yet, so a dialog the portal puts up is not in the picture.
  if (!Ask(*api, bus.bus, sender, false, answer, error)) return {};
  if (answer.code != 0 && !Ask(*api, bus.bus, sender, true, answer, error)) return {};
  if (answer.code != 0) {
    error = "the desktop portal refused the screenshot, also when it could ask (response " +
            std::to_string(answer.code) + (answer.code == 1 ? ", cancelled)" : ")");
    return {};
  }
  const std::optional<std::string> path = FileUriPath(answer.uri);
  if (!path) {
    error = "the desktop portal's answer names no local file: \"" + answer.uri + "\"";
    return {};
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(*path, bytes, error)) return {};
  std::string why;
  Bitmap picture = DecodePng(bytes.data(), bytes.size(), why);
  if (picture.Empty()) error = "the desktop portal's picture " + *path + ": " + why;
  return picture;
}
