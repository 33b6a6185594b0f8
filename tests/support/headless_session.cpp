// The headless session.
#include "tests/support/headless_session.h"

#include "app/program.h"

// Runs the program's start-up on the headless platform, then feeds it input one event at a time
// and keeps a copy of the frame a screen would show. Both constructors fill in the platform and
// hand over to Start, which makes the application, the form and the input pump in that order.
// Later mouse and key calls go through Event, while the platform's present hook copies changed
// rectangles into presented_.
HeadlessSession::HeadlessSession(Bitmap screenPicture, std::string executablePath, double monitorScale) {
  platform.screenSize = {screenPicture.Width(), screenPicture.Height()};
  platform.monitorScale = monitorScale;
  Start(std::move(screenPicture), executablePath, TMonitorChoice::Primary);
}

HeadlessSession::HeadlessSession(Bitmap picture, std::vector<TOutput> outputs, TMonitorChoice choice,
                                 std::optional<TPoint> pointer) {
  platform.outputs = std::move(outputs);
  platform.pointer = pointer;
  Start(std::move(picture), "/usr/bin/deskclip", choice);
}

void HeadlessSession::Start(Bitmap picture, const std::string& executablePath, TMonitorChoice choice) {
  platform.screen = std::move(picture);
  platform.executablePath = executablePath;
  app = std::make_unique<TApplication>(platform, ApplicationTitle(executablePath));
  CoverChosenOutputs(platform, choice);
  form = std::make_unique<TForm1>(platform);
  input = std::make_unique<TFormInput>(*form, *app, platform);
  StartProgram(platform, *input, *form);
  // The frame takes the form's size after start-up. Its first picture is composed whole, so the
  // pending dirty list is dropped first.
  presented_ = Bitmap(form->Width(), form->Height());
  form->TakeDirty();
  form->Compose(presented_.Bounds(), presented_.MutableData(), presented_.Width());
  // Hooked up last, because Present writes into presented_, which has its size only now.
  platform.present = [this] { Present(); };
  // Goes to the pump directly, not through Event, so a pointer move made by the platform during an
  // event keeps that event's list of presented areas.
  platform.movePointer = [this](int x, int y) { input->Move(0, x, y); };
}

void HeadlessSession::Present() {
  for (const TRect& r : form->TakeDirty()) {
    form->Compose(r, presented_.MutableRow(r.Top) + r.Left, presented_.Width());
    // Appended, since one event may present several times; Event empties the list beforehand.
    lastPresented_.push_back(r);
  }
}

void HeadlessSession::Event(const std::function<void()>& feed) {
  lastPresented_.clear();
  feed();
  input->Flush();
}

void HeadlessSession::Press(TMouseButton button, int x, int y, bool isDouble, TShiftState shift) {
  // In a fresh session DoubleClick presses at 1000 and 1001 ms, two Clicks at 1000 and 2000.
  clockMs_ += isDouble ? 1 : 1000;
  Event([&] { input->Press(button, shift, x, y, clockMs_); });
}

void HeadlessSession::Move(int x, int y, TShiftState shift) {
  Event([&] { input->Move(shift, x, y); });
}

void HeadlessSession::Release(TMouseButton button, int x, int y, TShiftState shift) {
  Event([&] { input->Release(button, shift, x, y); });
}

void HeadlessSession::Key(uint16_t key, TShiftState shift, bool repeat) {
  Event([&] { input->Key(key, shift, repeat); });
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
