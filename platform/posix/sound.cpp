// Sounds through libcanberra, looked up beside the program and kept quiet when there is no device.
#include "platform/posix/sound.h"

#include <canberra.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool ReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Without a sound device ALSA prints several lines of complaints; the silence is all the user should get.
// ALSA is loaded by canberra's backend, so its error hook is reached through the dynamic linker.
void SilenceAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(IgnoreAlsaError);
}

void Finished(ca_context*, uint32_t, int, void*) {}

}  // namespace

std::string FindSoundFile(const std::string& fileName, const std::string& executablePath) {
  std::vector<std::string> candidates{fileName};
  const size_t slash = executablePath.rfind('/');
  if (slash != std::string::npos) {
    const std::string folder = executablePath.substr(0, slash);
    candidates.push_back(folder + "/" + fileName);
    candidates.push_back(folder + "/../share/deskclip/" + fileName);
  }
  for (std::string& path : candidates) {
    if (!ReadableFile(path)) continue;
    if (path[0] == '/') return path;
    // canberra reads the file later, possibly after a change of folder: hand it a full path.
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
  }
  return {};
}

CanberraSound::~CanberraSound() {
  if (context_) ca_context_destroy(context_);
}

void CanberraSound::Play(const std::string& fileName, const std::string& executablePath) {
  std::string path = FindSoundFile(fileName, executablePath);
  if (path.empty()) return;
  if (!context_) {
    SilenceAlsa();
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "deskclip", nullptr);
  }
  if (playingId_) ca_context_cancel(context_, playingId_);
  ca_proplist* props = nullptr;
  if (ca_proplist_create(&props) != CA_SUCCESS) return;
  ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, path.c_str());
  ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
  uint32_t id = nextId_++;
  playingId_ = ca_context_play_full(context_, id, props, Finished, nullptr) == CA_SUCCESS ? id : 0;
  ca_proplist_destroy(props);
}
