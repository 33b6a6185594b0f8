// TForm1's layout, creation handler, full-screen sizing, keys and exit.
#include "window/form.h"

#include "window/constants.h"
#include "window/howto_language.h"
#include "window/pictures.h"

using namespace deskclip;

namespace {
// The design rectangles (left, top, right, bottom) of the controls whose pictures come at a scale.
constexpr TRect kClipBounds{488, 192, 688, 272}, kClipSmallBounds{568, 104, 668, 144};
constexpr TRect kClipAfterBounds{488, 320, 688, 400}, kClipAfterSmallBounds{568, 32, 668, 72};
constexpr TRect kHowtoBounds{16, 16, 521, 257};

void SetScaledPicture(TImage& image, const TRect& design, EmbeddedFile picture, double scale) {
  const TRect bounds = ScaledRect(design, scale);
  image.SetBounds(bounds.Left, bounds.Top, int(bounds.Width()), int(bounds.Height()));
  image.SetPicture(DecodePicture(picture));
}
}  // namespace

TForm1::TForm1(TPlatform& platform)
    : TWindow(clMenu),
      Left(kDesignLeft),
      Top(kDesignTop),
      platform_(platform),
      howtoLanguage_(HowtoLanguageFor(platform_.Os().PreferredLanguages())) {
  SetSize(kDesignClientWidth, kDesignClientHeight);
  // Name, design rectangle (left, top, right, bottom), alignment, visible, transparent. The view is drawn
  // opaque: keyed on its own bottom-left pixel it would punch holes into the user's screen.
  Image1 = &AddImage("Image1", {0, 0, 703, 414}, TAlign::alClient, true, false);
  Image2 = &AddImage("Image2", {0, 414, 703, 424}, TAlign::alBottom, false, false);
  Image3 = &AddImage("Image3", {104, 168, 209, 273}, TAlign::alNone, false, false);
  ImageClip = &AddImage("ImageClip", kClipBounds, TAlign::alNone, false, true);
  ImageClipSmall = &AddImage("ImageClipSmall", kClipSmallBounds, TAlign::alNone, false, true);
  ImageClipAfter = &AddImage("ImageClipAfter", kClipAfterBounds, TAlign::alNone, false, true);
  ImageClipAfterSmall = &AddImage("ImageClipAfterSmall", kClipAfterSmallBounds, TAlign::alNone, false, true);
  ImageHowto = &AddImage("ImageHowto", kHowtoBounds, TAlign::alNone, true, false);

  ImageClip->SetPicture(DecodePicture(ClipLargeBmp()));
  ImageClipSmall->SetPicture(DecodePicture(ClipSmallBmp()));
  ImageClipAfter->SetPicture(DecodePicture(ClippedLargeBmp()));
  ImageClipAfterSmall->SetPicture(DecodePicture(ClippedSmallBmp()));
  ImageHowto->SetPicture(DecodePicture(HowtoBmp(howtoLanguage_)));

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
  UsePictureScale(PictureScaleFor(platform_.MonitorScale()));
  platform_.MakeTopmost();
  Printscreen();
  FullSize();
}

void TForm1::UsePictureScale(double scale) {
  if (scale == pictureScale_) return;
  pictureScale_ = scale;
  const TButtonPictures buttons = ButtonPictures(scale);
  SetScaledPicture(*ImageClip, kClipBounds, buttons.clipLarge, scale);
  SetScaledPicture(*ImageClipSmall, kClipSmallBounds, buttons.clipSmall, scale);
  SetScaledPicture(*ImageClipAfter, kClipAfterBounds, buttons.clippedLarge, scale);
  SetScaledPicture(*ImageClipAfterSmall, kClipAfterSmallBounds, buttons.clippedSmall, scale);
  SetScaledPicture(*ImageHowto, kHowtoBounds, HowtoBmp(howtoLanguage_, scale), scale);
}

void TForm1::FullSize() {
  TPoint screen = platform_.ScreenSize();
  SetSize(screen.X, screen.Y);
}

void TForm1::CentreOnScreen() {
  TPoint screen = platform_.ScreenSize();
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
