// The screen: the chosen output's size and its grab, through wlr-screencopy where the compositor offers
// it, else through KWin's screenshot interface or the desktop portal (kwin_grab, portal_grab).
#include "platform/wayland/wayland_grab.h"

#include <sys/mman.h>
#include <wayland-client.h>

#include <cstring>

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

std::vector<TOutput> WaylandPlatform::Outputs() {
  std::vector<wayland::Output*> shown;
  std::vector<TOutputPlace> places;
  TRect known{};
  for (const auto& o : outputs_)
    if (o->modeWidth > 0 && o->modeHeight > 0) {
      shown.push_back(o.get());
      places.push_back(wayland::PlaceOf(*o, wayland::DeviceSize(*o)));
      if (o->logicalKnown) known = Union(known, places.back().logical);
    }
  // Without xdg-output nothing says where an output lies (PlaceOf puts it at the origin): each such one
  // goes right of those placed so far, the first of all staying at the origin.
  for (size_t i = 0; i < shown.size(); ++i)
    if (!shown[i]->logicalKnown) {
      if (!known.IsEmpty()) places[i].logical = Offset(places[i].logical, known.Right, 0);
      known = Union(known, places[i].logical);
    }
  const std::vector<TRect> desk = wayland::DeviceDesk(places);
  listed_.clear();
  std::vector<TOutput> listed;
  for (size_t i = 0; i < shown.size(); ++i) {
    const wayland::Output& o = *shown[i];
    listed_.emplace_back(desk[i], shown[i]);
    listed.push_back({desk[i], wayland::ExactScale(o), o.transform, shown[i] == output_, o.connector});
  }
  return listed;
}

void WaylandPlatform::CoverOutputs(const std::vector<TOutput>& outputs) {
  TPlatform::CoverOutputs(outputs);
  const TRect area = CoveredArea();
  views_.clear();
  for (const TOutput& chosen : outputs)
    for (const auto& [place, output] : listed_)
      if (place == chosen.Rect) views_.push_back(std::make_unique<wayland::View>(*output, Offset(place, -area.Left, -area.Top)));
  if (views_.empty()) return;
  // The main output is the one the box and every start-up line speak of.
  output_ = Main().output;
  bool asked = false;
  for (const auto& v : views_) {
    if (strategy_.Grab == TWaylandGrab::Portal) {
      v->picture = v->output == captured_ ? std::move(portalPicture_) : PictureOfOutput(*v->output);
    } else if (v->output == captured_ && capture_) {
      v->capture = std::move(capture_);
    } else if (screencopy_) {
      v->capture = StartCapture(*v->output);
      asked = true;
    }
  }
  // A copy asked for of an output not covered is of no use; its request goes before its buffer.
  if (capture_) capture_->frame.reset();
  capture_.reset();
  portalPicture_ = {};
  portalDesktop_ = {};
  if (asked) wl_display_roundtrip(display_.get());
}

std::unique_ptr<Capture> WaylandPlatform::StartCapture(wayland::Output& output) {
  auto capture = std::make_unique<Capture>();
  capture->version = screencopyVersion_;
  capture->shm = shm_.get();
  capture->display = display_.get();
  // Without the cursor: it is no part of the desktop being clipped.
  capture->frame.reset(zwlr_screencopy_manager_v1_capture_output(screencopy_.get(), 0, output.output.get()));
  zwlr_screencopy_frame_v1_add_listener(capture->frame.get(), &kFrameListener, capture.get());
  return capture;
}

bool WaylandPlatform::GrabThroughPortal(std::string& error) {
  captured_ = output_;
  const TPoint device = wayland::DeviceSize(*output_);
  // KWin's own interface first: its picture is without the pointer, which KDE's portal draws in. Where
  // KWin is not there or refuses deskclip, the portal.
  if (!output_->connector.empty()) {
    std::string refusal;
    Bitmap picture = KWinScreenshot(output_->connector, refusal);
    if (picture.Width() == device.X && picture.Height() == device.Y) {
      portalPicture_ = std::move(picture);
      byKWin_ = true;
      return true;
    }
  }
  std::string failure;
  bool byPerson = false;
  portalDesktop_ = PortalScreenshot(failure, {}, &byPerson);
  if (portalDesktop_.Empty()) {
    error = PortalProblem(failure, byPerson);
    return false;
  }
  const TOutputPlace place = wayland::PlaceOf(*output_, device);
  const TPoint size{portalDesktop_.Width(), portalDesktop_.Height()};
  const std::optional<TRect> area = OutputInPicture(size, place, wayland::DesktopAround(outputs_, place));
  if (!area) {
    error = PortalProblem("its picture is " + SizeText(size) + ", which neither is the output's " +
                          SizeText(device) + " nor holds the desktop at the output's scale");
    return false;
  }
  portalPicture_ = CutPicture(portalDesktop_, *area);
  return true;
}

Bitmap WaylandPlatform::PictureOfOutput(wayland::Output& output) {
  const TPoint device = wayland::DeviceSize(output);
  if (byKWin_) {
    std::string refusal;
    Bitmap picture = output.connector.empty() ? Bitmap{} : KWinScreenshot(output.connector, refusal);
    return picture.Width() == device.X && picture.Height() == device.Y ? picture : Bitmap{};
  }
  if (portalDesktop_.Empty()) return {};
  // The portal shoots the whole desktop at one scale: an output of another scale has no part of it that
  // is its own pixels.
  const TOutputPlace place = wayland::PlaceOf(output, device);
  const std::optional<TRect> area = OutputInPicture({portalDesktop_.Width(), portalDesktop_.Height()}, place,
                                                    wayland::DesktopAround(outputs_, place));
  return area ? CutPicture(portalDesktop_, *area) : Bitmap{};
}

Bitmap WaylandPlatform::GrabScreen(int width, int height) {
  if (width <= 0 || height <= 0 || views_.empty()) return {};
  // The shaded picture's memory is made ready while the compositor copies the screen.
  wl_display_flush(display_.get());
  Os().PrepareScreenPicture(width, height);
  std::vector<Bitmap> parts;
  for (const auto& v : views_) {
    parts.push_back(strategy_.Grab == TWaylandGrab::Portal ? std::move(v->picture) : TakeCapture(*v));
    if (parts.back().Width() != v->rect.Width() || parts.back().Height() != v->rect.Height()) return {};
  }
  // One output: its picture is the grab, with no copy made.
  if (views_.size() == 1 && width == parts[0].Width() && height == parts[0].Height()) return std::move(parts[0]);
  // Between outputs of different scales lies desk no output shows: white, as beyond a window's edge.
  Bitmap grab(width, height, clWhite);
  for (size_t i = 0; i < parts.size(); ++i) {
    const TRect r = Intersect(views_[i]->rect, {0, 0, width, height});
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(grab.MutableRow(y) + r.Left, parts[i].Row(y - views_[i]->rect.Top) + (r.Left - views_[i]->rect.Left),
                  size_t(r.Width()) * 4);
  }
  return grab;
}

Bitmap WaylandPlatform::TakeCapture(wayland::View& view) {
  const std::unique_ptr<Capture> c = std::move(view.capture);
  if (!c) return {};
  while (!c->described && wl_display_dispatch(display_.get()) >= 0) {
  }
  while (c->copying && !c->ready && !c->failed && wl_display_dispatch(display_.get()) >= 0) {
  }
  c->buffer.reset();
  c->frame.reset();
  // The frame comes in the mode's own layout: on a turned output, turned against the picture it shows.
  const int transform = view.output->transform;
  const int width = int(view.rect.Width()), height = int(view.rect.Height());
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
