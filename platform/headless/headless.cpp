// The headless platform and session.
#include "platform/headless/headless.h"

#include "app/program.h"

namespace {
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
  if (!folders.count(FolderOf(path, pathSeparator))) return TPublishResult::CannotCreate;
  if (files.count(path) || folders.count(path)) return TPublishResult::NameTaken;
  files[path] = bytes;
  return TPublishResult::Published;
}

void HeadlessPlatform::RunBlockingWork(const std::function<void()>& work) {
  ++blockingWorks;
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

HeadlessSession::HeadlessSession(Bitmap screenPicture, std::string executablePath) {
  platform.screenSize = {screenPicture.Width(), screenPicture.Height()};
  platform.screen = std::move(screenPicture);
  platform.executablePath = executablePath;
  app = std::make_unique<TApplication>(platform, ApplicationTitle(executablePath));
  form = std::make_unique<TForm1>(platform);
  StartProgram(platform, *app, *form);
  presented_ = Bitmap(form->Width(), form->Height());
  form->TakeDirty();
  form->Compose(presented_.Bounds(), presented_.MutableData(), presented_.Width());
}

void HeadlessSession::Present() {
  lastPresented_ = form->TakeDirty();
  for (const TRect& r : lastPresented_)
    form->Compose(r, presented_.MutableRow(r.Top) + r.Left, presented_.Width());
}

void HeadlessSession::Press(TMouseButton button, int x, int y, bool isDouble, TShiftState shift) {
  app->Guarded([&] { form->MouseDown(button, isDouble, shift, x, y); });
  Present();
}

void HeadlessSession::Move(int x, int y, TShiftState shift) {
  app->Guarded([&] { form->MouseMove(shift, x, y); });
  Present();
}

void HeadlessSession::Release(TMouseButton button, int x, int y, TShiftState shift) {
  app->Guarded([&] { form->MouseUp(button, shift, x, y); });
  Present();
}

void HeadlessSession::Key(uint16_t key, TShiftState shift) {
  app->Guarded([&] { form->KeyDown(key, shift); });
  Present();
}

void HeadlessSession::Click(int x, int y) {
  Press(TMouseButton::mbLeft, x, y);
  Release(TMouseButton::mbLeft, x, y);
}

void HeadlessSession::DoubleClick(int x, int y) {
  Click(x, y);
  Press(TMouseButton::mbLeft, x, y, true);
  Release(TMouseButton::mbLeft, x, y);
}
