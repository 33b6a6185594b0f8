/*
 * Runs bindfs in the foreground as a child process, so a signal to its pid freezes or continues
 * everything that serves the mount. The constructor returns only once a FUSE file system answers
 * at the mount point. The destructor continues the server first, because a stopped process acts on
 * SIGTERM only after SIGCONT.
 */
#include "tests/e2e/stallable_folder.h"

#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace xh {

StallableFolder::StallableFolder(XHarness& h, std::string backing, std::string mountPoint, int owner)
    : h_(h), backing_(std::move(backing)), mountPoint_(std::move(mountPoint)) {
  std::filesystem::create_directories(backing_);
  std::filesystem::create_directories(mountPoint_);
  std::vector<std::string> args{"-f", backing_, mountPoint_};
  if (owner >= 0) {
    if (chown(backing_.c_str(), uid_t(owner), gid_t(owner)) != 0)
      throw std::runtime_error("cannot give " + backing_ + " to uid " + std::to_string(owner));
    args.insert(args.begin(), {"-o", "allow_other"});
  }
  server_ = h_.Launch({}, "/usr/bin/bindfs", args);
  constexpr long kFuseMagic = 0x65735546;
  bool mounted = false;
  // 250 tries 20 ms apart make the 5 s limit. The type is compared because statfs also succeeds on
  // the plain directory before bindfs covers it.
  for (int i = 0; i < 250 && !mounted; ++i) {
    struct statfs st;
    mounted = statfs(mountPoint_.c_str(), &st) == 0 && st.f_type == kFuseMagic;
    if (!mounted) usleep(20000);
  }
  if (!mounted) {
    h_.Kill(server_, SIGTERM);
    h_.WaitExit(server_, 3000);
    throw std::runtime_error("bindfs did not mount: " + XHarness::ReadFile(server_.stderrPath));
  }
}

StallableFolder::~StallableFolder() {
  Resume();
  h_.Run({"/usr/bin/fusermount", "-u", "-z", mountPoint_});
  h_.Kill(server_, SIGTERM);
  h_.WaitExit(server_, 3000);
}

void StallableFolder::Stop() { kill(server_.pid, SIGSTOP); }
void StallableFolder::Resume() { kill(server_.pid, SIGCONT); }

}  // namespace xh
