// The plain rules of refining a selection from the keyboard: which step an arrow key asks for, the corner
// a drag moved, and where a step of that corner or of the whole selection leads inside the window.
#pragma once
#include <cstdint>

#include "gfx/types.h"
#include "selection/frame.h"
#include "window/constants.h"
#include "window/controls.h"
#include "window/virtual_keys.h"

// The step an arrow key asks for: one pixel, ten with Shift; (0, 0) for every other key.
inline TPoint ArrowStep(uint16_t key, TShiftState shift) {
  const int n = (shift & ssShift) ? deskclip::kKeyBigStep : deskclip::kKeyStep;
  switch (key) {
    case vk::Left: return {-n, 0};
    case vk::Right: return {n, 0};
    case vk::Up: return {0, -n};
    case vk::Down: return {0, n};
    default: return {};
  }
}

// The corner of a selection opposite the anchor of the drag that made it: the one the pointer moved.
inline TPoint FreeCorner(const TRect& selection, TPoint anchor) {
  return {selection.Left == anchor.X ? selection.Right : selection.Left,
          selection.Top == anchor.Y ? selection.Bottom : selection.Top};
}

// `v` moved by `d` but never further out of 0..size than it already was: a key brings nothing outside
// the window, and a selection a drag left partly outside can still be brought back.
inline int32_t StepInside(int32_t v, int32_t d, int32_t size) {
  const int64_t to = int64_t(v) + d;
  return int32_t(std::clamp<int64_t>(to, Min(v, 0), Max(v, size)));
}

// A selection after a key: its anchor, its rectangle and the point the key moved (the free corner).
struct TRefinedSelection {
  TPoint Anchor;
  TRect Selection;
  TPoint Corner;
  friend bool operator==(const TRefinedSelection&, const TRefinedSelection&) = default;
};

// The free corner moved by `step`, the anchor kept: the selection as if the drag had gone on to there.
inline TRefinedSelection StretchedSelection(const TRect& selection, TPoint anchor, TPoint step, TPoint window) {
  const TPoint from = FreeCorner(selection, anchor);
  const TPoint corner{StepInside(from.X, step.X, window.X), StepInside(from.Y, step.Y, window.Y)};
  return {anchor, DragRect(anchor, corner.X, corner.Y), corner};
}

// The whole selection moved by `step`, its size kept; the step is cut short at the window's edges.
inline TRefinedSelection MovedSelection(const TRect& selection, TPoint anchor, TPoint step, TPoint window) {
  const int32_t dx = StepInside(selection.Left, step.X, window.X - int32_t(selection.Width())) - selection.Left;
  const int32_t dy = StepInside(selection.Top, step.Y, window.Y - int32_t(selection.Height())) - selection.Top;
  const TRect moved{selection.Left + dx, selection.Top + dy, selection.Right + dx, selection.Bottom + dy};
  const TPoint newAnchor{anchor.X + dx, anchor.Y + dy};
  return {newAnchor, moved, FreeCorner(moved, newAnchor)};
}
