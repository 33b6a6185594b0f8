// The screen: the chosen output's size and its grab, through wlr-screencopy where the compositor offers
// it, else through KWin's screenshot interface or the desktop portal (kwin_grab, portal_grab).
#include "platform/wayland/wayland_grab.h"

#include <sys/mman.h>
#include <wayland-client.h>

#include "platform/wayland/grab_pixels.h"
#include "platform/wayland/kwin_grab.h"
#include "platform/wayland/portal_grab.h"
#include "platform/wayland/portal_picture.h"
#include "platform/wayland/wayland_platform.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

using wayland::Capture;

namespace {

void CopyWhenDescribed(Capture* c);
Capture* CaptureOf(void* data) { return static_cast<Capture*>(data); }
void FrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride) {
  Capture* c = CaptureOf(data);
  // XRGB first: the core's own word layout needs no conversion.
  if (ReadableGrabFormat(format) && (!c->haveBuffer || format == shmformat::kXrgb8888)) {
    c->format = format;
    c->width = int(width);
    c->height = int(height);
    c->stride = int(stride);
    c->haveBuffer = true;
  }
  if (c->version < 3) CopyWhenDescribed(c);
}
void FrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  CaptureOf(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void FrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { CaptureOf(data)->ready = true; }
void FrameFailed(void* data, zwlr_screencopy_frame_v1*) {
  CaptureOf(data)->failed = true;
  CaptureOf(data)->described = true;
}
void FrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void FrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void FrameBufferDone(void* data, zwlr_screencopy_frame_v1*) { CopyWhenDescribed(CaptureOf(data)); }
const zwlr_screencopy_frame_v1_listener kFrameListener{FrameBuffer, FrameFlags,  FrameReady,     FrameFailed,
                                                       FrameDamage, FrameDmabuf, FrameBufferDone};

// Sends the copy request into a fresh shared-memory buffer of the described layout.
void CopyWhenDescribed(Capture* c) {
  c->described = true;
  if (c->copying || c->failed || !c->haveBuffer || c->stride < c->width * 4) return;
  const size_t size = size_t(c->stride) * size_t(c->height);
  // The pages are put in place after the request has gone: that takes about as long as the compositor
  // takes to start its copy, and the copy is what the first frame waits for.
  wayland::SharedMemory memory = wayland::MakeSharedMemory(size, false);
  if (!memory.pixels) return;
  c->pixels = std::move(memory.pixels);
  const wayland::Owned<wl_shm_pool> pool(wl_shm_create_pool(c->shm, memory.file.Get(), int32_t(size)));
  c->buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, c->width, c->height, c->stride, c->format));
  zwlr_screencopy_frame_v1_copy(c->frame.get(), c->buffer.get());
  c->copying = true;
  wl_display_flush(c->display);
  wayland::PopulatePages(c->pixels.Get(), size);
}

std::string SizeText(TPoint size) { return std::to_string(size.X) + "x" + std::to_string(size.Y); }

}  // namespace

TPoint WaylandPlatform::ScreenSize() { return wayland::DeviceSize(*output_); }

std::vector<TOutput> WaylandPlatform::Outputs() {
  const TPoint size = ScreenSize();
  return {{{0, 0, size.X, size.Y}, wayland::ExactScale(*output_), output_->transform, true, output_->connector}};
}

void WaylandPlatform::StartCapture() {
  capture_ = std::make_unique<Capture>();
  capture_->version = screencopyVersion_;
  capture_->shm = shm_.get();
  capture_->display = display_.get();
  // Without the cursor: it is no part of the desktop being clipped.
  capture_->frame.reset(zwlr_screencopy_manager_v1_capture_output(screencopy_.get(), 0, output_->output.get()));
  zwlr_screencopy_frame_v1_add_listener(capture_->frame.get(), &kFrameListener, capture_.get());
  // The description comes back at once, and with it goes the copy request; the compositor copies
  // while the program builds its window.
  wl_display_roundtrip(display_.get());
}

bool WaylandPlatform::GrabThroughPortal(std::string& error) {
  const TPoint device = ScreenSize();
  // KWin's own interface first: its picture is without the pointer, which KDE's portal draws in. Where
  // KWin is not there or refuses deskclip, the portal.
  if (!output_->connector.empty()) {
    std::string refusal;
    Bitmap picture = KWinScreenshot(output_->connector, refusal);
    if (picture.Width() == device.X && picture.Height() == device.Y) {
      portalPicture_ = std::move(picture);
      return true;
    }
  }
  std::string failure;
  bool byPerson = false;
  const Bitmap picture = PortalScreenshot(failure, {}, &byPerson);
  if (picture.Empty()) {
    error = PortalProblem(failure, byPerson);
    return false;
  }
  const TOutputPlace place = wayland::PlaceOf(*output_, device);
  const TPoint size{picture.Width(), picture.Height()};
  const std::optional<TRect> area = OutputInPicture(size, place, wayland::DesktopAround(outputs_, place));
  if (!area) {
    error = PortalProblem("its picture is " + SizeText(size) + ", which neither is the output's " +
                          SizeText(device) + " nor holds the desktop at the output's scale");
    return false;
  }
  portalPicture_ = CutPicture(picture, *area);
  return true;
}

Bitmap WaylandPlatform::GrabScreen(int width, int height) {
  if (strategy_.Grab == TWaylandGrab::Portal) return TakePortalPicture(width, height);
  if (width <= 0 || height <= 0 || !screencopy_) return {};
  if (!capture_) StartCapture();
  const std::unique_ptr<Capture> c = std::move(capture_);
  // The shaded picture's memory is made ready while the compositor copies the screen.
  wl_display_flush(display_.get());
  Os().PrepareScreenPicture(width, height);
  while (!c->described && wl_display_dispatch(display_.get()) >= 0) {
  }
  while (c->copying && !c->ready && !c->failed && wl_display_dispatch(display_.get()) >= 0) {
  }
  c->buffer.reset();
  c->frame.reset();
  // The frame comes in the mode's own layout: on a turned output, turned against the picture it shows.
  const int transform = output_->transform;
  const TPoint frame = transform % 2 == 1 ? TPoint{height, width} : TPoint{width, height};
  if (!c->pixels || !c->ready || c->width != frame.X || c->height != frame.Y ||
      !NormalizeGrab(static_cast<uint8_t*>(c->pixels.Get()), c->format, c->width, c->height, c->stride, c->yInverted))
    return {};
  // The layers keep the shared pixels themselves: no copy of the screen is made, but for a turn.
  const size_t size = c->pixels.Size();
  auto* pixels = static_cast<uint32_t*>(c->pixels.Release());
  return TurnedToOutput(Bitmap::Adopt(frame.X, frame.Y, pixels, [size](uint32_t* p) { munmap(p, size); }),
                        transform);
}

Bitmap WaylandPlatform::TakePortalPicture(int width, int height) {
  Bitmap picture = std::move(portalPicture_);
  portalPicture_ = {};
  if (picture.Width() != width || picture.Height() != height) return {};
  return picture;
}
