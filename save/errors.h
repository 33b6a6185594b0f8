// The errors a save can end with; each becomes the error report and the user may simply click again.
#pragma once
#include <stdexcept>
#include <string>

// The clip file could not be created. The path is shown exactly as tried, so an empty path (no free
// name, no desktop folder) gives "Cannot create file " with its trailing space.
class EFCreateError : public std::runtime_error {
 public:
  explicit EFCreateError(const std::string& path) : std::runtime_error("Cannot create file " + path) {}
};

// libjpeg gave up; the code is the library's own message number.
class EJPEG : public std::runtime_error {
 public:
  explicit EJPEG(int messageCode)
      : std::runtime_error("JPEG error #" + std::to_string(messageCode)), MessageCode(messageCode) {}
  int MessageCode;
};

// The file was created but not every byte reached it; nothing was left under the name.
class EWriteError : public std::runtime_error {
 public:
  explicit EWriteError(const std::string& path) : std::runtime_error("Cannot write file " + path) {}
};
