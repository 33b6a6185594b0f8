// Whole transfers through a descriptor: a read that ends at its size, at the writer's end or at its time
// limit, and a write that goes on through short writes and fails on a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/descriptors.h"

namespace {

struct Pipe {
  FileDescriptor read, write;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read = FileDescriptor(ends[0]);
    write = FileDescriptor(ends[1]);
  }
};

TEST(ReadAll, EndsAtItsSizeAtTheWritersEndOrAtItsTimeLimit) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // written 20 ms apart
    bool closeAfter;
    size_t size;
    int timeoutMs;
    ptrdiff_t expected;
  } cases[] = {
      {"all of it, the writer still there", {"abcdef"}, false, 6, 2000, 6},
      {"the writer gone before the size", {"abc"}, true, 6, -1, 3},
      {"nothing before the writer goes", {}, true, 6, 2000, 0},
      {"pieces, until the size", {"ab", "cd", "efgh"}, false, 6, 2000, 6},
      {"a silent writer past the limit", {}, false, 6, 50, -1},
      {"some, then a silent writer past the limit", {"ab"}, false, 6, 50, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    std::thread writer([&] {
      for (const std::string& piece : c.pieces) {
        ASSERT_TRUE(WriteAll(pipe.write.Get(), piece.data(), piece.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (c.closeAfter) pipe.write.Close();
    });
    std::string got(c.size, '\0');
    const ptrdiff_t n = ReadAll(pipe.read.Get(), got.data(), got.size(), c.timeoutMs);
    writer.join();
    EXPECT_EQ(n, c.expected);
    if (n > 0) {
      std::string sent;
      for (const std::string& piece : c.pieces) sent += piece;
      EXPECT_EQ(got.substr(0, size_t(n)), sent.substr(0, size_t(n)));
    }
  }
}

// More than a pipe holds at once: the write goes on as the reader drains it, and every byte arrives.
TEST(WriteAll, GoesOnThroughShortWritesAndFailsOnAFullDisk) {
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  Pipe pipe;
  std::vector<uint8_t> got(bytes.size());
  ptrdiff_t n = 0;
  std::thread reader([&] { n = ReadAll(pipe.read.Get(), got.data(), got.size()); });
  EXPECT_TRUE(WriteAll(pipe.write.Get(), bytes.data(), bytes.size()));
  reader.join();
  EXPECT_EQ(n, ptrdiff_t(bytes.size()));
  EXPECT_TRUE(got == bytes);

  const FileDescriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.Valid());
  EXPECT_FALSE(WriteAll(full.Get(), bytes.data(), 4096));
}

}  // namespace
