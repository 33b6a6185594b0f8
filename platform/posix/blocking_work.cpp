#include "platform/posix/blocking_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

std::exception_ptr RunBesideWork(const std::function<void()>& work, const std::function<bool(int doneFd)>& serve) {
  int done[2];
  if (pipe2(done, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    close(done[1]);
  });
  while (!serve(done[0])) {
  }
  worker.join();
  close(done[0]);
  return error;
}
