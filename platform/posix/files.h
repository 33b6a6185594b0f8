// Files on a POSIX system: whether a name is taken, and publishing a complete new file under a name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

bool PosixNameTaken(const std::string& path);
TPublishResult PosixPublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes);
