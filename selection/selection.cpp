// Selection tracking and painting on the view (to be filled in).
#include "window/form.h"

void TForm1::Image1MouseDown(TMouseButton, TShiftState, int, int) {}
void TForm1::Image1MouseMove(TShiftState, int, int) {}
void TForm1::Image1MouseUp(TMouseButton, TShiftState, int, int) {}
void TForm1::DeleteSelection() {}
void TForm1::DrawFocusRectBlue(TImage&, const TRect&) {}
void TForm1::HighLightSelection() {}
void TForm1::DrawRectWithHightLight() {}
