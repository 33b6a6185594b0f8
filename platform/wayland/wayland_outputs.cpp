// The outputs: what wl_output and xdg-output tell about each, and the one the window covers.
#include "platform/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace wayland {

namespace {

// Keeps one Output record per monitor, filled in by wl_output and xdg-output events, and derives
// sizes, scales and positions from it. BindOutput and ListenToXdgOutput register the record itself
// as listener data, so its fields hold useful values only once those events have been dispatched.
// The remaining functions only read the records: DeviceSize gives the pixel size, PlaceOf pairs it
// with the logical rectangle, and DeviceDesk lays such pairs out in one space of device pixels.
Output* OutputOf(void* data) { return static_cast<Output*>(data); }

void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
  OutputOf(data)->transform = transform;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // A compositor may list modes that are not in use; only the current one sets the size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  OutputOf(data)->modeWidth = width;
  OutputOf(data)->modeHeight = height;
}
void OutputDone(void*, wl_output*) {}
// At least 1, since PlaceOf divides by it.
void OutputScale(void* data, wl_output*, int32_t scale) { OutputOf(data)->scale = std::max(scale, 1); }
void OutputName(void* data, wl_output*, const char* name) { OutputOf(data)->connector = name ? name : ""; }
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{OutputGeometry, OutputMode,        OutputDone,
                                         OutputScale,    OutputName,        OutputDescription};

void XdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  OutputOf(data)->logicalX = x;
  OutputOf(data)->logicalY = y;
  OutputOf(data)->logicalKnown = true;
}
void XdgOutputSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  OutputOf(data)->logicalWidth = width;
  OutputOf(data)->logicalHeight = height;
}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void* data, zxdg_output_v1*, const char* name) {
  // The name from wl_output wins in either order: it overwrites, while this one only fills a gap.
  if (OutputOf(data)->connector.empty() && name) OutputOf(data)->connector = name;
}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{XdgOutputPosition, XdgOutputSize, XdgOutputDone, XdgOutputName,
                                                 XdgOutputDescription};

bool AtOrigin(const Output& o) { return o.logicalKnown && o.logicalX == 0 && o.logicalY == 0; }

}  // namespace

std::unique_ptr<Output> BindOutput(wl_registry* registry, uint32_t name, uint32_t version,
                                   zxdg_output_manager_v1* manager) {
  auto o = std::make_unique<Output>();
  o->name = name;
  o->output.reset(static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u))));
  // The listener keeps this raw address, so the Output must stay where it is on the heap; moving
  // the unique_ptr into a growing vector does not disturb it.
  wl_output_add_listener(o->output.get(), &kOutputListener, o.get());
  if (manager) ListenToXdgOutput(*o, manager);
  return o;
}

void ListenToXdgOutput(Output& output, zxdg_output_manager_v1* manager) {
  output.xdgOutput.reset(zxdg_output_manager_v1_get_xdg_output(manager, output.output.get()));
  zxdg_output_v1_add_listener(output.xdgOutput.get(), &kXdgOutputListener, &output);
}

// The first output with a known mode, unless a later one lies at the logical origin; null while no
// mode has come.
Output* ChooseOutput(const Outputs& outputs) {
  Output* chosen = nullptr;
  for (const auto& o : outputs)
    if (o->modeWidth > 0 && o->modeHeight > 0 && (!chosen || (AtOrigin(*o) && !AtOrigin(*chosen))))
      chosen = o.get();
  return chosen;
}

TPoint DeviceSize(const Output& output) {
  const bool turned = output.transform % 2 == 1;  // 90 and 270 degrees, flipped or not
  // A 1920x1080 mode with transform 1 gives 1080x1920.
  return turned ? TPoint{output.modeHeight, output.modeWidth} : TPoint{output.modeWidth, output.modeHeight};
}

TOutputPlace PlaceOf(const Output& o, TPoint device) {
  // Without a logical size the announced scale stands in: 3840 device pixels at scale 2 make 1920.
  const int w = o.logicalWidth > 0 ? o.logicalWidth : device.X / o.scale;
  const int h = o.logicalHeight > 0 ? o.logicalHeight : device.Y / o.scale;
  return {{o.logicalX, o.logicalY, o.logicalX + w, o.logicalY + h}, device};
}

double ExactScale(const Output& o) {
  if (o.logicalWidth <= 0) return o.scale;
  // Rounded to the 120ths in which fractional scales are told, as logical sizes are whole numbers:
  // 2560 over 1707 is about 1.4997 and becomes 1.5.
  const double ratio = std::round(120.0 * DeviceSize(o).X / o.logicalWidth) / 120.0;
  // A compositor whose layout is in device pixels (mutter without fractional scaling) tells a logical
  // size of the device size: its scale is the announced one.
  return ratio > o.scale - 1 ? ratio : o.scale;
}

// Positions are scaled by the largest ratio, sizes stay each output's own. With a 1920 wide output
// at scale 1 and, right of it, a 3840 wide one at scale 2, the second starts at 3840 and leaves
// 1920 to 3840 empty.
std::vector<TRect> DeviceDesk(const std::vector<TOutputPlace>& places) {
  double most = 1;
  for (const TOutputPlace& p : places)
    if (p.logical.Width() > 0) most = std::max(most, double(p.device.X) / double(p.logical.Width()));
  // Rounded up: an output's device width is at most its logical width times `most`, so the next one,
  // rounded up from its own logical left, never begins inside it. (The hair keeps an exact product from
  // rounding up past itself.)
  auto at = [most](int32_t logical) { return int32_t(std::ceil(double(logical) * most - 1e-6)); };
  std::vector<TRect> desk;
  for (const TOutputPlace& p : places) {
    const int32_t left = at(p.logical.Left), top = at(p.logical.Top);
    desk.push_back({left, top, left + p.device.X, top + p.device.Y});
  }
  return desk;
}

int DevicePixel(double logical, double scale) { return int(std::floor(logical * scale + scale / 512.0)); }

TRect DesktopAround(const Outputs& outputs, const TOutputPlace& place) {
  // Starting from the given place keeps the result usable when no output has told its logical
  // geometry.
  TRect desktop = place.logical;
  for (const auto& o : outputs)
    if (o->logicalKnown && o->logicalWidth > 0 && o->logicalHeight > 0)
      desktop = Union(desktop, PlaceOf(*o, {}).logical);
  return desktop;
}

}  // namespace wayland
