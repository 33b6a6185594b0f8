// TForm1's layout, creation handler, full-screen sizing and exit.
#include "window/form.h"

#include <future>
#include <iterator>

#include "window/constants.h"
#include "window/howto_language.h"
#include "window/pictures.h"
#include "window/monitor_choice.h"

using namespace deskclip;

namespace {
// The design rectangles (left, top, right, bottom) of the controls whose pictures come at a scale.
constexpr TRect kClipBounds{488, 192, 688, 272}, kClipSmallBounds{568, 104, 668, 144};
constexpr TRect kClipAfterBounds{488, 320, 688, 400}, kClipAfterSmallBounds{568, 32, 668, 72};
constexpr TRect kHowtoBounds{16, 16, 521, 257};

// Those controls, each with its design rectangle, in the order of ScaledPictures.
struct TScaledControl {
  TImage* TForm1::*image;
  TRect design;
};
constexpr TScaledControl kScaledControls[] = {{&TForm1::ImageClip, kClipBounds},
                                              {&TForm1::ImageClipSmall, kClipSmallBounds},
                                              {&TForm1::ImageClipAfter, kClipAfterBounds},
                                              {&TForm1::ImageClipAfterSmall, kClipAfterSmallBounds},
                                              {&TForm1::ImageHowto, kHowtoBounds}};

// The pictures of those controls drawn at `scale`, decoded; with `howto` false, the buttons only.
std::vector<Bitmap> ScaledPictures(THowtoLanguage language, double scale, bool howto) {
  const TButtonPictures buttons = ButtonPictures(scale);
  std::vector<Bitmap> pictures;
  for (EmbeddedFile file : {buttons.clipLarge, buttons.clipSmall, buttons.clippedLarge, buttons.clippedSmall})
    pictures.push_back(DecodePicture(file));
  if (howto) pictures.push_back(DecodePicture(HowtoBmp(language, scale)));
  return pictures;
}

// The buttons at every other scale the covered monitors' pictures come at: a selection on a monitor of
// another scale gets its buttons at that one.
std::vector<std::pair<double, std::vector<Bitmap>>> OtherButtonPictures(THowtoLanguage language,
                                                                        const std::vector<double>& scales,
                                                                        double main) {
  std::vector<std::pair<double, std::vector<Bitmap>>> sets;
  for (double scale : scales)
    if (scale != main && std::none_of(sets.begin(), sets.end(), [&](const auto& set) { return set.first == scale; }))
      sets.emplace_back(scale, ScaledPictures(language, scale, false));
  return sets;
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
  // Pictures drawn for the main monitor's scale (the how-to shows there), and the buttons for the other
  // monitors' scales, are unpacked on another core while the screen is grabbed and shaded (about 10 ms for
  // the set at 2).
  std::vector<double> scales;
  for (const TOutput& o : platform_.Covered()) scales.push_back(PictureScaleFor(o.Scale));
  const double scale = scales.empty() ? 1.0 : scales.front();
  std::future<std::vector<Bitmap>> pictures;
  if (scale != pictureScale_) pictures = std::async(std::launch::async, ScaledPictures, howtoLanguage_, scale, true);
  std::future<std::vector<std::pair<double, std::vector<Bitmap>>>> others;
  if (std::any_of(scales.begin(), scales.end(), [&](double s) { return s != scale; }))
    others = std::async(std::launch::async, OtherButtonPictures, howtoLanguage_, scales, scale);
  platform_.MakeTopmost();
  Printscreen();
  if (pictures.valid()) UsePictures(scale, pictures.get());
  howtoScale_ = pictureScale_;
  if (others.valid()) otherButtons_ = others.get();
  FullSize();
}

std::vector<Bitmap> TForm1::UsePictures(double scale, std::vector<Bitmap> pictures) {
  pictureScale_ = scale;
  std::vector<Bitmap> previous;
  for (size_t i = 0; i < pictures.size(); ++i) {
    TImage& image = *(this->*kScaledControls[i].image);
    const TRect bounds = ScaledRect(kScaledControls[i].design, scale);
    previous.push_back(image.Picture());
    image.SetBounds(bounds.Left, bounds.Top, int(bounds.Width()), int(bounds.Height()));
    image.SetPicture(std::move(pictures[i]));
  }
  return previous;
}

void TForm1::UseButtonsFor(TPoint point) {
  const TRect monitor = MonitorAt(point);
  double scale = pictureScale_;
  // monitors_ lists the covered outputs in their order.
  const std::vector<TOutput>& covered = platform_.Covered();
  for (size_t i = 0; i < monitors_.size() && i < covered.size(); ++i)
    if (monitors_[i] == monitor) scale = PictureScaleFor(covered[i].Scale);
  if (scale == pictureScale_) return;
  for (auto& [setScale, set] : otherButtons_)
    if (setScale == scale) {
      // The set given up waits in its place for a selection back on its monitor.
      const double previous = pictureScale_;
      set = UsePictures(scale, std::move(set));
      setScale = previous;
      return;
    }
}

void TForm1::FullSize() {
  const TRect area = platform_.CoveredArea();
  SetSize(int(area.Width()), int(area.Height()));
  monitors_.clear();
  for (const TOutput& o : platform_.Covered())
    monitors_.push_back(Offset(o.Rect, -area.Left, -area.Top));
  // The how-to in the main monitor's corner, at the scale its picture is drawn at.
  const TPoint main = MainMonitorOrigin();
  const TRect howto = Offset(ScaledRect(kHowtoBounds, howtoScale_), main.X, main.Y);
  ImageHowto->SetBounds(howto.Left, howto.Top, int(howto.Width()), int(howto.Height()));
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

void TForm1::ShutdownApplication() {
  // The form is marked as ended first, because the platform's Terminate may not return. Where it
  // does return, TFormInput::AfterEvent sees the mark and presents nothing more.
  Terminate();
  platform_.Terminate();
}
