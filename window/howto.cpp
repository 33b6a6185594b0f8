// The how-to overlay: the rule at the end of every move on the view, and the picture's own move handler.
#include "window/form.h"
#include "window/howto_rule.h"

// Both rule steps land before anything is presented, so a picture shown and hidden again in one move
// never flashes. The zone is the picture's own bounds, at whatever scale it is drawn.
void TForm1::HowtoRule(int X, int Y) {
  // The rule sees the picture's own monitor from its top-left corner.
  const TPoint o = MainMonitorOrigin();
  const TRect zone = ImageHowto->Picture().Bounds();
  ImageHowto->SetVisible(
      HowtoVisibleAfter({X - o.X, Y - o.Y}, Offset(SelectionRect, -o.X, -o.Y), ImageHowto->Visible(), zone));
}

void TForm1::ImageHowToMouseMove(TShiftState, int, int) { ImageHowto->SetVisible(false); }
