#include "tests/e2e/stallable_folder.h"

#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace xh {

StallableFolder::StallableFolder(XHarness& h, std::string backing, std::string mountPoint)
    : h_(h), backing_(std::move(backing)), mountPoint_(std::move(mountPoint)) {
  std::filesystem::create_directories(backing_);
  std::filesystem::create_directories(mountPoint_);
  server_ = h_.Launch({}, "/usr/bin/bindfs", {"-f", backing_, mountPoint_});
  constexpr long kFuseMagic = 0x65735546;
  bool mounted = false;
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
