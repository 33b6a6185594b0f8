// TForm1's layout, creation handler, full-screen sizing, keys and exit.
#include "window/form.h"

#include "assets/assets.h"
#include "gfx/bmp.h"
#include "window/constants.h"
#include "window/howto_language.h"
#include "window/monitor_choice.h"

using namespace deskclip;

namespace {
Bitmap Picture(EmbeddedFile file) { return DecodeBmp(file.data, file.size); }
// The how-to picture's place on its monitor.
constexpr TRect kHowtoBounds{16, 16, 521, 257};
}  // namespace

TForm1::TForm1(TPlatform& platform) : TWindow(clMenu), Left(kDesignLeft), Top(kDesignTop), platform_(platform) {
  SetSize(kDesignClientWidth, kDesignClientHeight);
  // Name, design rectangle (left, top, right, bottom), alignment, visible, transparent. The view is drawn
  // opaque: keyed on its own bottom-left pixel it would punch holes into the user's screen.
  Image1 = &AddImage("Image1", {0, 0, 703, 414}, TAlign::alClient, true, false);
  Image2 = &AddImage("Image2", {0, 414, 703, 424}, TAlign::alBottom, false, false);
  Image3 = &AddImage("Image3", {104, 168, 209, 273}, TAlign::alNone, false, false);
  ImageClip = &AddImage("ImageClip", {488, 192, 688, 272}, TAlign::alNone, false, true);
  ImageClipSmall = &AddImage("ImageClipSmall", {568, 104, 668, 144}, TAlign::alNone, false, true);
  ImageClipAfter = &AddImage("ImageClipAfter", {488, 320, 688, 400}, TAlign::alNone, false, true);
  ImageClipAfterSmall = &AddImage("ImageClipAfterSmall", {568, 32, 668, 72}, TAlign::alNone, false, true);
  ImageHowto = &AddImage("ImageHowto", kHowtoBounds, TAlign::alNone, true, false);

  ImageClip->SetPicture(Picture(ClipLargeBmp()));
  ImageClipSmall->SetPicture(Picture(ClipSmallBmp()));
  ImageClipAfter->SetPicture(Picture(ClippedLargeBmp()));
  ImageClipAfterSmall->SetPicture(Picture(ClippedSmallBmp()));
  ImageHowto->SetPicture(Picture(HowtoBmp(HowtoLanguageFor(platform_.Os().PreferredLanguages()))));

  OnKeyDown = [this](uint16_t& key, TShiftState shift) { FormKeyDown(key, shift); };
  Image1->OnDblClick = [this] { ShutdownApplication(); };
  Image1->OnMouseDown = [this](TMouseButton b, TShiftState s, int x, int y) { Image1MouseDown(b, s, x, y); };
  Image1->OnMouseMove = [this](TShiftState s, int x, int y) { Image1MouseMove(s, x, y); };
  Image1->OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) { Image1MouseUp(b, s, x, y); };
  ImageClip->OnClick = [this] { ImageClipClick(); };
  ImageClipSmall->OnClick = [this] { ImageClipSmallClick(); };
  ImageHowto->OnMouseMove = [this](TShiftState s, int x, int y) { ImageHowToMouseMove(s, x, y); };
}

void TForm1::FormCreate() {
  platform_.Os().PlaySoundAsync(kStartupSound);
  DoubleBuffered = true;
  platform_.MakeTopmost();
  Printscreen();
  FullSize();
}

void TForm1::FullSize() {
  const TRect area = platform_.CoveredArea();
  SetSize(int(area.Width()), int(area.Height()));
  monitors_.clear();
  for (const TOutput& o : platform_.Covered())
    monitors_.push_back(Offset(o.Rect, -area.Left, -area.Top));
  const TPoint main = MainMonitorOrigin();
  ImageHowto->SetBounds(main.X + kHowtoBounds.Left, main.Y + kHowtoBounds.Top, int(kHowtoBounds.Width()),
                        int(kHowtoBounds.Height()));
}

TPoint TForm1::MainMonitorOrigin() const {
  return monitors_.empty() ? TPoint{} : TPoint{monitors_.front().Left, monitors_.front().Top};
}

TRect TForm1::MonitorAt(TPoint point) const {
  return monitors_.empty() ? TRect{0, 0, Width(), Height()} : MonitorHolding(monitors_, point);
}

void TForm1::CentreOnScreen() {
  TPoint screen = platform_.CoveredSize();
  Left = Max((screen.X - Width()) / 2, 0);
  Top = Max((screen.Y - Height()) / 2, 0);
}

void TForm1::FormKeyDown(uint16_t& key, TShiftState) {
  if (key == VK_ESCAPE) ShutdownApplication();
}

void TForm1::ShutdownApplication() {
  Terminate();
  platform_.Terminate();
}
