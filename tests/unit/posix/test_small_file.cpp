// Reading a small regular file without ever waiting: what is read, and what stands in the way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "platform/posix/files.h"
#include "tests/unit/posix/save_support.h"

using save_support::TempFolder;
using Outcome = SmallFile::Outcome;

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(SmallFile, ReadsOnlyARegularFileWithinItsLimitAndNeverWaits) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    size_t limit;
    BeyondLimit beyond;
    Outcome outcome;
    std::string bytes;
    int error;
  } cases[] = {
      {"a file within the limit", [](const std::string& p) { Write(p, "abcdef"); }, 6, BeyondLimit::Refuse,
       Outcome::Read, "abcdef", 0},
      {"an empty file", [](const std::string& p) { Write(p, ""); }, 6, BeyondLimit::Refuse, Outcome::Read, "", 0},
      {"a file over the limit, refused", [](const std::string& p) { Write(p, "abcdefg"); }, 6, BeyondLimit::Refuse,
       Outcome::TooLarge, "", 0},
      {"a file over the limit, its head kept", [](const std::string& p) { Write(p, "abcdefg"); }, 6,
       BeyondLimit::KeepHead, Outcome::Read, "abcdef", 0},
      {"nothing", [](const std::string&) {}, 6, BeyondLimit::Refuse, Outcome::CannotOpen, "", ENOENT},
      // A FIFO without a writer would hold an ordinary open for good.
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 6, BeyondLimit::KeepHead,
       Outcome::NotRegular, "", 0},
      {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, 6, BeyondLimit::KeepHead,
       Outcome::NotRegular, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder / "file";
    c.make(path);
    const SmallFile file = ReadSmallFile(path, c.limit, c.beyond);
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), c.bytes);
    EXPECT_EQ(file.error, c.error);
    // What was opened is described, so that a caller can tell it again later.
    EXPECT_EQ(file.opened.st_ino != 0, c.outcome != Outcome::CannotOpen);
  }
}

}  // namespace
