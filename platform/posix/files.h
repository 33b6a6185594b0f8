// Files on a POSIX system: whether a name is taken, and publishing a complete new file under a name
// without ever replacing or emptying what is already there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// True when any entry stands under the path: a file, a directory, even a dangling symbolic link.
bool PosixNameTaken(const std::string& path);

// Writes the bytes to an unnamed file in the path's folder and only then links it under the path, so no
// other program ever sees a partial file there; the link fails rather than replace an existing entry.
TPublishResult PosixPublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes);

// For an end that cannot wait for a publishing under way: removes its hidden temporaries, waiting at most
// `waitMs` for a file system that does not answer.
void PosixAbandonPublishing(int waitMs);

// How the unnamed file is made: an O_TMPFILE inode, or, where the file system lacks those, a hidden
// temporary in the same folder (".deskclip-", twelve lower-case hex digits, ".tmp") that is removed again
// on every path a process lives through; a later publishing there removes those left by a killed writer
// (no writer holds them locked, and they are older than a few seconds). PosixPublishNewFile tries the first
// and falls back to the second.
enum class TPublishMethod { UnnamedInode, HiddenTemporary };
TPublishResult PosixPublishNewFileBy(TPublishMethod method, const std::string& path,
                                     const std::vector<uint8_t>& bytes);
