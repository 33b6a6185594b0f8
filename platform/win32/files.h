// Files on Windows: whether a name is taken, and publishing a complete new file under a name without
// ever replacing or exposing what is there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os_services.h"

// True when any entry stands under the path; only "not found" and "not a valid name" leave it free.
bool Win32NameTaken(const std::string& path);

// Creates the file under the path only if nothing is there (CREATE_NEW), shared with nobody and marked
// for deletion until the last byte is written, then unmarked and closed: a writer that fails or is
// killed on the way leaves no file.
TPublishResult Win32PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The same, calling `written` with the byte count after each piece (tests stop a writer half way).
TPublishResult Win32PublishNewFileBy(const std::string& path, const std::vector<uint8_t>& bytes,
                                     const std::function<void(size_t written)>& written);
