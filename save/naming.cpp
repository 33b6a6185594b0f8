// The free-name search for clip files.
#include "save/naming.h"

#include <algorithm>

#include "save/date_format.h"

std::string DateText(const TDate& date, const TDateSettings& settings) {
  std::string text = FormatDate(settings.ShortDatePattern, date, settings);
  // Different dates can collapse to one text: 1/11/2024 and 11/1/2024 both become 1112024, and the
  // number search then keeps their files apart.
  text.erase(std::remove(text.begin(), text.end(), '/'), text.end());
  return text;
}

std::string ChooseFreeName(const std::string& folder, char separator, const TDate& date,
                           const TDateSettings& settings, const std::function<bool(const std::string&)>& taken) {
  // Without this, the candidate would begin with the separator and no longer name a place on the
  // desktop.
  if (folder.empty()) return {};
  const std::string base = folder + separator + DateText(date, settings);
  std::string candidate = base + deskclip::kClipExtension;
  // Free only at this moment, so PublishClip searches again when publishing reports NameTaken.
  if (!taken(candidate)) return candidate;
  for (int n = 1; n <= deskclip::kMaxNameNumber; ++n) {
    candidate = base + std::to_string(n) + deskclip::kClipExtension;
    if (!taken(candidate)) return candidate;
  }
  // PublishClip turns this empty name into EFCreateError without another attempt.
  return {};
}
