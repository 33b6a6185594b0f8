// Sounds through libcanberra, looked up beside the program and kept quiet when there is no device.
#include "platform/posix/sound.h"

#include <canberra.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "platform/posix/dynamic_library.h"
#include "platform/posix/room_to_spare.h"

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool ReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Without a sound device ALSA prints several lines of complaints; the silence is all the user should get.
// ALSA is loaded by canberra's backend, so its error hook is reached through the dynamic linker.
void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(IgnoreAlsaError);
}

// libcanberra, opened by the worker on the first sound.
#define CANBERRA_FUNCTIONS(X) \
  X(ca_context_create, contextCreate) \
  X(ca_context_destroy, contextDestroy) \
  X(ca_context_change_props, changeProps) \
  X(ca_context_cancel, cancel) \
  X(ca_context_play_full, playFull) \
  X(ca_proplist_create, proplistCreate) \
  X(ca_proplist_sets, proplistSets) \
  X(ca_proplist_destroy, proplistDestroy)
struct Canberra {
  CANBERRA_FUNCTIONS(DESKCLIP_FUNCTION_POINTER)
};

bool LoadCanberra(void* library, Canberra& table) { return library CANBERRA_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }

// Null when libcanberra cannot be loaded: silence, like a missing device.
const Canberra* CanberraApi() {
  static Canberra api;
  static const bool loaded = [] {
    return LoadCanberra(dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL), api);
  }();
  return loaded ? &api : nullptr;
}

void Finished(ca_context*, uint32_t, int, void*) {}

// What the sound stack is sure to find when it opens the device and starts a sound: a sound server's
// client makes its threads (their stacks) and memory pools.
constexpr size_t kSoundRoom = 32 << 20;

// What the worker holds: one context for the program's life, since destroying it cancels what it plays.
struct Player {
  const Canberra* api = nullptr;
  ca_context* context = nullptr;
  uint32_t nextId = 1;
  uint32_t playingId = 0;

  ~Player() {
    if (context) api->contextDestroy(context);
  }

  void Play(const std::string& path) {
    if (!RoomToSpare(kSoundRoom)) return;  // silence rather than a crash
    if (!context) {
      api = CanberraApi();
      if (!api) return;
      SilenceAlsa();
      if (api->contextCreate(&context) != CA_SUCCESS) {
        context = nullptr;
        return;
      }
      api->changeProps(context, CA_PROP_APPLICATION_NAME, "deskclip", nullptr);
    }
    if (playingId) api->cancel(context, playingId);
    ca_proplist* props = nullptr;
    if (api->proplistCreate(&props) != CA_SUCCESS) return;
    api->proplistSets(props, CA_PROP_MEDIA_FILENAME, path.c_str());
    api->proplistSets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    const uint32_t id = nextId++;
    playingId = api->playFull(context, id, props, Finished, nullptr) == CA_SUCCESS ? id : 0;
    api->proplistDestroy(props);
  }
};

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void CanberraSound::Play(const std::string& fileName, const std::string& executablePath) {
  std::string path = FindSoundFile(fileName, executablePath);
  if (path.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(path);  // a sound not yet started gives way to the newer one
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { Serve(); });
      } catch (const std::system_error&) {
        return;  // no thread to be had (memory or a process limit): silence, as without a device
      }
    }
  }
  wake_.notify_one();
}

void CanberraSound::OpenDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceAllowed_ = true;
  }
  wake_.notify_one();
}

void CanberraSound::Serve() {
  Player player;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || (deviceAllowed_ && !pending_.empty()); });
    if (quit_) return;
    const std::string path = std::move(pending_);
    pending_.clear();
    lock.unlock();
    player.Play(path);
    lock.lock();
  }
}
