// One covered output's part of the window: where it lies in the window, its grab, the cover over it and
// the two buffers its frames go through. A window over several outputs has one of these for each.
#pragma once
#include <memory>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/types.h"
#include "platform/wayland/wayland_cover.h"
#include "platform/wayland/wayland_grab.h"
#include "platform/wayland/wayland_outputs.h"
#include "platform/wayland/wayland_present.h"

namespace wayland {

struct View {
  View(Output& o, const TRect& r) : output(&o), rect(r) {}
  // The listeners hold the addresses of its cover and its capture.
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Output* output;
  TRect rect;  // its part of the window, in the window's device pixels: the output's device size
  // Its grab: the compositor's copy under way, or the portal's or KWin's picture of the output.
  std::unique_ptr<Capture> capture;
  Bitmap picture;
  // Declared in the order they are made: the buffers go before the cover that shows them.
  Cover cover;
  std::unique_ptr<BufferPair> buffers;
  std::vector<TRect> pendingDirty;  // changed areas not yet on a buffer
  int shownWidth = 0, shownHeight = 0;  // the logical size the frames on the buffers were made for
};

using Views = std::vector<std::unique_ptr<View>>;

}  // namespace wayland
