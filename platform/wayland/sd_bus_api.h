// sd-bus, loaded on first use: the screencopy path, which never asks another process for the screen,
// loads nothing for D-Bus. Shared by the desktop portal's grab and KWin's own screenshot interface.
#pragma once
#include <systemd/sd-bus.h>

#include <string>

#include "platform/posix/dynamic_library.h"

#define SD_BUS_FUNCTIONS(X) \
  X(sd_bus_open_user, openUser) \
  X(sd_bus_get_unique_name, getUniqueName) \
  X(sd_bus_set_method_call_timeout, setMethodCallTimeout) \
  X(sd_bus_match_signal, matchSignal) \
  X(sd_bus_call_method, callMethod) \
  X(sd_bus_call_method_async, callMethodAsync) \
  X(sd_bus_get_property_trivial, getPropertyTrivial) \
  X(sd_bus_process, process) \
  X(sd_bus_flush, flush) \
  X(sd_bus_get_fd, getFd) \
  X(sd_bus_get_events, getEvents) \
  X(sd_bus_get_timeout, getTimeout) \
  X(sd_bus_message_read, read) \
  X(sd_bus_message_peek_type, peekType) \
  X(sd_bus_message_enter_container, enter) \
  X(sd_bus_message_exit_container, exit) \
  X(sd_bus_message_skip, skip) \
  X(sd_bus_message_unref, messageUnref) \
  X(sd_bus_slot_unref, slotUnref) \
  X(sd_bus_flush_close_unref, closeUnref) \
  X(sd_bus_error_free, errorFree)
struct SdBus {
  SD_BUS_FUNCTIONS(DESKCLIP_FUNCTION_POINTER)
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
