// Selection tracking and painting on the view: press, drag and release on Image1.
#include "selection/frame.h"
#include "window/form.h"
#include "window/monitor_choice.h"

using namespace deskclip;

void TForm1::Image1MouseDown(TMouseButton button, TShiftState, int X, int Y) {
  if (button == TMouseButton::mbRight) return;
  for (TImage* clip : {ImageClip, ImageClipSmall, ImageClipAfter, ImageClipAfterSmall}) clip->SetVisible(false);
  DeleteSelection();
  AnchorPoint = {X, Y};
  Dragging = true;
  SelectionRect = {X, Y, X, Y};
  DrawRectWithHightLight();
  SelectionPainted = false;
}

// A move must cost in proportion to what it changes, not to the selection's size: restoring the old
// frame rectangle, filling the new one and copying the whole selection (DeleteSelection,
// DrawFocusRectBlue, HighLightSelection) touch every selected pixel on every move, tens of megabytes on
// a large screen. The view after those three steps depends only on the new selection, so repainting
// just the pixels whose look differs between the old and the new selection gives the same picture.
// A drag's move and a key's step both paint through here.
void TForm1::PaintSelection(const TRect& selection) {
  const TPaintedSelection before =
      SelectionPainted ? PaintedSelection(SelectionRect, Width(), Height()) : TPaintedSelection{};
  SelectionRect = selection;
  const TPaintedSelection after = PaintedSelection(SelectionRect, Width(), Height());
  ForEachChangedPiece(before, after, {0, 0, Width(), Height()}, [this](const TRect& piece, TViewLook look) {
    switch (look) {
      case TViewLook::Shaded: Image1->CopyRect(Image3->Picture(), piece); break;
      case TViewLook::Blue: Image1->FillRect(piece, kFrameColor); break;
      case TViewLook::Clean: Image1->CopyRect(Image2->Picture(), piece); break;
    }
  });
  SelectionPainted = true;
}

void TForm1::Image1MouseMove(TShiftState, int X, int Y) {
  if (Dragging) {
    // Across several monitors a selection stays on the one of its press, whose picture it is clipped
    // from; on one monitor it may reach past the window, as ever.
    const TPoint to = CoversSeveralMonitors() ? ConfinedTo({X, Y}, MonitorAt(AnchorPoint)) : TPoint{X, Y};
    PaintSelection(DragRect(AnchorPoint, to.X, to.Y));
  }
  HowtoRule(X, Y);
}

void TForm1::Image1MouseUp(TMouseButton, TShiftState, int, int) {
  ShowClipButton();
  Dragging = false;
}

void TForm1::DeleteSelection() {
  Image1->CopyRect(Image3->Picture(), FrameRect(SelectionRect, Width(), Height()));
}

// Always paints on the view, whichever control it is given.
void TForm1::DrawFocusRectBlue(TImage&, const TRect& r) {
  Image1->FillRect(FrameRect(r, Width(), Height()), kFrameColor);
}

void TForm1::HighLightSelection() { Image1->CopyRect(Image2->Picture(), SelectionRect); }

void TForm1::DrawRectWithHightLight() { HighLightSelection(); }
