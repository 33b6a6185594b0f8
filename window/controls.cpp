// Painting, alignment, change marking and pointer routing of the capture window's controls.
#include "window/controls.h"

#include <algorithm>
#include <cstring>

namespace {
// Key comparisons leave out a pixel's top byte, so two pixels of the same colour match whatever
// that byte holds.
constexpr uint32_t kColourMask = 0x00FFFFFF;
}

TImage::TImage(TWindow& owner, std::string name, TRect bounds, TAlign align, bool visible, bool transparent)
    : owner_(owner), name_(std::move(name)), bounds_(bounds), align_(align), visible_(visible),
      transparent_(transparent) {}

// The picture is never stretched, so the smaller of control and picture counts on each axis: a 200
// x 80 picture in a control 100 wide and 90 high paints 100 x 80. A hidden control gives an empty
// rectangle, which Invalidate ignores.
TRect TImage::PaintedRect() const {
  if (!visible_) return {};
  TRect picture{bounds_.Left, bounds_.Top, bounds_.Left + picture_.Width(), bounds_.Top + picture_.Height()};
  return Intersect(bounds_, picture);
}

void TImage::SetBounds(int left, int top, int width, int height) {
  TRect next{left, top, left + width, top + height};
  if (next == bounds_) return;
  // The old place has to be marked before bounds_ changes, because PaintedRect reads it; the
  // second call marks the new place.
  owner_.Invalidate(PaintedRect());
  bounds_ = next;
  owner_.Invalidate(PaintedRect());
  // Realign may overrule the rectangle just set: a visible bottom strip keeps only its height, a
  // client-aligned control nothing. It writes bounds_ directly, so it does not come back here.
  if (align_ != TAlign::alNone) owner_.Realign();
}

void TImage::SetVisible(bool visible) {
  if (visible == visible_) return;
  owner_.Invalidate(PaintedRect());
  visible_ = visible;
  owner_.Invalidate(PaintedRect());
  if (align_ != TAlign::alNone) owner_.Realign();
}

void TImage::SetPicture(Bitmap picture) {
  owner_.Invalidate(PaintedRect());
  picture_ = std::move(picture);
  owner_.Invalidate(PaintedRect());
}

void TImage::MarkPicture(const TRect& pictureRect) {
  if (!visible_) return;
  TRect r = Intersect(pictureRect, picture_.Bounds());
  // From picture to window pixels: in a control whose left edge is at 104, picture columns 10 to
  // 20 become window columns 114 to 124.
  owner_.Invalidate(Intersect(PaintedRect(), {r.Left + bounds_.Left, r.Top + bounds_.Top,
                                              r.Right + bounds_.Left, r.Bottom + bounds_.Top}));
}

uint32_t TImage::Key() const {
  return picture_.Empty() ? 0 : picture_.Pixel(0, picture_.Height() - 1) & kColourMask;
}

// Drawing into a transparent picture can change its bottom-left pixel and with it the key colour,
// which changes how the whole picture shows.
void TImage::MarkDrawn(const TRect& pictureRect, uint32_t keyBefore) {
  MarkPicture(transparent_ && Key() != keyBefore ? picture_.Bounds() : pictureRect);
}

void TImage::CopyRect(const Bitmap& src, const TRect& r) {
  // The key has to be read before drawing, which may overwrite the very pixel it comes from.
  uint32_t key = Key();
  picture_.CopyRect(src, r);
  MarkDrawn(r, key);
}

void TImage::FillRect(const TRect& r, TColor color) {
  uint32_t key = Key();
  picture_.FillRect(r, color);
  MarkDrawn(r, key);
}

void TImage::Draw(const TRect& area, uint32_t* dst, ptrdiff_t stride) const {
  // Clipping to PaintedRect keeps the reads below inside the picture. A window pixel minus bounds_
  // is its place in the picture, and minus area its place in dst.
  TRect r = Intersect(area, PaintedRect());
  if (r.IsEmpty()) return;
  const int width = int(r.Width());
  if (!transparent_) {
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(dst + (y - area.Top) * stride + (r.Left - area.Left),
                  picture_.Row(y - bounds_.Top) + (r.Left - bounds_.Left), size_t(width) * 4);
    return;
  }
  const uint32_t key = Key();
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint32_t* src = picture_.Row(y - bounds_.Top) + (r.Left - bounds_.Left);
    uint32_t* out = dst + (y - area.Top) * stride + (r.Left - area.Left);
    for (int x = 0; x < width; ++x)
      if ((src[x] & kColourMask) != key) out[x] = src[x];
  }
}

void TWindow::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Realign and the clipping in Invalidate both read the window's size, so the new one is stored
  // first.
  Realign();
  Invalidate({0, 0, width_, height_});
}

TImage& TWindow::AddImage(std::string name, TRect bounds, TAlign align, bool visible, bool transparent) {
  // Controls are held by pointer, so the reference returned here, and capture_ too, stay valid
  // when the vector grows.
  controls_.push_back(std::make_unique<TImage>(*this, std::move(name), bounds, align, visible, transparent));
  Realign();
  return *controls_.back();
}

// Visible bottom-aligned controls take strips from the bottom; the client-aligned one takes the rest.
// A hidden aligned control takes no room.
void TWindow::Realign() {
  // In a window 424 high, a visible bottom strip of height 10 gets rows 414 to 424 and the client
  // control 0 to 414. Of several strips the first created lies lowest. The client pass comes
  // second because it needs what all strips have left over.
  int bottom = height_;
  for (auto& c : controls_)
    if (c->align_ == TAlign::alBottom && c->visible_) {
      int h = int(c->bounds_.Height());
      TRect next{0, bottom - h, width_, bottom};
      if (next != c->bounds_) {
        Invalidate(c->PaintedRect());
        c->bounds_ = next;
        Invalidate(c->PaintedRect());
      }
      bottom -= h;
    }
  for (auto& c : controls_)
    if (c->align_ == TAlign::alClient) {
      TRect next{0, 0, width_, Max(bottom, 0)};
      if (next != c->bounds_) {
        Invalidate(c->PaintedRect());
        c->bounds_ = next;
        Invalidate(c->PaintedRect());
      }
    }
}

TImage* TWindow::ControlAt(int x, int y) const {
  // Searched from the top of the stack down. The whole rectangle counts, so see-through pixels of
  // a transparent picture take the pointer as well.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->Visible() && (*it)->Enabled() && (*it)->BoundsRect().Contains(x, y)) return it->get();
  return nullptr;
}

void TWindow::MouseDown(TMouseButton button, bool isDouble, TShiftState shift, int x, int y) {
  if (terminated_) return;
  pointer_ = {x, y};
  // While a control holds the capture it gets the event wherever the pointer is, so the
  // control-relative coordinates passed on can be negative or beyond its size.
  TImage* target = capture_ ? capture_ : ControlAt(x, y);
  if (!target) return;
  if (isDouble) shift |= ssDouble;
  if (button == TMouseButton::mbLeft) {
    if (isDouble) {
      // The second press of a double-click: the double-click event first, then a press that captures
      // like any left press but whose release is no click.
      if (target->OnDblClick) target->OnDblClick();
      // The double-click handler may have ended the program, and then no press may follow.
      if (terminated_) return;
      clickCandidate_ = nullptr;
    } else {
      clickCandidate_ = target;
    }
    capture_ = target;
  }
  if (target->OnMouseDown) target->OnMouseDown(button, shift, x - target->Left(), y - target->Top());
}

void TWindow::MouseMove(TShiftState shift, int x, int y) {
  if (!warps_.Stale({x, y})) HandleMove(shift, x, y);
}

void TWindow::PointerMovedTo(TPoint p, TShiftState shift) {
  // Calls HandleMove directly, so the stale test in MouseMove cannot drop the program's own move.
  HandleMove(shift, p.X, p.Y);
  warps_.Moved(p);
}

void TWindow::HandleMove(TShiftState shift, int x, int y) {
  if (terminated_) return;
  pointer_ = {x, y};
  TImage* target = capture_ ? capture_ : ControlAt(x, y);
  if (target && target->OnMouseMove) target->OnMouseMove(shift, x - target->Left(), y - target->Top());
  if (!terminated_) AfterPointerMove();
}

void TWindow::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (terminated_) return;
  pointer_ = {x, y};
  TImage* target = capture_ ? capture_ : ControlAt(x, y);
  if (button == TMouseButton::mbLeft) {
    // With the capture, target is the pressed control even when the pointer has left it; the
    // rectangle test is what makes a release outside no click.
    bool click = target && clickCandidate_ == target && target->BoundsRect().Contains(x, y);
    // Cleared before the handler runs, so an error thrown out of OnClick does not leave the
    // pointer captured.
    capture_ = nullptr;
    clickCandidate_ = nullptr;
    if (click && target->OnClick) {
      target->OnClick();
      if (terminated_) return;
    }
  }
  // The target was chosen before the click, so it still gets its release if OnClick has hidden it.
  if (target && target->OnMouseUp) target->OnMouseUp(button, shift, x - target->Left(), y - target->Top());
}

void TWindow::KeyDown(uint16_t key, TShiftState shift) {
  if (terminated_) return;
  if (OnKeyDown) OnKeyDown(key, shift);
}

void TWindow::Invalidate(const TRect& r) {
  TRect c = Intersect(r, {0, 0, width_, height_});
  if (c.IsEmpty()) return;
  // No pending rectangle lies inside another: a new one already covered is dropped, and one that
  // covers older ones replaces them.
  for (const TRect& d : dirty_)
    if (ContainsRect(d, c)) return;
  std::erase_if(dirty_, [&](const TRect& d) { return ContainsRect(c, d); });
  dirty_.push_back(c);
  // Many scattered pieces cost more in round trips than they save in pixels.
  if (dirty_.size() > 32) {
    TRect all;
    for (const TRect& d : dirty_) all = Union(all, d);
    dirty_.assign(1, all);
  }
}

std::vector<TRect> TWindow::TakeDirty() {
  std::vector<TRect> out;
  // The swap leaves the pending list empty, so a change marked from here on waits for the next
  // call.
  out.swap(dirty_);
  return out;
}

void TWindow::Compose(const TRect& area, uint32_t* dst, ptrdiff_t stride) const {
  if (area.IsEmpty()) return;
  // The highest opaque picture that covers the whole area hides the window colour and everything below
  // it: drawing starts there (the view, for almost every area), so no pixel is written twice for nothing.
  size_t first = controls_.size();
  // Testing before the decrement lets the unsigned index stop after 0 without wrapping. If nothing
  // covers the area, first keeps the value size(), which asks for the background fill below.
  for (size_t i = controls_.size(); i-- > 0;) {
    const TImage& c = *controls_[i];
    if (c.Visible() && !c.Transparent() && ContainsRect(c.PaintedRect(), area)) {
      first = i;
      break;
    }
  }
  if (first == controls_.size()) {
    const uint32_t background = ColorToPixel(color_);
    for (int y = area.Top; y < area.Bottom; ++y)
      std::fill_n(dst + (y - area.Top) * stride, area.Width(), background);
    first = 0;
  }
  for (size_t i = first; i < controls_.size(); ++i) controls_[i]->Draw(area, dst, stride);
}

Bitmap TWindow::ComposeAll() const {
  Bitmap frame(width_, height_);
  if (!frame.Empty()) Compose(frame.Bounds(), frame.MutableData(), width_);
  return frame;
}
