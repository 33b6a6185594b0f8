// libsystemd opened with dlopen, each call looked up once.
#include "platform/wayland/sd_bus_api.h"

#include <cstring>

namespace {

bool LoadAll(void* library, SdBus& table) { return library SD_BUS_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }

}  // namespace

const SdBus* LoadSdBus(std::string& error) {
  static SdBus api;
  // Runs on the first call only, so a failed load is remembered too and later calls return the
  // same text without retrying. The handle stays open because the pointers in `api` lead into the
  // library.
  static std::string failure = [] {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("cannot load libsystemd.so.0 for the session bus: ") + dlerror();
    const bool all = LoadAll(lib, api);
    return all ? std::string()
               : std::string("libsystemd.so.0 lacks sd-bus calls this program needs (systemd 240 or newer)");
  }();
  // Success empties whatever `error` held before.
  error = failure;
  return failure.empty() ? &api : nullptr;
}

// The sign is turned back for strerror: -2 gives the text of 2, ENOENT.
std::string SdBusErrno(int negative) { return std::strerror(-negative); }
