// Clip-button placement and the clip action (to be filled in).
#include "window/form.h"

void TForm1::ShowClipButton() {}
TPoint TForm1::SelectedRectPoint() { return {}; }
void TForm1::SetButtonPosition(TImage&, TPoint) {}
void TForm1::ChangeClipButton(TImage&, TImage&) {}
void TForm1::ImageClipClick() {}
void TForm1::ImageClipSmallClick() {}
