// TForm1's keys: Esc ends the program; the arrows refine the selection (Ctrl moves it whole) or, before
// there is one, move the pointer; Return clips as a click on the "Clip!" showing would; M shows or hides
// the magnifier. Every other key does nothing. Space is the input pump's (a left button at the pointer).
#include "selection/refine.h"
#include "window/form.h"
#include "window/loupe.h"
#include "window/virtual_keys.h"

using namespace deskclip;

void TForm1::FormKeyDown(uint16_t& key, TShiftState shift) {
  if (key == vk::Escape) return ShutdownApplication();
  if (clipping_) return;
  if (key == vk::Return) return ClipWithKey();
  if (key == vk::Letter('M')) return ToggleLoupe();
  const TPoint step = ArrowStep(key, shift);
  if (step == TPoint{}) return;
  if (HasSelectionToRefine()) return RefineSelection(step, (shift & ssCtrl) != 0);
  // Before a selection, and while a drag goes on, the arrows move the pointer, never off the window.
  const TPoint at = PointerPos();
  const TPoint to{StepInside(at.X, step.X, Width() - 1), StepInside(at.Y, step.Y, Height() - 1)};
  if (platform_.MovePointer(to.X, to.Y)) PointerMovedTo(to, shift);
}

// As after a drag and its release: the buttons go, the selection is painted the way a move paints it,
// the "Clip!" is placed again, and the how-to picture keeps out of its way.
void TForm1::RefineSelection(TPoint step, bool moveWhole) {
  const TPoint window{Width(), Height()};
  const TRefinedSelection next = moveWhole ? MovedSelection(SelectionRect, AnchorPoint, step, window)
                                           : StretchedSelection(SelectionRect, AnchorPoint, step, window);
  for (TImage* clip : {ImageClip, ImageClipSmall, ImageClipAfter, ImageClipAfterSmall}) clip->SetVisible(false);
  AnchorPoint = next.Anchor;
  PaintSelection(next.Selection);
  ShowClipButton();
  HowtoRule(PointerPos().X, PointerPos().Y);
  FollowWithLoupe(next.Corner);
}

// Only a "Clip!" that a click could reach: shown, not covered by its "Clipped!", and on the window.
void TForm1::ClipWithKey() {
  const TRect window{0, 0, Width(), Height()};
  auto reachable = [&](const TImage& clip, const TImage& after) {
    return clip.Visible() && !after.Visible() && !Intersect(clip.BoundsRect(), window).IsEmpty();
  };
  if (reachable(*ImageClip, *ImageClipAfter))
    ImageClipClick();
  else if (reachable(*ImageClipSmall, *ImageClipAfterSmall))
    ImageClipSmallClick();
}

void TForm1::ToggleLoupe() {
  if (!ImageLoupe) {
    ImageLoupe = &AddImage("ImageLoupe", {0, 0, kLoupeSize.X, kLoupeSize.Y}, TAlign::alNone, false, false);
    ImageLoupe->SetEnabled(false);
    ImageLoupe->SetPicture(Bitmap::Uninitialized(kLoupeSize.X, kLoupeSize.Y));
  }
  if (ImageLoupe->Visible()) return ImageLoupe->SetVisible(false);
  ImageLoupe->SetVisible(true);
  FollowWithLoupe(loupePoint_);
}

void TForm1::FollowWithLoupe(TPoint point) {
  loupePoint_ = point;
  if (!ImageLoupe || !ImageLoupe->Visible()) return;
  std::vector<TRect> keepClear;
  if (SelectionPainted) keepClear.push_back(FrameRect(SelectionRect, Width(), Height()));
  for (const TImage* other : {ImageHowto, ImageClip, ImageClipSmall, ImageClipAfter, ImageClipAfterSmall})
    if (other->Visible()) keepClear.push_back(other->BoundsRect());
  const TPoint at = PlaceLoupe(point, {Width(), Height()}, keepClear);
  // Painted in place: the bitmap is the control's own, so only the old and the new place are marked.
  Bitmap picture = ImageLoupe->Picture();
  ImageLoupe->SetPicture(Bitmap());
  PaintLoupe(picture, Image2->Picture(), point, LoupeCaption(point, SelectionRect));
  ImageLoupe->SetBounds(at.X, at.Y, kLoupeSize.X, kLoupeSize.Y);
  ImageLoupe->SetPicture(std::move(picture));
}

void TForm1::AfterPointerMove() { FollowWithLoupe(PointerPos()); }
