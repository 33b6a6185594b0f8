// Cropping, encoding and writing a clip (to be filled in).
#include "window/form.h"

void TForm1::SaveImage() {}
void TForm1::GetFileNameForSave(std::string&) {}
