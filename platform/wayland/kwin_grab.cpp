// One CaptureScreen call: the pixels come through a pipe, after the reply that describes them.
#include "platform/wayland/kwin_grab.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/posix/descriptors.h"
#include "platform/wayland/portal_picture.h"
#include "platform/wayland/sd_bus_api.h"

namespace {

// KWin answers once it has painted the next frame; the pixels follow at once.
constexpr uint64_t kCallLimitUsec = 5'000'000;
constexpr int kReadLimitMs = 5000;

// What the reply says of the pixels.
struct RawLayout {
  // Zero stands for a key the reply did not carry; the size check in KWinScreenshot relies on it
  // for stride and height.
  uint32_t width = 0, height = 0, stride = 0, format = 0;
  std::string type;
};

// Walks the reply's dictionary entry by entry, in whatever order the keys come. An unknown key, or
// a known one holding another type than expected, is skipped and leaves its field at the default;
// false means the message itself could not be read.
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
    // Each entry must be left before the next can be entered, which is why the value is skipped
    // even when nobody wants it.
    if (api.exit(m) < 0) return false;
  }
  return api.exit(m) >= 0;
}

}  // namespace

// Sends the pipe's write end along with the call, reads the layout from the reply, and only then
// drains the pipe, since the layout says how many bytes to expect. Each failure past loading the
// bus library returns an empty bitmap with its reason in `error`.
Bitmap KWinScreenshot(const std::string& outputName, std::string& error) {
  const SdBus* api = LoadSdBus(error);
  if (!api) return {};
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
  FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
  api->setMethodCallTimeout(bus.bus, kCallLimitUsec);
  SdBusError callError{*api};
  SdBusMessage reply{*api};
  // The 2 counts the option entries that follow, each a key, a type and a value; it must change
  // with them, or the arguments after it are misread.
  r = api->callMethod(bus.bus, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                      "CaptureScreen", &callError.error, &reply.message, "sa{sv}h", outputName.c_str(), 2,
                      "include-cursor", "b", 0, "native-resolution", "b", 1, writeEnd.Get());
  // KWin holds its own copy of the write end: ours must go for the end of its pixels to show.
  writeEnd.Close();
  if (r < 0) {
    error = "KWin's screenshot interface: " +
            std::string(callError.error.name ? callError.error.name : SdBusErrno(r)) +
            (callError.error.message ? std::string(": ") + callError.error.message : "");
    return {};
  }
  RawLayout layout;
  // A reply without a type leaves the string empty and is turned down here too.
  if (!ReadLayout(*api, reply.message, layout) || layout.type != "raw") {
    error = "KWin's screenshot interface described its pixels in an unknown way";
    return {};
  }
  // Widened before multiplying, as two 32-bit factors could wrap. A stride of 7680 and 1080 rows
  // make 8294400 bytes.
  const uint64_t size = uint64_t(layout.stride) * layout.height;
  // Checked before the buffer is allocated, so the reply's numbers cannot ask for more than 8
  // bytes for each pixel of the largest picture.
  if (size == 0 || size > uint64_t(kMaxPicturePixels) * 8) {
    error = "KWin's screenshot is " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
            " pixels, " + std::to_string(layout.stride) + " bytes a row";
    return {};
  }
  // Until KWin closes the pipe, `size` bytes at most.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const ptrdiff_t got = ReadAll(readEnd.Get(), bytes.data(), bytes.size(), kReadLimitMs);
  if (got < 0) {
    error = "KWin's screenshot pixels did not arrive";
    return {};
  }
  // Cut to what really came, so that RawPicture is given the true length and not a tail of zeros.
  bytes.resize(size_t(got));
  std::string why;
  Bitmap picture = RawPicture(bytes.data(), bytes.size(), layout.width, layout.height, layout.stride, layout.format,
                              why);
  if (picture.Empty()) error = "KWin's screenshot: " + why;
  return picture;
}
