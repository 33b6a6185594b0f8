// The clipboard's clip.
#include "save/clip_offer.h"

#include <algorithm>

#include "save/png.h"

TClipOffer::TClipOffer(const Bitmap& clean, const TRect& selection) : clean_(clean), area_(selection) {}

std::vector<std::string> TClipOffer::MimeTypes() const {
  if (area_.IsEmpty()) return {};
  std::vector<std::string> types{kPng};
  if (!jpeg_.empty()) types.push_back(kJpeg);
  return types;
}

const std::vector<uint8_t>* TClipOffer::Data(const std::string& mimeType) {
  if (area_.IsEmpty()) return nullptr;
  if (mimeType == kPng) {
    if (png_.empty()) png_ = EncodedPng();
    return &png_;
  }
  if (mimeType == kJpeg && !jpeg_.empty()) return &jpeg_;
  return nullptr;
}

std::vector<uint8_t> TClipOffer::EncodedPng() const {
  // Inside the snapshot (always, for a selection made on the window) the rows are encoded where they lie.
  if (ContainsRect(clean_.Bounds(), area_))
    return EncodePng(clean_.Row(area_.Top) + area_.Left, Width(), Height(), clean_.Width());
  const Bitmap clip = CutOut(clean_, area_);
  return EncodePng(clip.Data(), Width(), Height(), Width());
}

Bitmap TClipOffer::Pixels() const { return CutOut(clean_, area_); }
