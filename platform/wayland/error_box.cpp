// The modal error box: a small surface of its own in the middle of the capture window (a child surface
// of it; without those, a layer-shell overlay that takes the keyboard or a dialog toplevel), its pixels
// drawn by the box painter in the output's device pixels, and a nested loop
// that serves only the box until it is closed while the capture window keeps repainting.
#include "platform/wayland/error_box.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/posix/box_painter.h"
#include "platform/posix/keysyms.h"
#include "platform/wayland/wayland_platform.h"
#include "window/error_box_input.h"
#include "window/report_layout.h"

using namespace errorbox;

namespace {

void ReportToStderr(const std::string& caption, const std::string& text) {
  std::fputs(ReportLine(caption, text).c_str(), stderr);
}

// The box's pixels as a window of one picture, so it is presented like the capture window.
class BoxContent : public TWindow {
 public:
  BoxContent(int width, int height) : TWindow(clWhite) {
    SetSize(width, height);
    picture_ = &AddImage("Box", {0, 0, width, height}, TAlign::alNone, true, false);
  }
  void Show(Bitmap picture) {
    picture_->SetPicture(std::move(picture));
    Invalidate({0, 0, Width(), Height()});
  }

 private:
  TImage* picture_;
};

}  // namespace

void WaylandPlatform::ShowErrorBox(const std::string& caption, const std::string& text) {
  const int scale = Scale();
  // A box that cannot be drawn: before the window has shown, nor can the window (what fails is memory),
  // and the start ends with the report. Later the message goes to stderr and the program goes on.
  auto cannotShow = [&] {
    if (!running_) throw std::runtime_error(text);
    ReportToStderr(caption, text);
  };
  std::unique_ptr<TBoxPainter> painter = TBoxPainter::Open(scale);
  if (!painter) {
    cannotShow();
    return;
  }
  // The grab's size is the output's in device pixels.
  const TPoint screen = ScreenSize();
  const TBoxLayout layout = painter->Layout(caption, text, screen.X, screen.Y);
  if (layout.Cut) ReportToStderr(caption, text);

  wayland::BufferPair buffers(shm_, layout.Width, layout.Height);
  if (!buffers.Valid()) {
    // No memory for its pixels (the cut report is on stderr already).
    if (!layout.Cut || !running_) cannotShow();
    return;
  }
  wayland::Cover box;
  MakeBox(box, layout.Width / scale, layout.Height / scale, caption);
  wl_surface_set_buffer_scale(box.surface, scale);
  BoxContent content(layout.Width, layout.Height);
  TErrorBoxInput input(OkButton(layout.Width, layout.Height, scale));
  auto answer = [&](TErrorBoxInput::TAnswer a) {
    if (a == TErrorBoxInput::TAnswer::Repaint) content.Show(painter->Paint(layout, input.ButtonDown()));
    return a == TErrorBoxInput::TAnswer::Close;
  };
  content.Show(painter->Paint(layout, false));
  std::vector<TRect> boxDirty;
  for (bool open = true; open && !box.closed;) {
    WaitAndDispatch(-1);
    if (window_.closed) Terminate();
    Event e;
    while (open && NextEvent(e)) {
      // Pointer events come in logical pixels.
      const int x = int(std::floor(e.x * scale)), y = int(std::floor(e.y * scale));
      if (e.kind == Event::Key) {
        open = !answer(input.Key(VirtualKeyFromKeysym(KeysymOfKey(e.code))));
      } else if (e.kind == Event::Button && e.code == BTN_LEFT && (e.surface == box.surface || !e.pressed)) {
        open = !answer(e.pressed ? input.Press(TMouseButton::mbLeft, x, y)
                                 : input.Release(TMouseButton::mbLeft, e.surface == box.surface ? x : -1, y));
      }
      // Everything else, the capture window's input included, goes nowhere while the box shows.
    }
    // The capture window takes no input now, but it still repaints.
    Present();
    if (box.configured && open) {
      if (box.needsFrame) {
        box.needsFrame = false;
        content.Invalidate({0, 0, layout.Width, layout.Height});
      }
      for (const TRect& r : content.TakeDirty()) boxDirty.push_back(r);
      if (!boxDirty.empty() && buffers.Present(box.surface, content, boxDirty)) boxDirty.clear();
    }
  }
  DestroyCover(box);
  wl_display_flush(display_);
}
