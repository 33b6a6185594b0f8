// The application title and the error report.
#include "window/application.h"

#include <cctype>
#include <new>

std::string ApplicationTitle(std::string_view executablePath) {
  size_t slash = executablePath.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // With no "." in the name, find gives npos and substr keeps the whole name; a name that starts
  // with "." gives an empty title.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (size_t i = 1; i < title.size(); ++i)
    title[i] = char(std::tolower(static_cast<unsigned char>(title[i])));
  return title;
}

std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  // Compared as unsigned bytes, so text ending in a non-ASCII UTF-8 character (bytes from 128 up)
  // gets its "." too: "code 5" becomes "code 5.", while "Failed!" stays as it is.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

std::string ErrorMessage(const std::exception& error) {
  // The pointer form of the cast gives null on a mismatch instead of throwing.
  const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
  return outOfMemory ? "Out of memory" : error.what();
}

void TApplication::HandleException(const std::exception& error) {
  platform_.ShowErrorBox(Title, ErrorReportText(ErrorMessage(error)));
}
