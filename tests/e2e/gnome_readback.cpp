// A test-only read-back of the screen on GNOME Shell, without the cursor, through the Shell's own
// screenshot interface, into a PNG file.
//
//   gnome_readback FILE
//
// The Shell takes screenshots only for a few well-known bus names: this one owns the name of GNOME's
// screenshot program on the (private) session bus first. On failure a line on stderr and status 1.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gnome_readback FILE\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r >= 0) r = sd_bus_request_name(bus, "org.gnome.Screenshot", 0);
  if (r >= 0)
    r = sd_bus_call_method(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                           "org.gnome.Shell.Screenshot", "Screenshot", &error, &reply, "bbs", 0, 0, argv[1]);
  int success = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &success);
  const bool ok = r >= 0 && success;
  if (!ok)
    std::fprintf(stderr, "gnome_readback: %s: %s\n", error.name ? error.name : "no picture",
                 error.message ? error.message : std::strerror(r < 0 ? -r : EIO));
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return ok ? 0 : 1;
}
