// The capture window TForm1: its eight picture controls, the selection state and every handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/platform.h"
#include "window/controls.h"

class TClipOffer;

class TForm1 : public TWindow {
 public:
  // Builds the window from its layout: properties, controls in stacking order, pictures, bindings.
  explicit TForm1(TPlatform& platform);

  // Position of the window on the screen; set by the centring at the first showing.
  int Left;
  int Top;
  bool DoubleBuffered = false;

  // Controls in creation order, lowest first.
  TImage* Image1;               // the view: the shaded snapshot, drawn on by the selection
  TImage* Image2;               // the clean snapshot, hidden
  TImage* Image3;               // the shaded snapshot, hidden, source for erasing
  TImage* ImageClip;            // large "Clip!"
  TImage* ImageClipSmall;       // small "Clip!"
  TImage* ImageClipAfter;       // large "Clipped!"
  TImage* ImageClipAfterSmall;  // small "Clipped!"
  TImage* ImageHowto;           // the how-to picture in the top-left corner
  TImage* ImageLoupe = nullptr;  // the magnifier, made at the first M: topmost, taking no pointer events

  // Selection state.
  TRect SelectionRect{};
  TPoint AnchorPoint{};
  bool Dragging = false;
  // Whether the view shows SelectionRect's frame and inside (a move since the last press painted them).
  bool SelectionPainted = false;

  // Start-up, keys and exit.
  void FormCreate();
  void FullSize();
  void FormKeyDown(uint16_t& key, TShiftState shift);
  void ShutdownApplication();
  // Centres the window on the screen, as the platform does at the first showing.
  void CentreOnScreen();
  // The covered monitor holding a point of the window (the nearest one for a point beyond them all),
  // in the window's pixels; the whole window before it covers any.
  TRect MonitorAt(TPoint point) const;
  bool CoversSeveralMonitors() const { return monitors_.size() > 1; }
  // The top-left corner of the main monitor, where the how-to picture shows, in the window's pixels.
  TPoint MainMonitorOrigin() const;

  // Screen capture. A grab that fails or has another size than the screen leaves the layers empty.
  void Printscreen();
  bool HasSnapshot() const { return !Image2->Picture().Empty(); }
  void OverShadow(Bitmap& bitmap);

  // Selection.
  void Image1MouseDown(TMouseButton button, TShiftState shift, int X, int Y);
  void Image1MouseMove(TShiftState shift, int X, int Y);
  void Image1MouseUp(TMouseButton button, TShiftState shift, int X, int Y);
  void DeleteSelection();
  void DrawFocusRectBlue(TImage& image, const TRect& r);
  void HighLightSelection();
  void DrawRectWithHightLight();
  // Puts `selection` on the view in place of SelectionRect, repainting only what changes.
  void PaintSelection(const TRect& selection);

  // Keys beyond Esc: arrows refine a selection or move the pointer, Return clips, M toggles the magnifier.
  bool HasSelectionToRefine() const { return SelectionPainted && !Dragging; }
  void RefineSelection(TPoint step, bool moveWhole);
  void ClipWithKey();
  void ToggleLoupe();
  // The magnifier, when it shows, at `point`: the point being moved, the pointer or the corner the keys
  // moved last.
  void FollowWithLoupe(TPoint point);

  // Clip button and clip action.
  void ShowClipButton();
  TPoint SelectedRectPoint();
  void SetButtonPosition(TImage& image, TPoint topLeft);
  void ChangeClipButton(TImage& clip, TImage& after);
  void ImageClipClick();
  void ImageClipSmallClick();
  // Save, the clip sound, then "Clipped!" in the button's place.
  void ClipAction(TImage& clip, TImage& after);

  // How-to overlay.
  void HowtoRule(int X, int Y);
  void ImageHowToMouseMove(TShiftState shift, int X, int Y);

  // Saving.
  void SaveImage();
  void GetFileNameForSave(std::string& path);
  // The file-system half of SaveImage: a free name on the desktop and the complete file under it.
  void PublishClip(const std::vector<uint8_t>& jpeg);

  TPlatform& Platform() { return platform_; }

 protected:
  void AfterPointerMove() override;

 private:
  // The buttons, and with a fifth picture the how-to, drawn at one of kPictureScales (in kScaledControls'
  // order, form.cpp), their controls' rectangles the layout's at that scale. Returns the pictures they had.
  std::vector<Bitmap> UsePictures(double scale, std::vector<Bitmap> pictures);
  // The buttons at the picture scale of the monitor holding `point`, where that differs from theirs.
  void UseButtonsFor(TPoint point);

  TPlatform& platform_;
  THowtoLanguage howtoLanguage_;
  double pictureScale_ = 1.0;  // the scale the buttons are drawn at
  double howtoScale_ = 1.0;    // the how-to's: the main monitor's
  // The buttons at the covered monitors' other picture scales, each set with its scale.
  std::vector<std::pair<double, std::vector<Bitmap>>> otherButtons_;
  // The covered monitors in the window's pixels, the main one first; set by FullSize.
  std::vector<TRect> monitors_;
  // The latest clip on the clipboard; its JPEG is added once the save has written the file.
  std::shared_ptr<TClipOffer> clipOffer_;
  // A clip action is under way (its save may wait while keys still come): no key but Esc starts another.
  bool clipping_ = false;
  TPoint loupePoint_;
};
