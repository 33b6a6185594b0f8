// The single-instance mark on Windows: a named mutex called after the executable's file name. Creating
// it tests and takes it in one step; the system drops it when its holder ends, however it ends.
#pragma once
#include <string>
#include <string_view>

#include "platform/os_services.h"

// The mark's name: the file-name part of the executable's path (after the last "\" or "/"), case kept.
std::wstring InstanceMutexName(std::string_view executablePath);

class InstanceMark {
 public:
  explicit InstanceMark(const std::wstring& name);
  ~InstanceMark() { Release(); }
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;

  TInstanceState State() const { return state_; }
  void Release();

 private:
  void* mutex_ = nullptr;
  TInstanceState state_ = TInstanceState::Unavailable;
};

// The running program's own full path (GetModuleFileNameW); empty when unknown.
std::string OwnExecutablePath();
