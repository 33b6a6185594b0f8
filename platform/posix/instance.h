// The single-instance mark on a POSIX system: an advisory lock on a file named after the executable,
// in a folder only this user can write to. The kernel drops the lock when its holder ends, however it ends.
#pragma once
#include <string>
#include <string_view>

#include "platform/os_services.h"

// The mark's name: the file-name part of the executable's path (after the last "/"), letter case kept.
std::string InstanceMutexName(std::string_view executablePath);

// The folder for marks: runtimeDir when it is a real directory owned by `uid` with mode 0700, else
// <tmpRoot>/deskclip-<uid>, created 0700 if missing and accepted only with the same checks (so another
// user cannot plant it). Empty when neither is usable.
std::string InstanceMarkFolder(const char* runtimeDir, const std::string& tmpRoot, unsigned uid);

class InstanceMark {
 public:
  using TState = TInstanceState;

  // Tests for the mark and takes it in one step.
  InstanceMark(const std::string& folder, const std::string& name);
  ~InstanceMark() { Release(); }
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;

  TState State() const { return state_; }
  // Gives the mark up; a later instance may then take it.
  void Release();

 private:
  int fd_ = -1;
  TState state_ = TState::Unavailable;
};

// The running program's own full path, as the kernel knows it (/proc/self/exe); empty when unreadable.
std::string OwnExecutablePath();
