// The modal error box: a small surface of its own in the middle of the capture window (a child surface
// of it; without those, a layer-shell overlay that takes the keyboard or a dialog toplevel), its pixels
// drawn by the box painter in the output's device pixels (at its exact scale, 1.5 where the compositor
// announces 2, through a viewport), and a nested loop that serves only the box until it is closed while
// the capture window keeps repainting.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/posix/box_painter.h"
#include "platform/posix/keysyms.h"
#include "platform/wayland/wayland_platform.h"
#include "viewporter-client-protocol.h"
#include "window/error_box_input.h"
#include "window/report_layout.h"

using namespace errorbox;

// One box on the screen: its painter, its pixels, its buffers, its surface and its key and button rules.
// Everything it holds goes with it, a throw while it paints included.
class WaylandPlatform::Box {
 public:
  Box(TBoxPainter& painter, const TBoxLayout& layout, wl_shm* shm, double scale)
      : painter_(painter),
        layout_(layout),
        scale_(scale),
        buffers_(shm, layout.Width, layout.Height),
        content_(layout.Width, layout.Height),
        input_(OkButton(layout.Width, layout.Height, scale)) {}

  bool Valid() const { return buffers_.Valid(); }
  wayland::Cover& Cover() { return cover_; }

  // Whether an event closes the box; pointer events count only on the box or, for a release, anywhere.
  bool Closes(const Event& e, uint16_t key) {
    // Pointer events come in logical pixels.
    const int x = wayland::DevicePixel(e.x, scale_), y = wayland::DevicePixel(e.y, scale_);
    const bool onBox = e.surface == cover_.surface.get();
    if (e.kind == Event::Key) return Answer(input_.Key(key));
    if (e.kind != Event::Button || e.code != BTN_LEFT || !(onBox || !e.pressed)) return false;
    return Answer(e.pressed ? input_.Press(TMouseButton::mbLeft, x, y)
                            : input_.Release(TMouseButton::mbLeft, onBox ? x : -1, y));
  }

  void Paint() { content_.Show(painter_.Paint(layout_, input_.ButtonDown())); }

  // The box's frame, once configured and when a buffer is free.
  void Present() {
    if (!cover_.configured) return;
    if (cover_.needsFrame) {
      cover_.needsFrame = false;
      content_.Invalidate({0, 0, layout_.Width, layout_.Height});
    }
    for (const TRect& r : content_.TakeDirty()) dirty_.push_back(r);
    if (!dirty_.empty() && buffers_.Present(cover_.surface.get(), content_, dirty_)) dirty_.clear();
  }

 private:
  bool Answer(TErrorBoxInput::TAnswer a) {
    if (a == TErrorBoxInput::TAnswer::Repaint) Paint();
    return a == TErrorBoxInput::TAnswer::Close;
  }

  TBoxPainter& painter_;
  const TBoxLayout& layout_;
  const double scale_;
  wayland::BufferPair buffers_;
  TBoxContent content_;
  TErrorBoxInput input_;
  wayland::Cover cover_;  // goes before the buffers it shows
  std::vector<TRect> dirty_;
};

void WaylandPlatform::ShowErrorBox(const std::string& caption, const std::string& text) {
  // A viewport shows a buffer of any size at the box's logical size: the box is drawn at the output's
  // exact scale. Without one, the buffer's scale is a whole number: the integer the output announces.
  const double scale = !output_ ? 1 : viewporter_ ? wayland::ExactScale(*output_) : output_->scale;
  // A box that cannot be drawn: before the window has shown, nor can the window (what fails is memory),
  // and the start ends with the report. Later the message goes to stderr and the program goes on.
  auto cannotShow = [&] {
    if (!running_) throw std::runtime_error(text);
    ReportToStderr(caption, text);
  };
  std::unique_ptr<TBoxPainter> painter = TBoxPainter::Open(scale);
  if (!painter) return cannotShow();
  // The main output's size in device pixels.
  const TPoint screen = wayland::DeviceSize(*output_);
  const TBoxLayout layout = painter->Layout(caption, text, screen.X, screen.Y);
  if (layout.Cut) ReportToStderr(caption, text);
  {
    Box box(*painter, layout, shm_.get(), scale);
    if (!box.Valid()) {
      // No memory for its pixels (the cut report is on stderr already).
      if (!layout.Cut || !running_) cannotShow();
      return;
    }
    const int width = int(std::lround(layout.Width / scale)), height = int(std::lround(layout.Height / scale));
    MakeBox(box.Cover(), width, height, caption);
    wl_surface* surface = box.Cover().surface.get();
    if (viewporter_) {
      box.Cover().viewport.reset(wp_viewporter_get_viewport(viewporter_.get(), surface));
      wp_viewport_set_destination(box.Cover().viewport.get(), width, height);
    } else {
      wl_surface_set_buffer_scale(surface, int(scale));
    }
    box.Paint();
    ServeBox(box);
  }
  wl_display_flush(display_.get());
}

void WaylandPlatform::ServeBox(Box& box) {
  for (bool open = true; open && !box.Cover().closed;) {
    WaitAndDispatch(-1);
    if (WindowClosed()) Terminate();
    Event e;
    while (open && NextEvent(e))
      // Everything else, the capture window's input included, goes nowhere while the box shows.
      open = !box.Closes(e, e.kind == Event::Key ? VirtualKeyFromKeysym(KeysymOfKey(e.code)) : 0);
    // The capture window takes no input now, but it still repaints.
    Present();
    if (open) box.Present();
  }
}
