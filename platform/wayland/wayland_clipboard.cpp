// The Wayland clipboard: a wl_data_source for the running program, a zwlr_data_control_source_v1 for the
// keeper. Offers of other clients that arrive on either device are given back at once: deskclip pastes
// nothing.
#include "platform/wayland/wayland_clipboard.h"

#include <unistd.h>
#include <wayland-client.h>

#include <string>

#include "platform/posix/clipboard_keeper.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// ---- the running program's data device ----

void DeviceDataOffer(void*, wl_data_device*, wl_data_offer* offer) { wl_data_offer_destroy(offer); }
// libwayland aborts the process when an event arrives whose listener entry is null, so the events
// that need no action still have empty handlers here.
void DeviceEnter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
void DeviceLeave(void*, wl_data_device*) {}
void DeviceMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void DeviceDrop(void*, wl_data_device*) {}
// DeviceDataOffer has already destroyed the offer named here, so nothing in this handler may use
// it.
void DeviceSelection(void*, wl_data_device*, wl_data_offer*) {}
const wl_data_device_listener kDeviceListener{DeviceDataOffer, DeviceEnter, DeviceLeave,
                                              DeviceMotion,    DeviceDrop,  DeviceSelection};

WaylandClipboard* ClipboardOf(void* data) { return static_cast<WaylandClipboard*>(data); }
void SourceTarget(void*, wl_data_source*, const char*) {}
void SourceSend(void* data, wl_data_source* source, const char* mimeType, int fd) {
  ClipboardOf(data)->OnSend(source, mimeType, fd);
}
void SourceCancelled(void* data, wl_data_source* source) { ClipboardOf(data)->OnCancelled(source); }
void SourceDndDropPerformed(void*, wl_data_source*) {}
void SourceDndFinished(void*, wl_data_source*) {}
void SourceAction(void*, wl_data_source*, uint32_t) {}
const wl_data_source_listener kSourceListener{SourceTarget,           SourceSend,        SourceCancelled,
                                              SourceDndDropPerformed, SourceDndFinished, SourceAction};

}  // namespace

// The manager is borrowed and must outlive this object, since Offer makes each new source from it.
// The listener keeps the address of this object.
WaylandClipboard::WaylandClipboard(wl_data_device_manager* manager, wl_seat* seat)
    : manager_(manager), device_(wl_data_device_manager_get_data_device(manager, seat)) {
  wl_data_device_add_listener(device_, &kDeviceListener, this);
}

WaylandClipboard::~WaylandClipboard() {
  if (source_) wl_data_source_destroy(source_);
  // The release request exists only from version 2 of the device on. Sending it to an older one
  // would be a protocol error, so there only the client's side is freed.
  if (wl_data_device_get_version(device_) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
    wl_data_device_release(device_);
  else
    wl_data_device_destroy(device_);
}

// Each call makes a fresh source, because a source serves for one selection only.
void WaylandClipboard::Offer(std::shared_ptr<TClipOffer> offer, uint32_t serial) {
  wl_data_source* source = wl_data_device_manager_create_data_source(manager_);
  wl_data_source_add_listener(source, &kSourceListener, this);
  // The types go out before the selection is set, so other clients learn of the selection with its
  // full list.
  for (const std::string& type : offer->MimeTypes()) wl_data_source_offer(source, type.c_str());
  // A compositor may ignore a selection whose serial does not belong to a recent input event.
  wl_data_device_set_selection(device_, source, serial);
  // The source it replaces is cancelled by the compositor; it goes now.
  if (source_) wl_data_source_destroy(source_);
  // The source and the clip change together: OnSend answers for source_ with whatever offer_
  // holds.
  source_ = source;
  offer_ = std::move(offer);
}

void WaylandClipboard::OnSend(wl_data_source* source, const char* mimeType, int fd) {
  // A request for a source that is no longer current gets no data, but the descriptor is ours by
  // then. Left open, it would leak and the pasting client would wait for an end of file that never
  // comes.
  if (source != source_) {
    close(fd);
    return;
  }
  SendClipData(fd, offer_, mimeType);
}

// Only the current source's cancel drops the clip; a late one for a replaced source must not clear
// its successor. Afterwards Offered() returns null.
void WaylandClipboard::OnCancelled(wl_data_source* source) {
  if (source != source_) return;
  wl_data_source_destroy(source_);
  source_ = nullptr;
  offer_ = nullptr;
}

// ---- the keeper ----

namespace {

// Shared by the listeners and KeepWaylandClipboard, on whose stack it lives. Once serving turns
// false, nothing sets it back.
struct Keeper {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  std::shared_ptr<TClipOffer> offer;
  bool serving = true;
};

// The first seat wins, and version 1 is enough because it is only passed on to get the data
// device. The manager is bound at 2 at most: an announced 1 stays 1, a 3 becomes 2.
void KeeperGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* k = static_cast<Keeper*>(data);
  if (std::string(interface) == wl_seat_interface.name && !k->seat)
    k->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::string(interface) == zwlr_data_control_manager_v1_interface.name)
    k->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, version < 2 ? version : 2));
}
void KeeperGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kKeeperRegistry{KeeperGlobal, KeeperGlobalRemove};

// Every change of the selection brings a new offer object, the keeper's own selection included. In
// a process that may live long they would pile up if they were not destroyed here.
void ControlDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  zwlr_data_control_offer_v1_destroy(offer);
}
void ControlSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
// The compositor has ended this device, so the selection can no longer be held through it and the
// loop must stop.
void ControlFinished(void* data, zwlr_data_control_device_v1*) { static_cast<Keeper*>(data)->serving = false; }
void ControlPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
const zwlr_data_control_device_v1_listener kControlDevice{ControlDataOffer, ControlSelection, ControlFinished,
                                                          ControlPrimarySelection};

// Needs no check of the source, unlike OnSend, since the keeper makes just one.
void ControlSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
  SendClipData(fd, static_cast<Keeper*>(data)->offer, mimeType);
}
void ControlCancelled(void* data, zwlr_data_control_source_v1*) { static_cast<Keeper*>(data)->serving = false; }
const zwlr_data_control_source_v1_listener kControlSource{ControlSend, ControlCancelled};

}  // namespace

// Returns 1 for every failure before the selection is confirmed: no clip, no connection, no seat
// or data control, or the selection lost at once.
int KeepWaylandClipboard() {
  Keeper keeper;
  keeper.offer = ReadKeptClip();
  // Without a clip no connection is opened, so the one test below covers both failures.
  wl_display* display = keeper.offer ? wl_display_connect(nullptr) : nullptr;
  if (!display) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kKeeperRegistry, &keeper);
  // The globals are announced during this round trip; until it returns, seat and manager are null.
  wl_display_roundtrip(display);
  if (!keeper.seat || !keeper.manager) return 1;
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(keeper.manager, keeper.seat);
  zwlr_data_control_device_v1_add_listener(device, &kControlDevice, &keeper);
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(keeper.manager);
  zwlr_data_control_source_v1_add_listener(source, &kControlSource, &keeper);
  // Data control makes it a protocol error to offer a type after the source has been set as the
  // selection, so all go first.
  for (const std::string& type : keeper.offer->MimeTypes()) zwlr_data_control_source_v1_offer(source, type.c_str());
  zwlr_data_control_device_v1_set_selection(device, source);
  // Waits until the compositor has handled the selection. A protocol error or an immediate cancel
  // shows here, before success is reported.
  if (wl_display_roundtrip(display) < 0 || !keeper.serving) return 1;
  TellClipboardTaken();
  // Until another client takes the selection, or the compositor goes. The process ends with its
  // connection: the compositor frees what it held.
  while (keeper.serving && wl_display_dispatch(display) >= 0) {
  }
  // Losing the connection after the selection was confirmed counts as a normal end too.
  return 0;
}
