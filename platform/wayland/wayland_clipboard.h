// The clipboard on Wayland: the clip as the seat's selection through the data device while deskclip runs,
// set with the serial of the click; after the end, where the compositor offers wlr data control, held by
// the keeper process.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/wayland/wayland_owner.h"
#include "save/clip_offer.h"

struct wl_data_device_manager;
struct wl_data_device;
struct wl_data_source;
struct wl_seat;

class WaylandClipboard {
 public:
  WaylandClipboard(wl_data_device_manager* manager, wl_seat* seat);
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // The clip becomes the selection, in the formats it has now; `serial` is that of the input event that
  // made it.
  void Offer(std::shared_ptr<TClipOffer> offer, uint32_t serial);
  // The clip while it is the selection; null once another client has taken it.
  std::shared_ptr<TClipOffer> Offered() const { return offer_; }

  // What the data source's listener calls.
  void OnSend(wl_data_source* source, const char* mimeType, int fd);
  void OnCancelled(wl_data_source* source);

 private:
  wl_data_device_manager* manager_;
  wl_data_device* device_;
  wl_data_source* source_ = nullptr;
  std::shared_ptr<TClipOffer> offer_;
};

// The keeper process on Wayland: takes the selection for the clip handed over through wlr data control and
// serves it until another client takes it or the compositor goes. Its exit code; 1 where the compositor
// has no data control.
int KeepWaylandClipboard();
