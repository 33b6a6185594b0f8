// The headless platform.
#include "platform/headless/headless.h"

namespace {
// File calls go to a real file system when its hook is set, otherwise to the in-memory sets.
// Either way they are counted first, and the count rises only outside RunBlockingWork.
std::string FolderOf(const std::string& path, char separator) {
  const size_t at = path.rfind(separator);
  return at == std::string::npos ? std::string() : path.substr(0, at);
}
}  // namespace

bool HeadlessPlatform::NameTaken(const std::string& path) {
  CountFileCall();
  if (realNameTaken) return realNameTaken(path);
  return files.count(path) > 0 || folders.count(path) > 0;
}

TPublishResult HeadlessPlatform::PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  CountFileCall();
  if (realPublish) return realPublish(path, bytes);
  // A path without a separator has the empty string as its folder, which must itself be listed.
  if (!folders.count(FolderOf(path, pathSeparator))) return TPublishResult::CannotCreate;
  if (files.count(path) || folders.count(path)) return TPublishResult::NameTaken;
  files[path] = bytes;
  return TPublishResult::Published;
}

void HeadlessPlatform::RunBlockingWork(const std::function<void()>& work) {
  ++blockingWorks;
  // Restoring the saved value, also on a throw, keeps a nested call from ending the outer work's
  // mark.
  const bool outer = inBlockingWork_;
  inBlockingWork_ = true;
  try {
    work();
  } catch (...) {
    inBlockingWork_ = outer;
    throw;
  }
  inBlockingWork_ = outer;
}
