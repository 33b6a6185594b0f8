// libsystemd opened with dlopen, each call looked up once.
#include "platform/wayland/sd_bus_api.h"

#include <dlfcn.h>

#include <cstring>

namespace {
template <class F>
bool Load(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}
}  // namespace

const SdBus* LoadSdBus(std::string& error) {
  static SdBus api;
  static std::string failure = [] {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("cannot load libsystemd.so.0 for the session bus: ") + dlerror();
    const bool all = Load(lib, "sd_bus_open_user", api.openUser) &&
                     Load(lib, "sd_bus_get_unique_name", api.getUniqueName) &&
                     Load(lib, "sd_bus_set_method_call_timeout", api.setMethodCallTimeout) &&
                     Load(lib, "sd_bus_match_signal", api.matchSignal) &&
                     Load(lib, "sd_bus_call_method", api.callMethod) &&
                     Load(lib, "sd_bus_call_method_async", api.callMethodAsync) &&
                     Load(lib, "sd_bus_get_property_trivial", api.getPropertyTrivial) &&
                     Load(lib, "sd_bus_process", api.process) && Load(lib, "sd_bus_flush", api.flush) &&
                     Load(lib, "sd_bus_get_fd", api.getFd) && Load(lib, "sd_bus_get_events", api.getEvents) &&
                     Load(lib, "sd_bus_get_timeout", api.getTimeout) && Load(lib, "sd_bus_message_read", api.read) &&
                     Load(lib, "sd_bus_message_peek_type", api.peekType) &&
                     Load(lib, "sd_bus_message_enter_container", api.enter) &&
                     Load(lib, "sd_bus_message_exit_container", api.exit) &&
                     Load(lib, "sd_bus_message_skip", api.skip) &&
                     Load(lib, "sd_bus_message_unref", api.messageUnref) &&
                     Load(lib, "sd_bus_slot_unref", api.slotUnref) &&
                     Load(lib, "sd_bus_flush_close_unref", api.closeUnref) &&
                     Load(lib, "sd_bus_error_free", api.errorFree);
    return all ? std::string()
               : std::string("libsystemd.so.0 lacks sd-bus calls this program needs (systemd 240 or newer)");
  }();
  error = failure;
  return failure.empty() ? &api : nullptr;
}

std::string SdBusErrno(int negative) { return std::strerror(-negative); }
