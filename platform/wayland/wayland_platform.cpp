// The Wayland backend's class and its loop: connecting, the event loop with the input pump, blocking
// work beside it, and the ends.
#include "platform/wayland/wayland_platform.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/posix/blocking_work.h"
#include "platform/posix/clipboard_keeper.h"
#include "window/application.h"

namespace {
// libwayland's own lines (a refused connection, a protocol error) would come beside the program's one
// line, which says what failed in the program's words.
void QuietLog(const char*, va_list) {}
}  // namespace

std::unique_ptr<WaylandPlatform> WaylandPlatform::Open(TOsServices& os, std::string& error, bool* noCompositor) {
  if (noCompositor) *noCompositor = false;
  wl_log_set_handler_client(QuietLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    if (noCompositor) *noCompositor = true;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    error = name && *name ? "cannot connect to the Wayland display \"" + std::string(name) + "\""
                          : "cannot connect to a Wayland display: WAYLAND_DISPLAY is not set";
    return nullptr;
  }
  std::unique_ptr<WaylandPlatform> platform(new WaylandPlatform(os, display));
  if (!platform->Connect(error)) return nullptr;
  return platform;
}

WaylandPlatform::WaylandPlatform(TOsServices& os, wl_display* display)
    : TPlatform(os), display_(display), repeatTimer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

// Every object goes before the connection: libwayland frees a proxy only when it is destroyed.
WaylandPlatform::~WaylandPlatform() = default;

bool WaylandPlatform::Connect(std::string& error) {
  const char* hide = std::getenv("DESKCLIP_WAYLAND_HIDE");
  ListenToRegistry();
  // The globals, then what the outputs and the seat say about themselves.
  if (wl_display_roundtrip(display_.get()) < 0 || wl_display_roundtrip(display_.get()) < 0) {
    error = "the Wayland compositor closed the connection";
    return false;
  }
  strategy_ = ChooseWaylandStrategy(VisibleGlobals(announced_, hide ? hide : ""));
  if (!strategy_.Problem.empty()) {
    error = strategy_.Problem;
    return false;
  }
  output_ = wayland::ChooseOutput(outputs_);
  if (!output_) {
    error = "the Wayland desktop reports no output with a size";
    return false;
  }
  xkb_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  // The grab is asked for now, before anything shows: the compositor makes it while the form is built;
  // the portal's is taken whole here, so that its failure shows no window.
  if (strategy_.Grab == TWaylandGrab::Portal) return GrabThroughPortal(error);
  capture_ = StartCapture(*output_);
  captured_ = output_;
  // The description comes back at once, and with it goes the copy request; the compositor copies
  // while the program builds its window.
  wl_display_roundtrip(display_.get());
  return true;
}

// The window goes with the connection: the disconnect takes every surface off the screen at once. The
// clip stays with its offer, for the keeper.
void WaylandPlatform::CloseWindow() {
  wl_display_flush(display_.get());
  wl_display_disconnect(display_.release());
}

void WaylandPlatform::ExitWith(int code) { std::_Exit(code); }

void WaylandPlatform::OfferClip(const std::shared_ptr<TClipOffer>& clip) {
  if (!dataDevices_ || !seat_) return;
  if (!clipboard_) clipboard_ = std::make_unique<WaylandClipboard>(dataDevices_.get(), seat_.get());
  clipboard_->Offer(clip, lastSerial_);
  wl_display_flush(display_.get());
}

void WaylandPlatform::KeepClipboard() {
  const std::shared_ptr<TClipOffer> clip = clipboard_ ? clipboard_->Offered() : nullptr;
  // Without data control nothing can hold the selection once its client has gone.
  if (!clip || !announced_.count("zwlr_data_control_manager_v1")) return;
  std::string error;
  if (!StartClipboardKeeper("wayland", *clip, error))
    std::fprintf(stderr, "deskclip: the clip is no longer on the clipboard: %s\n", error.c_str());
}

void WaylandPlatform::CreateWindowFor(TWindow& content, TFormInput& input) {
  form_ = &content;
  input_ = &input;
  // Without a buffer nothing shows; the compositor's configures come back while the grab is taken, and
  // each view's buffers (of its output's part of the grab) are made meanwhile too.
  for (const auto& v : views_) {
    MakeCover(v->cover, *v->output, "deskclip", 0, 0, input.App().Title);
    ShowAtDeviceSize(v->cover, *v->output);
  }
  wl_display_flush(display_.get());
  for (const auto& v : views_)
    v->buffers = std::make_unique<wayland::BufferPair>(shm_.get(), int(v->rect.Width()), int(v->rect.Height()),
                                                       TPoint{v->rect.Left, v->rect.Top});
  // The shaded copy of the grab comes next, with a little room for what is allocated before it.
  const TPoint size = CoveredSize();
  wayland::WarmHeap(size_t(size.X) * size_t(size.Y) * 4 + (size_t(1) << 20));
}

WaylandPlatform::TWake WaylandPlatform::WaitAndDispatch(int doneFd) {
  wl_display* display = display_.get();
  // A connection in error keeps its queue for good: without the check this would spin.
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) LostConnection();
  // Requests first: the compositor must see our last frame before we sleep.
  while (wl_display_flush(display) < 0 && errno == EAGAIN) {
    pollfd out{wl_display_get_fd(display), POLLOUT, 0};
    poll(&out, 1, -1);
  }
  // The repeat timer stands in for the compositor, which leaves repeating to clients.
  pollfd fds[3] = {{wl_display_get_fd(display), POLLIN, 0}, {repeatTimer_.Get(), POLLIN, 0}, {doneFd, POLLIN, 0}};
  int n;
  do n = poll(fds, doneFd >= 0 ? 3 : 2, -1);
  while (n < 0 && errno == EINTR);
  TWake wake = TWake::Wayland;
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display) < 0) LostConnection();
  } else {
    wl_display_cancel_read(display);
    if (n > 0 && doneFd >= 0 && fds[2].revents) wake = TWake::WorkDone;
  }
  // The events read so far first: a release among them ends its key's repeat (disarming the timer drops
  // the wakes it counted), so a loop slowed past the repeat delay never turns a tap into a burst.
  if (wl_display_dispatch_pending(display) < 0) LostConnection();
  if (n > 0 && fds[1].revents) QueueRepeats();
  return wake;
}

void WaylandPlatform::LostConnection() {
  const int error = wl_display_get_error(display_.get());
  // The compositor went away, and the window with it: like a close, once the window has shown a frame.
  const bool gone = error == EPIPE || error == ECONNRESET;
  if (gone && running_ && !views_.empty() && Main().buffers && Main().buffers->Shown())
    EndOnLostConnection(std::nullopt);
  std::string failure = "the connection to the Wayland compositor failed: ";
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    const uint32_t code = wl_display_get_protocol_error(display_.get(), &interface, nullptr);
    failure += std::string("it refused a request (") + (interface ? interface->name : "unknown") + " error " +
               std::to_string(code) + ")";
  } else {
    failure += error ? std::strerror(error) : "unknown error";
  }
  EndOnLostConnection(failure);
}

bool WaylandPlatform::WindowClosed() const {
  if (closed_) return true;
  for (const auto& v : views_)
    if (v->cover.closed) return true;
  return false;
}

wayland::View* WaylandPlatform::ViewOf(wl_surface* surface) {
  for (const auto& v : views_)
    if (surface && v->cover.surface.get() == surface) return v.get();
  return nullptr;
}

bool WaylandPlatform::NextEvent(Event& e) {
  if (events_.empty()) return false;
  e = events_.front();
  events_.pop_front();
  return true;
}

// The compositor places the window: each part covers its output whatever the position.
void WaylandPlatform::Run(TPoint) {
  for (const auto& v : views_)
    if (!v->buffers || !v->buffers->Valid()) throw std::runtime_error("cannot make the window's shared-memory buffers");
  running_ = true;
  Os().StartIsOver();
  while (DispatchQueued()) WaitAndDispatch(-1);
}

bool WaylandPlatform::DispatchQueued() {
  Event e;
  while (!WindowClosed() && NextEvent(e)) HandleInput(e);
  if (WindowClosed()) return false;
  input_->Flush();
  return true;
}

void WaylandPlatform::RunBlockingWork(const std::function<void()>& work) {
  wl_display_flush(display_.get());
  std::exception_ptr error;
  {
    TFormInput::TGate gate(*input_);
    error = RunBesideWork(work, [this](int doneFd) {
      const bool ended = WaitAndDispatch(doneFd) == TWake::WorkDone;
      // Ending here leaves the work where it stands: nothing it had not finished is published.
      if (!DispatchQueued()) Terminate();
      return ended;
    });
  }
  if (error) std::rethrow_exception(error);
}
