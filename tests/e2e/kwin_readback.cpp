// A test-only read-back of the screen on KWin: one output without the cursor, from KWin's own screenshot
// interface, as a binary PPM on stdout.
//
//   kwin_readback          the output with the pointer in it (KWin's active one)
//   kwin_readback OUTPUT   the output of that name (Virtual-0, Virtual-1, ...)
//
// KWin grants its interface to a program whose desktop entry names it by its path; the KWin harness
// writes one. On failure a line on stderr and status 1.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "kwin_readback: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: kwin_readback [OUTPUT]\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) Die("no session bus");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) Die("no pipe");
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const char* kService = "org.kde.KWin.ScreenShot2";
  const char* kPath = "/org/kde/KWin/ScreenShot2";
  const int r = argc == 2 ? sd_bus_call_method(bus, kService, kPath, kService, "CaptureScreen", &error, &reply,
                                               "sa{sv}h", argv[1], 2, "include-cursor", "b", 0,
                                               "native-resolution", "b", 1, ends[1])
                          : sd_bus_call_method(bus, kService, kPath, kService, "CaptureActiveScreen", &error,
                                               &reply, "a{sv}h", 2, "include-cursor", "b", 0,
                                               "native-resolution", "b", 1, ends[1]);
  close(ends[1]);
  if (r < 0) Die(std::string(error.name ? error.name : "") + ": " + (error.message ? error.message : strerror(-r)));
  uint32_t width = 0, height = 0, stride = 0, format = 0;
  sd_bus_message_enter_container(reply, 'a', "{sv}");
  while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(reply, "s", &key);
    const std::string k = key;
    uint32_t* slot = k == "width" ? &width : k == "height" ? &height : k == "stride" ? &stride
                     : k == "format"  ? &format : nullptr;
    if (slot)
      sd_bus_message_read(reply, "v", "u", slot);
    else
      sd_bus_message_skip(reply, "v");
    sd_bus_message_exit_container(reply);
  }
  // Qt's RGB32, ARGB32 and ARGB32 premultiplied: native-endian 0xAARRGGBB words.
  if (format < 4 || format > 6) Die("pixels in Qt's format " + std::to_string(format));
  if (!width || !height || stride < width * 4) Die("a picture described as " + std::to_string(width) + "x" +
                                                   std::to_string(height) + ", stride " + std::to_string(stride));
  std::vector<uint8_t> raw(size_t(stride) * height);
  size_t got = 0;
  while (got < raw.size()) {
    pollfd p{ends[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) Die("the pixels did not come");
    const ssize_t n = read(ends[0], raw.data() + got, raw.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("the pixels ended after " + std::to_string(got) + " bytes");
    got += size_t(n);
  }
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, raw.data() + size_t(y) * stride + size_t(x) * 4, 4);
      ppm += char(pixel >> 16 & 0xFF);
      ppm += char(pixel >> 8 & 0xFF);
      ppm += char(pixel & 0xFF);
    }
  if (std::fwrite(ppm.data(), 1, ppm.size(), stdout) != ppm.size()) Die("cannot write the picture");
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  close(ends[0]);
  return 0;
}
