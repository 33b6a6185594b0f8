// The CLIPBOARD selection on X11: the clip served from a window of its own (never shown), so the capture
// window can go at once while the clip stays; at the end handed to a clipboard manager where one runs,
// else to the keeper process.
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <vector>

#include "save/clip_offer.h"

class XClipboard {
 public:
  explicit XClipboard(Display* display);
  ~XClipboard();
  XClipboard(const XClipboard&) = delete;
  XClipboard& operator=(const XClipboard&) = delete;

  // Takes the clipboard for the clip; `time` is that of the event that made it.
  void Offer(std::shared_ptr<TClipOffer> offer, Time time);
  // Serves the events that concern the clipboard; false for every other event.
  bool Handle(const XEvent& e);
  // Whether the clip is still ours to give.
  bool Owned() const { return offer_ != nullptr; }
  std::shared_ptr<TClipOffer> Offered() const;
  // At the end: a running clipboard manager stores the clip (waited for a short while); where none runs
  // or it does not answer, false.
  bool HandToManager();
  // Ends the piecewise transfers whose reader has not asked for the next piece for a while; the
  // milliseconds until the next one would be ended, -1 when none is under way. Called whenever the
  // caller wakes, and its wait bounded by what it returns.
  int EndStalledTransfers();

 private:
  using Clock = std::chrono::steady_clock;
  // A reply too large for one request, sent piece by piece as the requestor deletes each. It ends with
  // its last piece, the requestor's window, or the requestor's silence.
  struct Transfer {
    Window requestor;
    Atom property, type;
    std::shared_ptr<TClipOffer> offer;  // keeps the bytes alive
    const std::vector<uint8_t>* data;
    size_t sent;
    Clock::time_point lastAsked;
  };

  void OnRequest(const XSelectionRequestEvent& request);
  // Puts the reply to one conversion on the requestor's property; false when the target is not served.
  bool Convert(Window requestor, Atom property, Atom target);
  bool ConvertMultiple(Window requestor, Atom property);
  void OnPropertyDeleted(const XPropertyEvent& e);
  bool OnRequestorDestroyed(Window requestor);
  // Forgets a transfer, and stops watching its requestor's window once no other transfer goes there.
  void EndTransfer(std::vector<Transfer>::iterator transfer);

  Display* display_;
  Window window_;
  Atom clipboard_, targets_, timestamp_, incr_, multiple_, atomPair_, png_, jpeg_, manager_, saveTargets_;
  std::shared_ptr<TClipOffer> offer_;
  Time time_ = CurrentTime;
  size_t maxPiece_;
  std::vector<Transfer> transfers_;
};

// How long a reader may leave a piece unread before its transfer is ended: then it has gone or given up,
// and the bytes are not held for it any longer.
constexpr int kStalledTransferMs = 5000;

// The keeper process on X11: takes the clipboard for the clip handed over and serves it until another
// client takes the clipboard or the display goes. Its exit code.
int KeepX11Clipboard();
