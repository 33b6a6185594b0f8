// A clip as the clipboard offers it: the selected pixels of the clean snapshot, as a PNG made when first
// asked for, and the JPEG bytes of the file once the save has written them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/bitmap.h"

class TClipOffer {
 public:
  // Keeps the clean snapshot (its storage is shared, not copied) and the selection: the clip is the
  // selection's pixels, white where it reaches past the snapshot, exactly as the saved JPEG holds them.
  TClipOffer(const Bitmap& clean, const TRect& selection);

  static constexpr const char* kPng = "image/png";
  static constexpr const char* kJpeg = "image/jpeg";

  // The formats on offer, the lossless one first: PNG, and JPEG once the file is written.
  std::vector<std::string> MimeTypes() const;
  // The bytes of one of MimeTypes(); null for any other type. The PNG is encoded on the first call.
  const std::vector<uint8_t>* Data(const std::string& mimeType);

  // The clip's own pixels (a copy).
  Bitmap Pixels() const;
  int Width() const { return int(area_.Width()); }
  int Height() const { return int(area_.Height()); }

  // The bytes of the file the save wrote for this clip.
  void SetJpeg(std::vector<uint8_t> bytes) { jpeg_ = std::move(bytes); }

 private:
  std::vector<uint8_t> EncodedPng() const;

  Bitmap clean_;
  TRect area_;
  std::vector<uint8_t> png_, jpeg_;
};
