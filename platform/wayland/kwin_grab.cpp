// One CaptureScreen call: the pixels come through a pipe, after the reply that describes them.
#include "platform/wayland/kwin_grab.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wayland/portal_picture.h"
#include "platform/wayland/sd_bus_api.h"

namespace {

// KWin answers once it has painted the next frame; the pixels follow at once.
constexpr uint64_t kCallLimitUsec = 5'000'000;
constexpr int kReadLimitMs = 5000;

// Owns one descriptor, so every early return closes it; -1 means nothing to close. A copy would
// close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// What the reply says of the pixels.
struct RawLayout {
  uint32_t width = 0, height = 0, stride = 0, format = 0;
  std::string type;
};

// Walks the a{sv} dictionary entry by entry. A key that is unknown or holds an unexpected type is
// skipped, and a missing one keeps its zero or empty default, which the caller has to check.
bool ReadLayout(const SdBus& api, sd_bus_message* m, RawLayout& layout) {
  if (api.enter(m, 'a', "{sv}") <= 0) return false;
  while (api.enter(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    char kind = 0;
    if (api.read(m, "s", &key) < 0 || api.peekType(m, &kind, &contents) < 0 || !contents) return false;
    uint32_t* number = std::strcmp(key, "width") == 0    ? &layout.width
                       : std::strcmp(key, "height") == 0 ? &layout.height
                       : std::strcmp(key, "stride") == 0 ? &layout.stride
                       : std::strcmp(key, "format") == 0 ? &layout.format
                                                         : nullptr;
    const char* text = nullptr;
    if (number && std::strcmp(contents, "u") == 0) {
      if (api.read(m, "v", "u", number) < 0) return false;
    } else if (std::strcmp(key, "type") == 0 && std::strcmp(contents, "s") == 0) {
      if (api.read(m, "v", "s", &text) < 0) return false;
      layout.type = text ? text : "";
    } else if (api.skip(m, "v") < 0) {
      return false;
    }
    // Each entry must be left before the next can be entered.
    if (api.exit(m) < 0) return false;
  }
  return api.exit(m) >= 0;
}

// Reads until the writer closes the pipe, `limit` bytes at most, for at most kReadLimitMs.
bool ReadAll(int fd, size_t limit, std::vector<uint8_t>& bytes) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // Sized in full up front, so a writer that sends more than `limit` bytes cannot make the buffer
  // grow.
  bytes.resize(limit);
  size_t got = 0;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    pollfd p{fd, POLLIN, 0};
    // Only the time still left is waited for, so a writer that trickles bytes cannot stretch the
    // total limit.
    if (spent >= kReadLimitMs || poll(&p, 1, int(kReadLimitMs - spent)) == 0) return false;
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
    if (got == bytes.size()) break;
  }
  // An early end of the pipe still counts as success; the shorter size tells the caller how much
  // came.
  bytes.resize(got);
  return true;
}

}  // namespace

Bitmap KWinScreenshot(const std::string& outputName, std::string& error) {
  const SdBus* api = LoadSdBus(error);
  if (!api) return {};
  // Declared before the error and the reply, so it is destroyed after them.
  SdBusConnection bus{*api};
  int r = api->openUser(&bus.bus);
  if (r < 0) {
    error = "cannot reach the session bus: " + SdBusErrno(r);
    return {};
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe for KWin's pixels: ") + std::strerror(errno);
    return {};
  }
  Fd readEnd{ends[0]}, writeEnd{ends[1]};
  api->setMethodCallTimeout(bus.bus, kCallLimitUsec);
  SdBusError callError{*api};
  SdBusMessage reply{*api};
  // The 2 counts the options that follow, each a key, a type and a value; it must change with
  // them. The pipe's end comes last, as the "h".
  r = api->callMethod(bus.bus, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                      "CaptureScreen", &callError.error, &reply.message, "sa{sv}h", outputName.c_str(), 2,
                      "include-cursor", "b", 0, "native-resolution", "b", 1, writeEnd.fd);
  // KWin holds its own copy of the write end: ours must go for the end of its pixels to show.
  close(writeEnd.fd);
  // Keeps the destructor from closing this number again, when it may already belong to another
  // file.
  writeEnd.fd = -1;
  if (r < 0) {
    error = "KWin's screenshot interface: " +
            std::string(callError.error.name ? callError.error.name : SdBusErrno(r)) +
            (callError.error.message ? std::string(": ") + callError.error.message : "");
    return {};
  }
  RawLayout layout;
  if (!ReadLayout(*api, reply.message, layout) || layout.type != "raw") {
    error = "KWin's screenshot interface described its pixels in an unknown way";
    return {};
  }
  // Multiplied in 64 bits, as 65536 * 65536 would wrap to 0 in 32. A row of 15360 bytes and 2160
  // rows make 33177600.
  const uint64_t size = uint64_t(layout.stride) * layout.height;
  // Zero also catches a reply without stride or height. The upper bound, 8 bytes for each allowed
  // pixel, is checked before anything is allocated.
  if (size == 0 || size > uint64_t(kMaxPicturePixels) * 8) {
    error = "KWin's screenshot is " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
            " pixels, " + std::to_string(layout.stride) + " bytes a row";
    return {};
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(readEnd.fd, size_t(size), bytes)) {
    error = "KWin's screenshot pixels did not arrive";
    return {};
  }
  std::string why;
  // Gets the count of bytes that really arrived, which may be below stride * height.
  Bitmap picture = RawPicture(bytes.data(), bytes.size(), layout.width, layout.height, layout.stride, layout.format,
                              why);
  if (picture.Empty()) error = "KWin's screenshot: " + why;
  return picture;
}
