#include "platform/posix/blocking_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/posix/descriptors.h"

namespace {
// The work's thread, joined however the loop beside it ends: the work holds references into its caller,
// so it must have ended before a throw from the loop unwinds them.
class JoinedThread {
 public:
  template <typename F>
  explicit JoinedThread(F&& f) : thread_(std::forward<F>(f)) {}
  ~JoinedThread() { thread_.join(); }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

 private:
  std::thread thread_;
};
}  // namespace

std::exception_ptr RunBesideWork(const std::function<void()>& work, const std::function<bool(int doneFd)>& serve) {
  int done[2];
  if (pipe2(done, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const FileDescriptor doneRead(done[0]);
  FileDescriptor doneWrite(done[1]);
  std::exception_ptr error;
  {
    JoinedThread worker([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      doneWrite.Close();
    });
    while (!serve(doneRead.Get())) {
    }
  }
  return error;
}
