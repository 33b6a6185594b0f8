// Sounds on Windows through PlaySoundW: a WAV file found by relative name plays in the background.
#pragma once
#include <string>

// The places a sound's relative name is looked up, in order: the current folder, then the executable's
// folder. The first file there wins; empty when none is.
std::string FindSoundFile(const std::string& fileName, const std::string& executablePath);

// Starts the sound and returns at once; a sound still playing is cut off. Silence when the file is absent
// or cannot be played, never the system's default sound.
void PlayWaveAsync(const std::string& fileName, const std::string& executablePath);
