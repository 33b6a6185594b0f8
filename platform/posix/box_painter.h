// The error box's pixels on Linux: face, title bar, stop icon, wrapped text and the OK button, drawn with
// FreeType in a font fontconfig picks, at any scale. X11 and Wayland present the same picture.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "gfx/bitmap.h"
#include "window/controls.h"
#include "window/report_layout.h"

class TBoxPainter {
 public:
  // Null when the font libraries or the box's fonts cannot be loaded: then no box can be drawn. The
  // libraries are opened when the first box shows: nothing before needs them.
  static std::unique_ptr<TBoxPainter> Open(double scale);
  virtual ~TBoxPainter() = default;

  // The box for a report on a monitor of the given size in device pixels.
  virtual errorbox::TBoxLayout Layout(std::string_view caption, std::string_view text, int monitorWidth,
                                      int monitorHeight) = 0;
  // The box's picture, the OK button up or held down.
  virtual Bitmap Paint(const errorbox::TBoxLayout& layout, bool buttonDown) = 0;
};

// The report as one line on stderr, where no box can carry it or the box shows only part of it.
void ReportToStderr(const std::string& caption, const std::string& text);

// The box's picture as a window of one picture, so a backend presents it as it presents the capture
// window: Show marks the whole box changed, an exposure marks its part (Invalidate).
class TBoxContent : public TWindow {
 public:
  TBoxContent(int width, int height);
  void Show(Bitmap picture);

 private:
  TImage* picture_;
};
