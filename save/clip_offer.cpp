// The clipboard's clip.
#include "save/clip_offer.h"

#include <algorithm>

#include "save/png.h"

// Offers the selected part of a snapshot as clipboard data: the constructor cuts the selection to
// the snapshot's bounds, and an empty cut yields no types and no data, while JPEG joins the PNG
// once its bytes are set.
TClipOffer::TClipOffer(const Bitmap& clean, const TRect& selection)
    : clean_(clean), area_(Intersect(clean.Bounds(), selection)) {}

std::vector<std::string> TClipOffer::MimeTypes() const {
  if (area_.IsEmpty()) return {};
  std::vector<std::string> types{kPng};
  if (!jpeg_.empty()) types.push_back(kJpeg);
  return types;
}

const std::vector<uint8_t>* TClipOffer::Data(const std::string& mimeType) {
  if (area_.IsEmpty()) return nullptr;
  if (mimeType == kPng) {
    if (png_.empty())
      png_ = EncodePng(clean_.Row(area_.Top) + area_.Left, Width(), Height(), clean_.Width());
    return &png_;
  }
  if (mimeType == kJpeg && !jpeg_.empty()) return &jpeg_;
  return nullptr;
}

Bitmap TClipOffer::Pixels() const {
  // An empty area may have a negative size; clamped to zero, it skips the copy loop.
  Bitmap b = Bitmap::Uninitialized(std::max(Width(), 0), std::max(Height(), 0));
  for (int y = 0; y < b.Height(); ++y) {
    const uint32_t* src = clean_.Row(area_.Top + y) + area_.Left;
    std::copy(src, src + b.Width(), b.MutableRow(y));
  }
  return b;
}
