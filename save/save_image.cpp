// Saving a clip: crop the selection from the clean layer, encode it, pick a free name on the desktop and
// publish the complete file under it.
#include <algorithm>
#include <string>
#include <vector>

#include "save/clip_offer.h"
#include "save/errors.h"
#include "save/jpeg.h"
#include "save/naming.h"
#include "window/form.h"

namespace {

// Another program may take the chosen name between the search and the publishing; each retry searches
// afresh, and a desktop that keeps filling up that fast is reported rather than chased for ever.
constexpr int kPublishAttempts = 16;

// The selection's pixels one to one from the clean layer. Inside the picture (always, for a selection
// made on the window) the rows are encoded where they lie; otherwise a crop is made, with the part
// outside the picture left white like any fresh bitmap.
std::vector<uint8_t> EncodeClip(const Bitmap& clean, const TRect& r, TOsServices& os) {
  const auto prepare = [&os](void* data, size_t bytes) { os.PreferLargePages(data, bytes); };
  const int width = int(r.Width() > 0 ? r.Width() : 0);
  const int height = int(r.Height() > 0 ? r.Height() : 0);
  if (width == 0 || height == 0) return {};
  if (ContainsRect(clean.Bounds(), r))
    return EncodeJpeg(clean.Row(r.Top) + r.Left, width, height, clean.Width(), TJpegInput::Bgrx, prepare);
  const Bitmap clip = CutOut(clean, r);
  return EncodeJpeg(clip.Data(), width, height, width, TJpegInput::Bgrx, prepare);
}

}  // namespace

void TForm1::SaveImage() {
  std::vector<uint8_t> jpeg = EncodeClip(Image2->Picture(), SelectionRect, platform_.Os());
  // A desktop on a network or FUSE file system may stop answering: the naming and the writing must
  // never hold the event loop, or Esc could not end the program until it answers.
  platform_.RunBlockingWork([&] { PublishClip(jpeg); });
  // The clipboard offers the file's very bytes too.
  if (clipOffer_) clipOffer_->SetJpeg(std::move(jpeg));
}

void TForm1::PublishClip(const std::vector<uint8_t>& jpeg) {
  std::string path;
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    path.clear();
    GetFileNameForSave(path);
    if (path.empty()) throw EFCreateError(path);
    switch (platform_.Os().PublishNewFile(path, jpeg)) {
      case TPublishResult::Published: return;
      case TPublishResult::NameTaken: continue;
      case TPublishResult::CannotCreate: throw EFCreateError(path);
      case TPublishResult::CannotWrite: throw EWriteError(path);
    }
  }
  throw EFCreateError(path);
}

void TForm1::GetFileNameForSave(std::string& path) {
  TOsServices& os = platform_.Os();
  path = ChooseFreeName(os.DesktopFolder(), os.PathSeparator(), os.Today(), os.DateSettings(),
                        [&os](const std::string& candidate) { return os.NameTaken(candidate); });
}
