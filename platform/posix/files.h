// Files on a POSIX system: whether a name is taken, and publishing a complete new file under a name
// without ever replacing or emptying what is already there.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

// A small regular file read whole, and what stood in the way.
struct SmallFile {
  enum class Outcome { Read, CannotOpen, NotRegular, TooLarge, CannotRead };
  Outcome outcome = Outcome::CannotOpen;
  int error = 0;               // errno, for CannotOpen and CannotRead
  struct stat opened {};       // what was opened; zero when nothing was
  std::vector<uint8_t> bytes;  // what was read
};
// What a file larger than the limit gives: nothing (TooLarge), or its first bytes up to the limit (Read).
enum class BeyondLimit { Refuse, KeepHead };
// Reads the regular file at `path`, at most `maxBytes` of it. The open never waits: a FIFO without a
// writer would block an ordinary one, and a device need not end; neither is a regular file.
SmallFile ReadSmallFile(const std::string& path, size_t maxBytes, BeyondLimit beyond);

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
