// Publishing a complete new file under a name on a real folder: never replacing anything, never leaving
// a partial file or a temporary behind, with either way of making the unnamed file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/posix/files.h"
#include "tests/unit/posix/save_support.h"

using save_support::Entries;
using save_support::TempFolder;

namespace {

const TPublishMethod kMethods[] = {TPublishMethod::UnnamedInode, TPublishMethod::HiddenTemporary};
const char* Name(TPublishMethod m) { return m == TPublishMethod::UnnamedInode ? "O_TMPFILE" : "hidden temporary"; }

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 131 + 7);
  return b;
}

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(PublishNewFile, WritesTheWholeFileUnderTheNameWithTheUmaskApplied) {
  for (TPublishMethod method : kMethods) {
    for (auto [size, mask] : {std::pair{size_t(100000), mode_t(022)}, std::pair{size_t(0), mode_t(077)}}) {
      SCOPED_TRACE(std::string(Name(method)) + " " + std::to_string(size) + " bytes");
      TempFolder desk;
      const mode_t old = umask(mask);
      const TPublishResult result = PosixPublishNewFileBy(method, desk / "clip.jpg", Bytes(size));
      umask(old);
      EXPECT_EQ(result, TPublishResult::Published);
      EXPECT_EQ(save_support::ReadFile(desk / "clip.jpg"), AsText(Bytes(size)));
      struct stat st;
      ASSERT_EQ(stat((desk / "clip.jpg").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
      EXPECT_EQ(Entries(desk.Path()), std::set<std::string>{"clip.jpg"});
    }
  }
}

// Whatever stands under the name stays exactly as it was.
TEST(PublishNewFile, AnythingUnderTheNameIsLeftAloneAndReportedTaken) {
  struct Row {
    const char* what;
    std::function<void(const TempFolder&)> make;
    std::function<void(const TempFolder&)> check;
  };
  const Row rows[] = {
      {"a file", [](const TempFolder& d) { save_support::WriteFile(d / "clip.jpg", "precious"); },
       [](const TempFolder& d) { EXPECT_EQ(save_support::ReadFile(d / "clip.jpg"), "precious"); }},
      {"a directory", [](const TempFolder& d) { mkdir((d / "clip.jpg").c_str(), 0755); },
       [](const TempFolder& d) { EXPECT_TRUE(save_support::IsDirectory(d / "clip.jpg")); }},
      {"a dangling link", [](const TempFolder& d) { symlink((d / "target").c_str(), (d / "clip.jpg").c_str()); },
       [](const TempFolder& d) { EXPECT_FALSE(Entries(d.Path()).count("target")); }},
      {"a link to a file",
       [](const TempFolder& d) {
         save_support::WriteFile(d / "target", "precious");
         symlink((d / "target").c_str(), (d / "clip.jpg").c_str());
       },
       [](const TempFolder& d) { EXPECT_EQ(save_support::ReadFile(d / "target"), "precious"); }},
  };
  for (TPublishMethod method : kMethods)
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(method)) + ", " + row.what);
      TempFolder desk;
      row.make(desk);
      const std::set<std::string> before = Entries(desk.Path());
      EXPECT_TRUE(PosixNameTaken(desk / "clip.jpg"));
      EXPECT_EQ(PosixPublishNewFileBy(method, desk / "clip.jpg", Bytes(5000)), TPublishResult::NameTaken);
      row.check(desk);
      EXPECT_EQ(Entries(desk.Path()), before);
    }
}

TEST(PublishNewFile, ANameThatCannotBeMadeIsCannotCreate) {
  struct Row {
    const char* what;
    std::string name;  // relative to the test folder; empty means the empty path
  };
  const Row rows[] = {
      {"missing folder", "missing/clip.jpg"},
      {"name too long", std::string(300, 'x') + ".jpg"},
      {"empty path", ""},
  };
  for (TPublishMethod method : kMethods)
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(method)) + ", " + row.what);
      TempFolder desk;
      const std::string path = row.name.empty() ? "" : desk / row.name;
      EXPECT_EQ(PosixPublishNewFileBy(method, path, Bytes(100)), TPublishResult::CannotCreate);
      EXPECT_TRUE(Entries(desk.Path()).empty());
    }
}

TEST(PublishNewFile, AFolderWithoutWritePermissionIsCannotCreate) {
  for (TPublishMethod method : kMethods) {
    SCOPED_TRACE(Name(method));
    TempFolder desk;
    ASSERT_EQ(chmod(desk.Path().c_str(), 0555), 0);
    const std::string outcome = save_support::InChild([&] {
      if (!save_support::DropPrivileges()) return std::string("cannot drop privileges");
      return std::to_string(int(PosixPublishNewFileBy(method, desk / "clip.jpg", Bytes(100))));
    });
    EXPECT_EQ(outcome, std::to_string(int(TPublishResult::CannotCreate)));
    EXPECT_TRUE(Entries(desk.Path()).empty());
  }
}

// An ordinary user has no capabilities: the unnamed file must still get its name.
TEST(PublishNewFile, AnOrdinaryUserPublishesToo) {
  for (TPublishMethod method : kMethods) {
    SCOPED_TRACE(Name(method));
    TempFolder desk;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(desk.Path().c_str(), 65534, 65534), 0);
    }
    const std::string outcome = save_support::InChild([&] {
      if (!save_support::DropPrivileges()) return std::string("cannot drop privileges");
      return std::to_string(int(PosixPublishNewFileBy(method, desk / "clip.jpg", Bytes(100))));
    });
    EXPECT_EQ(outcome, std::to_string(int(TPublishResult::Published)));
    EXPECT_EQ(Entries(desk.Path()), std::set<std::string>{"clip.jpg"});
  }
}

// A file-size limit makes the first write store only part of the bytes and the next one fail: nothing
// may appear under the name, and no temporary may stay behind.
TEST(PublishNewFile, AShortWriteIsCannotWriteAndLeavesNothing) {
  for (TPublishMethod method : kMethods)
    for (rlim_t limit : {rlim_t(0), rlim_t(1000)}) {
      SCOPED_TRACE(std::string(Name(method)) + ", limit " + std::to_string(limit));
      TempFolder desk;
      const std::string outcome = save_support::InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) return std::string("cannot limit");
        return std::to_string(int(PosixPublishNewFileBy(method, desk / "clip.jpg", Bytes(5000))));
      });
      EXPECT_EQ(outcome, std::to_string(int(TPublishResult::CannotWrite)));
      EXPECT_TRUE(Entries(desk.Path()).empty());
    }
}

// Many writers after one name: exactly one gets it, whole; the others hear it is taken.
TEST(PublishNewFile, RacersForOneNameGetItOnceAndWhole) {
  for (TPublishMethod method : kMethods) {
    SCOPED_TRACE(Name(method));
    TempFolder desk;
    constexpr int kRacers = 8;
    std::atomic<int> ready{0}, published{0}, taken{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i)
      racers.emplace_back([&, i] {
        std::vector<uint8_t> bytes(200000, uint8_t('a' + i));
        ++ready;
        while (ready < kRacers) std::this_thread::yield();
        TPublishResult r = PosixPublishNewFileBy(method, desk / "clip.jpg", bytes);
        if (r == TPublishResult::Published) ++published;
        if (r == TPublishResult::NameTaken) ++taken;
      });
    for (std::thread& t : racers) t.join();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(taken, kRacers - 1);
    const std::string text = save_support::ReadFile(desk / "clip.jpg");
    ASSERT_EQ(text.size(), 200000u);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    EXPECT_EQ(Entries(desk.Path()), std::set<std::string>{"clip.jpg"});
  }
}

// Another program watching the folder sees either no file under the name or the complete one.
TEST(PublishNewFile, AWatcherNeverSeesAPartialFile) {
  for (TPublishMethod method : kMethods) {
    SCOPED_TRACE(Name(method));
    TempFolder desk;
    const std::vector<uint8_t> bytes = Bytes(32 << 20);
    std::atomic<bool> done{false};
    std::atomic<long> partialSightings{0}, completeSightings{0};
    std::thread watcher([&] {
      const std::string path = desk / "clip.jpg";
      while (!done) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) ++(size_t(st.st_size) == bytes.size() ? completeSightings : partialSightings);
      }
    });
    EXPECT_EQ(PosixPublishNewFileBy(method, desk / "clip.jpg", bytes), TPublishResult::Published);
    done = true;
    watcher.join();
    EXPECT_EQ(partialSightings, 0);
  }
}

// A writer killed mid-write leaves its hidden temporary behind; the next publishing by a hidden temporary
// in that folder removes what is plainly such a leftover: named like one, a file, no writer holding it
// locked, not just made. Everything else stays.
TEST(PublishNewFile, AHiddenTemporaryNoWriterHoldsIsRemovedByTheNextOne) {
  struct Row {
    const char* name;
    bool directory, locked;
    int ageSeconds;
    bool removed;
  } rows[] = {
      {".deskclip-0123456789ab.tmp", false, false, 3600, true},
      {".deskclip-ffffffffffff.tmp", false, false, 11, true},
      {".deskclip-aaaaaaaaaaaa.tmp", false, true, 3600, false},   // its writer still runs (a stalled save)
      {".deskclip-bbbbbbbbbbbb.tmp", false, false, 0, false},     // made this moment: not yet locked
      {".deskclip-cccccccccccc.tmp", true, false, 3600, false},   // a folder
      {".deskclip-0123456789AB.tmp", false, false, 3600, false},  // not a name of ours
      {".deskclip-0123456789a.tmp", false, false, 3600, false},
      {".deskclip-0123456789abc.tmp", false, false, 3600, false},
      {"deskclip-0123456789ab.tmp", false, false, 3600, false},
      {".deskclip-0123456789ab.tmp.jpg", false, false, 3600, false},
  };
  TempFolder desk;
  std::vector<int> locks;
  std::set<std::string> kept{"clip.jpg"};
  for (const Row& row : rows) {
    const std::string path = desk / row.name;
    if (row.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << row.name;
      // A lock of an open file of its own, as another process's would be.
      if (row.locked) {
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        locks.push_back(fd);
      } else {
        close(fd);
      }
    }
    const timespec then{time(nullptr) - row.ageSeconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    if (!row.removed) kept.insert(row.name);
  }
  EXPECT_EQ(PosixPublishNewFileBy(TPublishMethod::HiddenTemporary, desk / "clip.jpg", Bytes(100)),
            TPublishResult::Published);
  EXPECT_EQ(Entries(desk.Path()), kept);
  for (int fd : locks) close(fd);
}

TEST(PublishNewFile, TheDefaultWayPublishesOnThisFileSystem) {
  TempFolder desk;
  EXPECT_EQ(PosixPublishNewFile(desk / "clip.jpg", Bytes(3000)), TPublishResult::Published);
  EXPECT_EQ(PosixPublishNewFile(desk / "clip.jpg", Bytes(10)), TPublishResult::NameTaken);
  EXPECT_EQ(save_support::ReadFile(desk / "clip.jpg"), AsText(Bytes(3000)));
  EXPECT_FALSE(PosixNameTaken(desk / "other.jpg"));
}

}  // namespace
