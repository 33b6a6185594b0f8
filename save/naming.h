// Choosing the name of a new clip: the desktop folder, today's date text, a number when that is taken.
#pragma once
#include <functional>
#include <string>

#include "save/date.h"

namespace deskclip {
// A clip's file name: the date text, a number from 1 to kMaxNameNumber when that is taken, this extension.
constexpr int kMaxNameNumber = 256;
constexpr const char* kClipExtension = ".jpg";
}  // namespace deskclip

// Today rendered with the short-date pattern, every "/" removed so the text is one file name.
std::string DateText(const TDate& date, const TDateSettings& settings);

// folder<separator><date text>.jpg, else …<date text>1.jpg … <date text>256.jpg: the first name `taken`
// says is free. Empty when all are taken or the folder is unknown (empty).
std::string ChooseFreeName(const std::string& folder, char separator, const TDate& date,
                           const TDateSettings& settings, const std::function<bool(const std::string&)>& taken);
