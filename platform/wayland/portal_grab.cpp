// The portal's request dance over sd-bus, and the reading of the file it answers with.
#include "platform/wayland/portal_grab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/user_settings.h"
#include "platform/wayland/portal_picture.h"
#include "platform/wayland/sd_bus_api.h"

namespace {

// The largest file read: a PNG of the largest picture DecodePng takes, compressed as screenshots are.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

uint64_t NowUsec() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1'000'000u + uint64_t(t.tv_nsec) / 1000u;
}

// What a Request's Response said: its code (0 granted, 1 cancelled by the user, 2 refused otherwise)
// and the picture's URI.
struct Answer {
  const SdBus* api = nullptr;
  bool came = false;
  bool late = false;  // the request's limit passed first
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
  const std::string name = e.name ? e.name : "", message = e.message ? e.message : SdBusErrno(r);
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

// The signals that end deskclip while it waits for the portal, caught only meanwhile: the request is
// closed first, so that no dialog of it stays on the screen, and then the signal takes its course.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t caughtSignal = 0;
int signalPipe[2] = {-1, -1};

void OnEndingSignal(int signal) {
  const int saved = errno;
  caughtSignal = signal;
  if (signalPipe[1] >= 0) (void)!write(signalPipe[1], "", 1);
  errno = saved;
}

// Catches the ending signals while it lives; on the way out puts back what was there and, when one came,
// raises it again.
class SignalWatch {
 public:
  SignalWatch() {
    caughtSignal = 0;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &old_[i]);
  }
  ~SignalWatch() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &old_[i], nullptr);
    for (int& fd : signalPipe)
      if (fd >= 0) close(std::exchange(fd, -1));
    if (caughtSignal) raise(caughtSignal);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  static int Fd() { return signalPipe[0]; }

 private:
  struct sigaction old_[std::size(kEndingSignals)] {};
};

// Waits for the bus to have something to process, at most until `deadline`; false when an ending signal
// came meanwhile.
bool WaitForBus(const SdBus& api, sd_bus* bus, uint64_t deadline) {
  if (caughtSignal) return false;
  const int events = api.getEvents(bus);
  uint64_t busTimeout = UINT64_MAX;
  api.getTimeout(bus, &busTimeout);
  const uint64_t now = NowUsec(), until = std::min(deadline, busTimeout);
  pollfd fds[2] = {{api.getFd(bus), short(events < 0 ? POLLIN : events), 0}, {SignalWatch::Fd(), POLLIN, 0}};
  const int ms = until <= now ? 0 : int(std::min<uint64_t>((until - now + 999) / 1000, 60'000));
  poll(fds, SignalWatch::Fd() >= 0 ? 2 : 1, ms);
  return !caughtSignal;
}

// Withdraws a request deskclip no longer waits for, so that whatever dialog it put up goes away. The
// portal's own Close; and the same on the backends, as portals up to 1.16 cannot close their permission
// dialog (they hold the request while it shows) and the backend serves that dialog under the request's
// path. Nothing waits for the answers.
void CloseRequest(const SdBus& api, sd_bus* bus, const std::string& path) {
  api.callMethodAsync(bus, nullptr, "org.freedesktop.portal.Desktop", path.c_str(), "org.freedesktop.portal.Request",
                      "Close", nullptr, nullptr, "");
  SdBusError error{api};
  SdBusMessage names{api};
  api.setMethodCallTimeout(bus, 2'000'000);
  if (api.callMethod(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                     &error.error, &names.message, "") >= 0 &&
      api.enter(names.message, 'a', "s") > 0) {
    const std::string backends = "org.freedesktop.impl.portal.desktop.";
    const char* name = nullptr;
    while (api.read(names.message, "s", &name) > 0)
      if (name && std::strncmp(name, backends.c_str(), backends.size()) == 0)
        api.callMethodAsync(bus, nullptr, name, path.c_str(), "org.freedesktop.impl.portal.Request", "Close", nullptr,
                            nullptr, "");
  }
  api.flush(bus);
}

// One Screenshot request: subscribed to its Response before it is sent, then waited for until the
// limit. False, with `error`, when the request could not be made or was not answered; a request given up
// is closed.
bool Ask(const SdBus& api, sd_bus* bus, const std::string& sender, bool interactive, uint64_t limit,
         Answer& answer, std::string& error) {
  static int requests = 0;
  const uint64_t deadline = NowUsec() + limit;
  const std::string token = "deskclip" + std::to_string(getpid()) + "_" + std::to_string(++requests);
  std::string path = RequestPath(sender, token);
  answer = Answer{};
  answer.api = &api;
  // Any sender: the path holds our unique name and token, and the answer is checked like any input.
  SdBusSlot match{api}, oldMatch{api};
  int r = api.matchSignal(bus, &match.slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                          OnResponse, &answer);
  if (r < 0) {
    error = "cannot listen for the desktop portal's answer: " + SdBusErrno(r);
    return false;
  }
  api.setMethodCallTimeout(bus, limit);
  SdBusError callError{api};
  SdBusMessage reply{api};
  r = api.callMethod(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "org.freedesktop.portal.Screenshot", "Screenshot", &callError.error, &reply.message, "sa{sv}", "",
                     2, "handle_token", "s", token.c_str(), "interactive", "b", int(interactive));
  if (r < 0) {
    // A signal breaks the call off (EINTR), possibly after the portal took the request.
    if (caughtSignal) {
      error = "ended by a signal while the desktop portal was asked";
      CloseRequest(api, bus, path);
      return false;
    }
    error = CallFailure(callError.error, r, limit);
    return false;
  }
  // Portals older than handle_token answer on a path of their own choosing.
  const char* handle = nullptr;
  if (api.read(reply.message, "o", &handle) >= 0 && handle && path != handle) {
    path = handle;
    if ((r = api.matchSignal(bus, &oldMatch.slot, nullptr, handle, "org.freedesktop.portal.Request", "Response",
                             OnResponse, &answer)) < 0) {
      error = "cannot listen for the desktop portal's answer: " + SdBusErrno(r);
      CloseRequest(api, bus, path);
      return false;
    }
  }
  while (!answer.came) {
    r = api.process(bus, nullptr);
    if (r < 0) {
      error = "the session bus went away while the desktop portal was asked: " + SdBusErrno(r);
      return false;
    }
    if (r > 0) continue;
    if (NowUsec() >= deadline) {
      answer.late = true;
      error = "the desktop portal did not answer within " + std::to_string(limit / 1'000'000) + " s";
      CloseRequest(api, bus, path);
      return false;
    }
    if (!WaitForBus(api, bus, deadline)) {
      error = "ended by a signal while the desktop portal was asked";
      CloseRequest(api, bus, path);
      return false;
    }
  }
  return true;
}

// What the permission store holds for programs outside a sandbox (the empty application id) under the
// screenshot permission.
TScreenshotPermission StoredPermission(const SdBus& api, sd_bus* bus) {
  SdBusError error{api};
  SdBusMessage reply{api};
  api.setMethodCallTimeout(bus, 2'000'000);
  const int r = api.callMethod(bus, "org.freedesktop.impl.portal.PermissionStore",
                               "/org/freedesktop/impl/portal/PermissionStore",
                               "org.freedesktop.impl.portal.PermissionStore", "Lookup", &error.error, &reply.message,
                               "ss", "screenshot", "screenshot");
  if (r < 0)
    return error.error.name && std::strcmp(error.error.name, "org.freedesktop.portal.Error.NotFound") == 0
               ? TScreenshotPermission::Unset
               : TScreenshotPermission::Unknown;
  TScreenshotPermission found = TScreenshotPermission::Unset;
  if (api.enter(reply.message, 'a', "{sas}") <= 0) return TScreenshotPermission::Unknown;
  while (api.enter(reply.message, 'e', "sas") > 0) {
    const char* app = nullptr;
    if (api.read(reply.message, "s", &app) < 0 || api.enter(reply.message, 'a', "s") <= 0) break;
    const char* value = nullptr;
    for (bool first = true; api.read(reply.message, "s", &value) > 0; first = false)
      if (first && app && *app == '\0')
        found = std::strcmp(value, "yes") == 0  ? TScreenshotPermission::Yes
                : std::strcmp(value, "no") == 0 ? TScreenshotPermission::No
                                                : TScreenshotPermission::Unset;
    if (api.exit(reply.message) < 0 || api.exit(reply.message) < 0) break;
  }
  return found;
}

// Whether the portal may ask for the screenshot permission before it answers a request without a dialog.
bool QuietRequestMayAsk(const SdBus& api, sd_bus* bus, const TPortalLimits& limits) {
  SdBusError error{api};
  uint32_t version = 0;
  api.setMethodCallTimeout(bus, limits.quietUsec);
  return api.getPropertyTrivial(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Screenshot", "version", &error.error, 'u', &version) >= 0 &&
         QuietRequestMayAsk(version, StoredPermission(api, bus));
}

// The whole file at `path`, which must be a regular file of a sensible size. `st` describes what was
// opened (zero when nothing was).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, struct stat& st, std::string& error) {
  // Not blocking: a FIFO put where the picture should be must not hold the start.
  SmallFile file = ReadSmallFile(path, kMaxFileBytes, BeyondLimit::Refuse);
  st = file.opened;
  bytes = std::move(file.bytes);
  const std::string picture = "the desktop portal's picture " + path;
  switch (file.outcome) {
    case SmallFile::Outcome::Read: return true;
    case SmallFile::Outcome::CannotOpen:
      error = "cannot open " + picture + ": " + std::strerror(file.error);
      return false;
    case SmallFile::Outcome::NotRegular: error = picture + " is not a regular file"; return false;
    case SmallFile::Outcome::TooLarge:
      // A file still growing is read up to the limit and no further.
      error = picture + " is larger than any screenshot" +
              (size_t(st.st_size) > kMaxFileBytes ? " (" + std::to_string(st.st_size) + " bytes)" : "");
      return false;
    case SmallFile::Outcome::CannotRead:
      error = "cannot read " + picture + ": " + std::strerror(file.error);
      return false;
  }
  return false;
}

// The file the portal wrote for this answer, gone once read: a picture of the whole screen must not be
// left behind. Only the file that was read, and only while it is still that regular file.
void RemovePicture(const std::string& path, const struct stat& read) {
  struct stat now {};
  if (lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == read.st_dev &&
      now.st_ino == read.st_ino)
    unlink(path.c_str());
}

// KDE's portal writes its picture into the pictures folder and, where that folder is missing, answers a
// request without a dialog with "cancelled" and asks the user instead. The folder is made for the
// request and taken away again afterwards when it is still empty.
class PicturesFolderForKde {
 public:
  PicturesFolderForKde() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !std::strstr(desktop, "KDE")) return;
    const std::string folder = PosixPicturesFolder();
    if (!folder.empty() && mkdir(folder.c_str(), 0700) == 0) made_ = folder;
  }
  ~PicturesFolderForKde() {
    if (!made_.empty()) rmdir(made_.c_str());
  }
  PicturesFolderForKde(const PicturesFolderForKde&) = delete;
  PicturesFolderForKde& operator=(const PicturesFolderForKde&) = delete;

 private:
  std::string made_;
};

}  // namespace

Bitmap PortalScreenshot(std::string& error, const TPortalLimits& limits, bool* byPerson) {
  bool person = false;
  if (!byPerson) byPerson = &person;
  *byPerson = false;
  const SdBus* api = LoadSdBus(error);
  if (!api) return {};
  SdBusConnection bus{*api};
  int r = api->openUser(&bus.bus);
  const char* sender = nullptr;
  if (r >= 0) r = api->getUniqueName(bus.bus, &sender);
  if (r < 0) {
    error = "cannot reach the session bus: " + SdBusErrno(r);
    return {};
  }
  // Declared before the folder: a signal is raised again only once the folder is gone.
  SignalWatch signals;
  PicturesFolderForKde pictures;
  Answer answer;
  // Nothing of deskclip shows yet, so a dialog the portal puts up is not in the picture.
  const bool mayAsk = QuietRequestMayAsk(*api, bus.bus, limits);
  if (!Ask(*api, bus.bus, sender, false, mayAsk ? limits.questionUsec : limits.quietUsec, answer, error)) {
    // The portal has given up on its question by now, whether or not it is still on the screen.
    if (mayAsk && answer.late) {
      *byPerson = true;
      error += "; it may have asked whether applications may take screenshots, an answer it waits " +
               std::to_string(kPortalQuestionSeconds) +
               " s for: start deskclip again and answer \"Allow\" in time (a question left on the screen no "
               "longer counts)";
    }
    return {};
  }
  if (answer.code != 0 && !Ask(*api, bus.bus, sender, true, limits.dialogUsec, answer, error)) return {};
  if (answer.code == 1) {
    *byPerson = true;
    error = "the screenshot was cancelled in the desktop's dialog";
    return {};
  }
  if (answer.code != 0) {
    error = "the desktop portal refused the screenshot, also when it could ask (response " +
            std::to_string(answer.code) + ")";
    return {};
  }
  const std::optional<std::string> path = FileUriPath(answer.uri);
  if (!path) {
    error = "the desktop portal's answer names no local file: \"" + answer.uri + "\"";
    return {};
  }
  std::vector<uint8_t> bytes;
  struct stat read {};
  const bool whole = ReadWholeFile(*path, bytes, read, error);
  if (S_ISREG(read.st_mode)) RemovePicture(*path, read);
  if (!whole) return {};
  std::string why;
  Bitmap picture = DecodePng(bytes.data(), bytes.size(), why);
  if (picture.Empty()) error = "the desktop portal's picture " + *path + ": " + why;
  return picture;
}
