// The how-to overlay's visibility (to be filled in).
#include "window/form.h"

void TForm1::HowtoRule(int, int) {}
void TForm1::ImageHowToMouseMove(TShiftState, int, int) {}
