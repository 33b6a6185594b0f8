// The single-instance mark: its name, the folder it lives in, and that two holders can never coexist.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/posix/instance.h"

namespace fs = std::filesystem;
using TState = InstanceMark::TState;

namespace {

constexpr unsigned kStranger = 54321;  // a uid that is not ours

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/deskclip-test-XXXXXX";
    // mkdtemp fills in the X's inside the array itself, so the template must be writable; the path
    // is copied out before the array goes.
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string Dir(const std::string& name, mode_t mode, unsigned owner) const {
    std::string p = path + "/" + name;
    mkdir(p.c_str(), 0700);
    // mkdir's mode is cut down by the umask, so chmod sets the exact bits the test asks for, such
    // as 0777.
    chmod(p.c_str(), mode);
    // A group of -1 leaves the group unchanged. Giving a folder to another uid needs privilege, so
    // the rows with kStranger report a failure here for an ordinary user.
    if (chown(p.c_str(), owner, uid_t(-1)) != 0) ADD_FAILURE() << "chown " << p;
    return p;
  }
};

// The effective uid, because that is the one new files and folders are owned by.
unsigned Me() { return geteuid(); }

}  // namespace

TEST(InstanceMutexName, IsTheFileNameWithItsCaseAndExtension) {
  struct Row {
    const char* path;
    const char* name;
  } rows[] = {
      {"/usr/bin/deskclip", "deskclip"},
      {"/opt/tools/DeskClip.bin", "DeskClip.bin"},
      {"deskclip", "deskclip"},
      {"/a.b/c", "c"},
      {"/home/u/My Tools/clip v2", "clip v2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(InstanceMutexName(row.path), row.name);
  }
}

TEST(InstanceMark, OneHolderPerNameAndTheMarkIsFreeAgainAfterRelease) {
  TempDir tmp;
  InstanceMark first(tmp.path, "deskclip");
  ASSERT_EQ(first.State(), TState::Held);

  EXPECT_EQ(InstanceMark(tmp.path, "deskclip").State(), TState::OtherRunning);
  // Names that differ only in letter case are different names.
  EXPECT_EQ(InstanceMark(tmp.path, "Deskclip").State(), TState::Held);
  EXPECT_EQ(InstanceMark(tmp.path, "deskclip2").State(), TState::Held);

  // The object stays in scope, so it is Release that must free the mark here, not the destructor.
  first.Release();
  EXPECT_EQ(InstanceMark(tmp.path, "deskclip").State(), TState::Held);
}

// SIGKILL lets the child run no cleanup, so this passes only if the mark disappears with its
// process and needs no tidying by the holder.
TEST(InstanceMark, GoesWithAHolderThatIsKilled) {
  TempDir tmp;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceMark mark(tmp.path, "deskclip");
    char c = mark.State() == TState::Held ? 'y' : 'n';
    // The byte tells the parent that the child has tried for the mark; the parent's read blocks
    // until then, so its own attempt cannot come first.
    if (write(ready[1], &c, 1) != 1) _exit(2);
    pause();
    // _exit skips destructors: the child has a copy of tmp, whose destructor would delete the
    // folder the parent is still using.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(InstanceMark(tmp.path, "deskclip").State(), TState::OtherRunning);

  kill(child, SIGKILL);
  // Waiting for the child makes sure it is really gone before the mark is tried again; kill only
  // sends the signal.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(InstanceMark(tmp.path, "deskclip").State(), TState::Held);
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceMark, RefusesALockFileSomeoneElsePlanted) {
  TempDir tmp;
  std::string target = tmp.path + "/elsewhere";
  // A link under the mark's name would let another user point our lock at any file.
  ASSERT_EQ(symlink(target.c_str(), (tmp.path + "/linked.instance").c_str()), 0);
  EXPECT_EQ(InstanceMark(tmp.path, "linked").State(), TState::Unavailable);
  // The link dangles, so opening it with creation would have made the target; its absence shows
  // the link was not followed.
  EXPECT_FALSE(fs::exists(target));

  std::string foreign = tmp.path + "/foreign.instance";
  close(open(foreign.c_str(), O_CREAT | O_WRONLY, 0666));
  ASSERT_EQ(chown(foreign.c_str(), kStranger, uid_t(-1)), 0);
  EXPECT_EQ(InstanceMark(tmp.path, "foreign").State(), TState::Unavailable);

  // An empty folder is what InstanceMarkFolder returns when it refuses, and it must lead to
  // Unavailable rather than to a path at the root.
  EXPECT_EQ(InstanceMark("", "deskclip").State(), TState::Unavailable);
}

TEST(InstanceMarkFolder, TakesTheRuntimeFolderOnlyWhenItIsPrivateAndOurs) {
  TempDir tmp;
  std::string fallback = tmp.path + "/deskclip-" + std::to_string(Me());
  std::string good = tmp.Dir("good", 0700, Me());
  std::string wide = tmp.Dir("wide", 0755, Me());
  std::string theirs = tmp.Dir("theirs", 0700, kStranger);
  std::string link = tmp.path + "/link";
  // The link points to the folder that passes on its own, so only a check of the link itself can
  // turn it down.
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);

  struct Row {
    const char* what;
    const char* runtimeDir;
    std::string expected;
  } rows[] = {
      {"private", good.c_str(), good},
      {"unset", nullptr, fallback},
      {"empty", "", fallback},
      {"readable by others", wide.c_str(), fallback},
      {"another user's", theirs.c_str(), fallback},
      {"a link", link.c_str(), fallback},
      {"missing", "/nonexistent/run", fallback},
  };
  // The "unset" row creates the fallback, so the rows after it also check that an existing private
  // one is accepted again.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(InstanceMarkFolder(row.runtimeDir, tmp.path, Me()), row.expected);
  }
}

TEST(InstanceMarkFolder, MakesTheFallbackPrivateEvenUnderAWideUmask) {
  TempDir tmp;
  // With no umask, a mode wider than 0700 would show up in full. The umask belongs to the whole
  // process, so it is restored before an assertion can leave the test.
  mode_t old = umask(0);
  std::string folder = InstanceMarkFolder(nullptr, tmp.path, Me());
  umask(old);
  ASSERT_EQ(folder, tmp.path + "/deskclip-" + std::to_string(Me()));
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(InstanceMarkFolder, RefusesAFallbackAnotherUserCouldHavePlanted) {
  std::string name = "deskclip-" + std::to_string(Me());
  struct Row {
    const char* what;
    mode_t mode;
    unsigned owner;
    bool asLink;
  } rows[] = {
      {"writable by others", 0777, Me(), false},
      {"readable by others", 0755, Me(), false},
      {"owned by another user", 0700, kStranger, false},
      {"a link to a private folder", 0700, Me(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row plants its entry under the same name, so each needs a new parent folder.
    TempDir tmp;
    if (row.asLink) {
      std::string real = tmp.Dir("real", row.mode, row.owner);
      ASSERT_EQ(symlink(real.c_str(), (tmp.path + "/" + name).c_str()), 0);
    } else {
      tmp.Dir(name, row.mode, row.owner);
    }
    // There is nowhere further to fall back to, so the answer is an empty path, not a repaired
    // folder.
    EXPECT_EQ(InstanceMarkFolder(nullptr, tmp.path, Me()), "");
  }
}
