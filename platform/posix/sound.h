// Sounds on Linux through libcanberra: a WAV file found by relative name plays in the background.
#pragma once
#include <cstdint>
#include <string>

struct ca_context;

// The places a sound's relative name is looked up, in order: the current folder, the executable's
// folder, and the data folder installed beside the executable's (<prefix>/share/deskclip for
// <prefix>/bin/deskclip, whatever the prefix). The first readable file wins; empty when none is there.
std::string FindSoundFile(const std::string& fileName, const std::string& executablePath);

class CanberraSound {
 public:
  CanberraSound() = default;
  ~CanberraSound();
  CanberraSound(const CanberraSound&) = delete;
  CanberraSound& operator=(const CanberraSound&) = delete;

  // Starts the sound and returns at once; a sound still playing is cut off. Silence when the file is
  // absent or cannot be played; never a default sound.
  void Play(const std::string& fileName, const std::string& executablePath);

 private:
  // Destroying the context cancels what it plays, so one lives as long as the program.
  ca_context* context_ = nullptr;
  uint32_t nextId_ = 1;
  uint32_t playingId_ = 0;
};
