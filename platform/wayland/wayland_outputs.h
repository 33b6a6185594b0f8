// The outputs the compositor announces, what each tells about itself, and the one the window covers.
//
// The output is the one at logical (0, 0) as xdg-output reports it, else the first one announced: the
// one a desktop puts top left, which is where sway and most wlroots desktops put their first output.
// (`--monitor pointer` may take another: WaylandPlatform::FollowPointer.)
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/types.h"
#include "platform/wayland/portal_picture.h"
#include "platform/wayland/wayland_owner.h"

namespace wayland {

// One announced output and what it told about itself.
struct Output {
  uint32_t name = 0;
  Owned<wl_output> output;
  Owned<zxdg_output_v1> xdgOutput;  // destroyed before its output
  int modeWidth = 0, modeHeight = 0;  // the current mode, device pixels
  int transform = 0;
  int scale = 1;
  int logicalX = 0, logicalY = 0;  // from xdg-output; 0, 0 without it
  int logicalWidth = 0, logicalHeight = 0;  // from xdg-output; 0 without it
  bool logicalKnown = false;
  std::string connector;  // the compositor's name for it ("DP-1"), from wl_output 4 or xdg-output; may be empty
};
using Outputs = std::vector<std::unique_ptr<Output>>;

// Binds the announced output `name` and listens to what it tells, through `manager` too where there is one.
std::unique_ptr<Output> BindOutput(wl_registry* registry, uint32_t name, uint32_t version,
                                   zxdg_output_manager_v1* manager);
// Asks `manager` where the output lies on the desktop.
void ListenToXdgOutput(Output& output, zxdg_output_manager_v1* manager);

// The output the window covers (see above); null when no output has a size.
Output* ChooseOutput(const Outputs& outputs);
// The output's size in device pixels, as it is turned.
TPoint DeviceSize(const Output& output);
// Where an output lies on the desktop; without xdg-output, at the origin with its size at its scale.
TOutputPlace PlaceOf(const Output& output, TPoint device);
// The desktop around `place`: with every output xdg-output placed.
TRect DesktopAround(const Outputs& outputs, const TOutputPlace& place);

// Where outputs lie on one desk of device pixels, for a window over several of them: each output's logical
// top left times the largest scale among them (rounded up), at its own device size. Outputs of one scale
// tile there as they do on the desktop; beside one of a smaller scale a gap opens, never an overlap.
std::vector<TRect> DeviceDesk(const std::vector<TOutputPlace>& places);

// Device pixels per logical pixel: the device width over the logical width xdg-output tells, to 1/120
// (the step fractional scales come in), so 1.25 and 1.5 come out exact where the compositor announces
// only the integer above them; without xdg-output, or where that ratio is not within the step below the
// announced integer (a layout in device pixels, as mutter's without fractional scaling), the announced
// integer scale.
double ExactScale(const Output& output);

// The device pixel under a pointer position of a surface at `scale` device pixels per logical one. A
// position arrives in 1/256 of a logical pixel, rounded to the nearest: one on a device pixel's corner
// may come a hair before it, which must not give the pixel before.
int DevicePixel(double logical, double scale);

}  // namespace wayland
