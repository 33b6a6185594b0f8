// The application object's part that the program relies on: its title and the error report.
#pragma once
#include <exception>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The executable's file name (after the last "/" or "\"), cut before its first ".", with the first
// character kept as it is and every later one in lower case: "/usr/bin/deskclip" gives "deskclip",
// "/opt/x/DeskClip.Tool.exe" gives "Deskclip".
std::string ApplicationTitle(std::string_view executablePath);

// The text the report shows for a message: a "." is added when the message is not empty and its last
// byte sorts after ".".
std::string ErrorReportText(std::string_view message);

// What an error says to the user: its own message, or "Out of memory" for a std::bad_alloc (or a
// subclass), whose own message ("std::bad_alloc") means nothing to a user.
std::string ErrorMessage(const std::exception& error);

class TApplication {
 public:
  TApplication(TPlatform& platform, std::string title) : platform_(platform), Title(std::move(title)) {}

  // The default error report: a modal box with the title as caption and the error's ErrorMessage; the
  // program goes on afterwards.
  void HandleException(const std::exception& error);

  // Runs one event's work; an error that leaves it becomes the error report.
  template <typename Work>
  void Guarded(Work&& work) {
    try {
      work();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }

 private:
  TPlatform& platform_;

 public:
  const std::string Title;
};
