// The capture window's control layer: picture controls stacked by creation order, their painting with
// key-colour transparency, and the routing of pointer events (capture, click, double-click).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "window/pointer_warps.h"

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and held buttons, as a bit set.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

enum class TAlign { alNone, alClient, alBottom };

using TMouseEvent = std::function<void(TMouseButton, TShiftState, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TShiftState, int X, int Y)>;
using TNotifyEvent = std::function<void()>;
using TKeyEvent = std::function<void(uint16_t& key, TShiftState)>;

class TWindow;

// A picture drawn unscaled at the control's top-left corner. Every change that alters what the window
// shows marks the changed area on the owning window.
class TImage {
 public:
  TImage(TWindow& owner, std::string name, TRect bounds, TAlign align, bool visible, bool transparent);

  const std::string& Name() const { return name_; }
  int Left() const { return bounds_.Left; }
  int Top() const { return bounds_.Top; }
  int Width() const { return int(bounds_.Width()); }
  int Height() const { return int(bounds_.Height()); }
  TRect BoundsRect() const { return bounds_; }
  void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
  void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Transparent() const { return transparent_; }
  // A disabled control takes no pointer events: they go to what lies beneath it.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  const Bitmap& Picture() const { return picture_; }
  void SetPicture(Bitmap picture);

  // The canvas: drawing into the picture, limited to it.
  void CopyRect(const Bitmap& src, const TRect& r);
  void FillRect(const TRect& r, TColor color);

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  // Draws the part of this control that lies in `area` (window pixels) into a frame whose pixel (x, y)
  // is dst[(y - area.Top) * stride + (x - area.Left)].
  void Draw(const TRect& area, uint32_t* dst, ptrdiff_t stride) const;

 private:
  friend class TWindow;
  // The window pixels that this control's picture can cover.
  TRect PaintedRect() const;
  void MarkPicture(const TRect& pictureRect);
  void MarkDrawn(const TRect& pictureRect, uint32_t keyBefore);
  // The key colour of a transparent picture: its bottom-left pixel, as it is now.
  uint32_t Key() const;

  TWindow& owner_;
  std::string name_;
  TRect bounds_;
  TAlign align_;
  bool visible_;
  bool transparent_;
  bool enabled_ = true;
  Bitmap picture_;
};

// Rows a backend composes at a time into a buffer of its own when it presents an area: bounded memory
// whatever the screen size.
constexpr int kPresentBandRows = 128;

// A borderless window whose client area is the whole window, holding picture controls.
class TWindow {
 public:
  explicit TWindow(TColor color) : color_(color) {}
  virtual ~TWindow() = default;
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height);
  TColor Color() const { return color_; }

  // Creation order is stacking order, lowest first.
  TImage& AddImage(std::string name, TRect bounds, TAlign align, bool visible, bool transparent);
  const std::vector<std::unique_ptr<TImage>>& Controls() const { return controls_; }

  // Neutral pointer and key events in window pixels, as a platform hands them over.
  void MouseDown(TMouseButton button, bool isDouble, TShiftState shift, int x, int y);
  void MouseMove(TShiftState shift, int x, int y);
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void KeyDown(uint16_t key, TShiftState shift);
  TKeyEvent OnKeyDown;
  // Where the last pointer event put the pointer, in window pixels.
  TPoint PointerPos() const { return pointer_; }
  // The program moved the pointer there (`shift` as held then): it is handled as a move there at once,
  // so keys that follow start from there and a drag reaches there, however late the system's word of the
  // move comes; that word changes nothing then, and word of an earlier such move coming after it is dropped.
  void PointerMovedTo(TPoint p, TShiftState shift);

  // Set once the program is ending; no further event is handled.
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }

  // The topmost visible control whose rectangle holds (x, y), or none.
  TImage* ControlAt(int x, int y) const;
  TImage* CaptureControl() const { return capture_; }

  // Areas changed since the last call, clipped to the window.
  void Invalidate(const TRect& r);
  std::vector<TRect> TakeDirty();
  bool HasDirty() const { return !dirty_.empty(); }

  // Paints `area`: window colour first, then the visible controls lowest first.
  void Compose(const TRect& area, uint32_t* dst, ptrdiff_t stride) const;
  Bitmap ComposeAll() const;

 protected:
  // After every pointer move the window handled, whichever control took it.
  virtual void AfterPointerMove() {}

 private:
  void Realign();
  void HandleMove(TShiftState shift, int x, int y);

  TColor color_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::unique_ptr<TImage>> controls_;
  std::vector<TRect> dirty_;
  TImage* capture_ = nullptr;       // holds the pointer from a left press until the left release
  TImage* clickCandidate_ = nullptr;  // where a single left press went; a click may follow on release
  bool terminated_ = false;
  TPoint pointer_;
  TPointerWarps warps_;

  friend class TImage;
};
