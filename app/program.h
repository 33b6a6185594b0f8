// The program's start-up sequence, written once for every backend, and where it hands over to the end
// (platform/end.h).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "window/application.h"
#include "window/form.h"
#include "window/form_input.h"
#include "window/monitor_choice.h"

// Tells the platform which of its outputs the window covers; false when it has none to cover.
bool CoverChosenOutputs(TPlatform& platform, TMonitorChoice choice);

// What a start says when the window system gave no picture of the screen (a failed or mis-sized grab).
inline constexpr const char* kNoScreenPicture = "cannot take a picture of the screen";

// After the guard and the window system: the native window for the form and its input pump, the creation handler (an error
// there is reported and start-up goes on), and the centring of the first showing. Run then shows it. A
// creation that went through without a picture of the screen throws (kNoScreenPicture).
void StartProgram(TPlatform& platform, TFormInput& input, TForm1& form);

// Connects to a window system on top of an OS family; null with a one-line reason when that fails.
using TOpenWindowSystem = std::function<std::unique_ptr<TPlatform>(TOsServices& os, std::string& error)>;

// The whole program: the single-instance guard (another instance running: a silent end with 0), the
// window system (none: its failure reported and 1), the monitors to cover (none: reported and 1),
// start-up, the message loop, and the end once the window is closed from outside (platform/end.h).
// An error that leaves the window system, the form or the loop is a start-up failure: the same end
// without the window system, which is gone by then: reported (an allocation as "Out of memory"), the
// mark released, 1.
int RunProgram(TOsServices& os, const TOpenWindowSystem& open, TMonitorChoice monitor = TMonitorChoice::Primary);
