// sd-bus, loaded on first use: the screencopy path, which never asks another process for the screen,
// loads nothing for D-Bus. Shared by the desktop portal's grab and KWin's own screenshot interface.
#pragma once
#include <systemd/sd-bus.h>

#include <string>

struct SdBus {
  decltype(&sd_bus_open_user) openUser;
  decltype(&sd_bus_get_unique_name) getUniqueName;
  decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout;
  decltype(&sd_bus_match_signal) matchSignal;
  decltype(&sd_bus_call_method) callMethod;
  decltype(&sd_bus_call_method_async) callMethodAsync;
  decltype(&sd_bus_get_property_trivial) getPropertyTrivial;
  decltype(&sd_bus_process) process;
  decltype(&sd_bus_flush) flush;
  decltype(&sd_bus_get_fd) getFd;
  decltype(&sd_bus_get_events) getEvents;
  decltype(&sd_bus_get_timeout) getTimeout;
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

// Null, with `error` set, when libsystemd cannot be loaded or lacks a call. Loaded once, kept for the
// process.
const SdBus* LoadSdBus(std::string& error);

// Owners of what sd-bus hands out, released on every path.
struct SdBusConnection {
  const SdBus& api;
  sd_bus* bus = nullptr;
  ~SdBusConnection() { api.closeUnref(bus); }
};
struct SdBusSlot {
  const SdBus& api;
  sd_bus_slot* slot = nullptr;
  ~SdBusSlot() { api.slotUnref(slot); }
};
struct SdBusMessage {
  const SdBus& api;
  sd_bus_message* message = nullptr;
  ~SdBusMessage() { api.messageUnref(message); }
};
struct SdBusError {
  const SdBus& api;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~SdBusError() { api.errorFree(&error); }
};

// The text of a negative errno.
std::string SdBusErrno(int negative);
