// The "Clip!" button: its placement after a release on the view, and the clip action behind it.
#include "save/clip_offer.h"
#include "window/constants.h"
#include "window/form.h"
#include "window/placement.h"

using namespace deskclip;

// Moves and shows the chosen button only; the other three pictures keep their state.
void TForm1::ShowClipButton() {
  UseButtonsFor(AnchorPoint);
  const TClipPlacement placement =
      PlaceClipButton(SelectionRect, MonitorAt(AnchorPoint), {ImageClip->Width(), ImageClip->Height()},
                      {ImageClipSmall->Width(), ImageClipSmall->Height()}, pictureScale_);
  if (placement.Button == TClipButton::None) return;
  SetButtonPosition(placement.Button == TClipButton::Large ? *ImageClip : *ImageClipSmall, placement.TopLeft);
}

TPoint TForm1::SelectedRectPoint() { return SelectionCentre(SelectionRect); }

void TForm1::SetButtonPosition(TImage& image, TPoint topLeft) {
  image.SetTop(topLeft.Y);
  image.SetLeft(topLeft.X);
  image.SetVisible(true);
}

void TForm1::ChangeClipButton(TImage& clip, TImage& after) {
  clip.SetVisible(false);
  after.SetTop(clip.Top());
  after.SetLeft(clip.Left());
  after.SetVisible(true);
}

// A failing save throws out of here before the sound and the swap, so "Clip!" stays to be clicked again.
// The clipboard has the clip before the save, so a save that fails still leaves it to paste.
void TForm1::ClipAction(TImage& clip, TImage& after) {
  clipping_ = true;
  struct TDone {
    bool& clipping;
    ~TDone() { clipping = false; }
  } done{clipping_};
  clipOffer_ = std::make_shared<TClipOffer>(Image2->Picture(), SelectionRect);
  platform_.OfferClip(clipOffer_);
  SaveImage();
  // Offered again, now with the file's bytes too, for the systems that list the formats once per offer.
  platform_.OfferClip(clipOffer_);
  platform_.Os().PlaySoundAsync(kClipSound);
  ChangeClipButton(clip, after);
}

void TForm1::ImageClipClick() { ClipAction(*ImageClip, *ImageClipAfter); }

void TForm1::ImageClipSmallClick() { ClipAction(*ImageClipSmall, *ImageClipAfterSmall); }
