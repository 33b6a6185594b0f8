// libsystemd opened with dlopen, each call looked up once.
#include "platform/wayland/sd_bus_api.h"

#include <cstring>

#include "platform/posix/dynamic_library.h"

// Fills one process-wide table of sd-bus function pointers on the first call and hands out its
// address, or null with the reason in `error`. A failure is kept like a success, so later calls
// neither load again nor end differently. Callers must check for null before calling through the
// table.
const SdBus* LoadSdBus(std::string& error) {
  static SdBus api;
  // The initializer runs once, even when several threads arrive together; the others wait for it.
  // An empty string means that every symbol was found.
  static std::string failure = [] {
    // The handle is not closed, because the pointers in `api` lead into the library.
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("cannot load libsystemd.so.0 for the session bus: ") + dlerror();
    // The chain stops at the first missing symbol, leaving the later pointers null.
    const bool all = LoadSymbol(lib, "sd_bus_open_user", api.openUser) &&
                     LoadSymbol(lib, "sd_bus_get_unique_name", api.getUniqueName) &&
                     LoadSymbol(lib, "sd_bus_set_method_call_timeout", api.setMethodCallTimeout) &&
                     LoadSymbol(lib, "sd_bus_match_signal", api.matchSignal) &&
                     LoadSymbol(lib, "sd_bus_call_method", api.callMethod) &&
                     LoadSymbol(lib, "sd_bus_call_method_async", api.callMethodAsync) &&
                     LoadSymbol(lib, "sd_bus_get_property_trivial", api.getPropertyTrivial) &&
                     LoadSymbol(lib, "sd_bus_process", api.process) && LoadSymbol(lib, "sd_bus_flush", api.flush) &&
                     LoadSymbol(lib, "sd_bus_get_fd", api.getFd) && LoadSymbol(lib, "sd_bus_get_events", api.getEvents) &&
                     LoadSymbol(lib, "sd_bus_get_timeout", api.getTimeout) && LoadSymbol(lib, "sd_bus_message_read", api.read) &&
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
  // Written on success too, clearing whatever text the caller's string held.
  error = failure;
  return failure.empty() ? &api : nullptr;
}

// Takes the result as sd-bus returns it, a negated errno: -13 becomes 13, "Permission denied".
std::string SdBusErrno(int negative) { return std::strerror(-negative); }
