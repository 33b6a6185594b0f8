// Sounds on Linux through libcanberra: a WAV file found by relative name plays in the background.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The places a sound's relative name is looked up, in order: the current folder, the executable's
// folder, and the data folder installed beside the executable's (<prefix>/share/deskclip for
// <prefix>/bin/deskclip, whatever the prefix). The first readable file wins; empty when none is there.
std::string FindSoundFile(const std::string& fileName, const std::string& executablePath);

// Opening the sound device loads the sound stack (ALSA and its plugins, or the sound server's client)
// and may connect to a server: tens of milliseconds. All of it, the loading of libcanberra itself
// included, happens on a worker thread of this object, so Play returns at once and the caller's
// next steps (the first frame) do not wait for the device. The device is opened only once the caller
// says so (OpenDevice): the sound stack does not survive its allocations failing (PipeWire's ALSA
// plugin crashes), and during the start the window's buffers compete with it for memory.
class CanberraSound {
 public:
  CanberraSound() = default;
  ~CanberraSound();  // cancels what still plays, as the end of the program does
  CanberraSound(const CanberraSound&) = delete;
  CanberraSound& operator=(const CanberraSound&) = delete;

  // Starts the sound as soon as the device is open and returns at once; a sound still playing is cut
  // off. Silence when the file is absent or cannot be played; never a default sound.
  void Play(const std::string& fileName, const std::string& executablePath);
  // From now on the worker opens the device and plays what is asked for, beginning with the sound asked
  // for last.
  void OpenDevice();

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;  // the full path of the sound to start next; empty when none waits
  bool quit_ = false;
  bool deviceAllowed_ = false;
  std::thread worker_;  // started by the first Play
};
