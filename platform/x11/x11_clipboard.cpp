// The X11 clipboard: the ICCCM selection protocol with TARGETS and INCR, the clipboard manager's
// SAVE_TARGETS, and the keeper's loop.
#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/posix/clipboard_keeper.h"

namespace {
// How long a clipboard manager may take to store the clip at the end.
constexpr int kManagerTimeoutMs = 3000;
// Replies above this go piece by piece (INCR), well below any server's request limit.
constexpr size_t kLargestPiece = 256 * 1024;
}  // namespace

XClipboard::XClipboard(Display* d) : display_(d) {
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &a);
  const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR", "MULTIPLE", "ATOM_PAIR",
                         TClipOffer::kPng, TClipOffer::kJpeg, "CLIPBOARD_MANAGER", "SAVE_TARGETS"};
  Atom atoms[std::size(names)];
  XInternAtoms(d, const_cast<char**>(names), int(std::size(names)), False, atoms);
  clipboard_ = atoms[0], targets_ = atoms[1], timestamp_ = atoms[2], incr_ = atoms[3], multiple_ = atoms[4];
  atomPair_ = atoms[5], png_ = atoms[6], jpeg_ = atoms[7], manager_ = atoms[8], saveTargets_ = atoms[9];
  const long maxRequest = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
  maxPiece_ = std::min(kLargestPiece, size_t(maxRequest) * 4 - 1024);
}

XClipboard::~XClipboard() { XDestroyWindow(display_, window_); }

std::shared_ptr<TClipOffer> XClipboard::Offered() const { return offer_; }

void XClipboard::Offer(std::shared_ptr<TClipOffer> offer, Time time) {
  time_ = time;
  XSetSelectionOwner(display_, clipboard_, window_, time);
  offer_ = XGetSelectionOwner(display_, clipboard_) == window_ ? std::move(offer) : nullptr;
}

bool XClipboard::Handle(const XEvent& e) {
  switch (e.type) {
    case SelectionRequest:
      if (e.xselectionrequest.owner != window_) return false;
      OnRequest(e.xselectionrequest);
      return true;
    case SelectionClear:
      if (e.xselectionclear.window != window_) return false;
      // Another client has the clipboard now; what is being sent still goes out.
      if (e.xselectionclear.selection == clipboard_) offer_ = nullptr;
      return true;
    case PropertyNotify:
      if (e.xproperty.state != PropertyDelete) return false;
      OnPropertyDeleted(e.xproperty);
      return std::any_of(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return t.requestor == e.xproperty.window; });
    case DestroyNotify:
      // The window's own report (its parent's, where that is the root the platform watches, is left to it).
      return e.xdestroywindow.event == e.xdestroywindow.window && OnRequestorDestroyed(e.xdestroywindow.window);
    default: return false;
  }
}

void XClipboard::OnRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Old clients name no property: the target's name is the property then.
  const Atom property = request.property != None ? request.property : request.target;
  const bool ours = offer_ && request.selection == clipboard_ &&
                    (request.time == CurrentTime || time_ == CurrentTime || request.time >= time_);
  reply.property = ours && Convert(request.requestor, property, request.target) ? property : None;
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

bool XClipboard::Convert(Window requestor, Atom property, Atom target) {
  if (target == multiple_) return ConvertMultiple(requestor, property);
  if (target == targets_) {
    std::vector<Atom> list{targets_, timestamp_};
    for (const std::string& type : offer_->MimeTypes()) list.push_back(type == TClipOffer::kPng ? png_ : jpeg_);
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
    return true;
  }
  if (target == timestamp_) {
    const long time = long(time_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }
  const std::vector<uint8_t>* data =
      target == png_ ? offer_->Data(TClipOffer::kPng) : target == jpeg_ ? offer_->Data(TClipOffer::kJpeg) : nullptr;
  if (!data) return false;
  if (data->size() <= maxPiece_) {
    XChangeProperty(display_, requestor, property, target, 8, PropModeReplace, data->data(), int(data->size()));
    return true;
  }
  // Piece by piece: the size first; each deletion of the property by the requestor asks for the next.
  // A new request starts from its own first byte, whatever an earlier one on that property left unsent
  // (the server gives a new client the window id of one that has gone). The window's end ends the
  // transfer.
  const auto earlier = std::find_if(transfers_.begin(), transfers_.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
  if (earlier != transfers_.end()) transfers_.erase(earlier);
  XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
  const long size = long(data->size());
  XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers_.push_back({requestor, property, target, offer_, data, 0, Clock::now()});
  return true;
}

// Several conversions in one (clipboard managers store everything so): the requestor's property lists
// (target, property) pairs; each target goes to its property, and the pair of one that is not served gets
// None for its property.
bool XClipboard::ConvertMultiple(Window requestor, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, requestor, property, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) != Success)
    return false;
  std::vector<Atom> pairs;
  if (data && format == 32) pairs.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
  if (data) XFree(data);
  if (pairs.empty() || pairs.size() % 2 != 0) return false;
  for (size_t i = 0; i < pairs.size(); i += 2)
    if (pairs[i] == multiple_ || pairs[i + 1] == None || !Convert(requestor, pairs[i + 1], pairs[i])) pairs[i + 1] = None;
  XChangeProperty(display_, requestor, property, atomPair_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
  return true;
}

void XClipboard::OnPropertyDeleted(const XPropertyEvent& e) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor != e.window || it->property != e.atom) continue;
    const size_t piece = std::min(maxPiece_, it->data->size() - it->sent);
    // The last piece is an empty one.
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    it->data->data() + it->sent, int(piece));
    it->sent += piece;
    it->lastAsked = Clock::now();
    if (piece == 0) EndTransfer(it);
    XFlush(display_);
    return;
  }
}

bool XClipboard::OnRequestorDestroyed(Window requestor) {
  bool any = false;
  for (auto it = transfers_.begin(); it != transfers_.end();)
    if (it->requestor == requestor) {
      it = transfers_.erase(it);
      any = true;
    } else {
      ++it;
    }
  return any;
}

void XClipboard::EndTransfer(std::vector<Transfer>::iterator transfer) {
  const Window requestor = transfer->requestor;
  transfers_.erase(transfer);
  if (std::none_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; }))
    XSelectInput(display_, requestor, NoEventMask);
}

int XClipboard::EndStalledTransfers() {
  const auto now = Clock::now();
  const auto patience = std::chrono::milliseconds(kStalledTransferMs);
  for (auto it = transfers_.begin(); it != transfers_.end();)
    if (now - it->lastAsked >= patience) {
      EndTransfer(it);
      it = transfers_.begin();
    } else {
      ++it;
    }
  if (transfers_.empty()) return -1;
  Clock::time_point first = transfers_.front().lastAsked;
  for (const Transfer& t : transfers_) first = std::min(first, t.lastAsked);
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(first + patience - now).count()) + 1;
}

bool XClipboard::HandToManager() {
  if (!offer_ || XGetSelectionOwner(display_, manager_) == None) return false;
  const Atom property = XInternAtom(display_, "DESKCLIP_SAVE_TARGETS", False);
  XConvertSelection(display_, manager_, saveTargets_, property, window_, time_);
  XFlush(display_);
  // Serve the manager's requests until it says it has stored the clip (or gave up), or time runs out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kManagerTimeoutMs);
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == SelectionNotify && e.xselection.selection == manager_) return e.xselection.property != None;
      Handle(e);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, int(left.count()));
  }
}

namespace {
// The keeper's connection errors end it quietly: whatever it served is lost with the display.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

int KeepX11Clipboard() {
  std::shared_ptr<TClipOffer> offer = ReadKeptClip();
  Display* display = offer ? XOpenDisplay(nullptr) : nullptr;
  if (!display) return 1;
  XSetErrorHandler(IgnoreXError);
  XClipboard clipboard(display);
  clipboard.Offer(offer, CurrentTime);
  if (!clipboard.Owned()) return 1;
  TellClipboardTaken();
  // Until another client takes the clipboard.
  while (clipboard.Owned()) {
    while (clipboard.Owned() && XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      clipboard.Handle(e);
    }
    if (!clipboard.Owned()) break;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    if (poll(&p, 1, clipboard.EndStalledTransfers()) < 0 && errno != EINTR) break;
  }
  XCloseDisplay(display);
  return 0;
}
