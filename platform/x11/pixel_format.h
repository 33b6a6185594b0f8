// How the screen's pixel values read as the program's 0x00RRGGBB words and back: through the channel
// masks of a TrueColor visual, or through the colormap of an indexed one (8-bit PseudoColor and kin).
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

class XPixelFormat {
 public:
  // The format of windows on `visual` with `colormap`. On an indexed visual a colour cube is allocated in
  // the colormap (shared cells, so other programs keep their colours) for the pixels the program puts.
  // Invalid, with the reason in `error`, for a visual the program cannot show right.
  XPixelFormat(Display* display, Visual* visual, int depth, Colormap colormap, std::string& error);
  bool Valid() const { return valid_; }

  // Pixels that are 0xXXRRGGBB words in this machine's byte order: frames go out as they are.
  bool Standard(const XImage* image) const;

  uint32_t ToRgb(unsigned long pixel) const;
  unsigned long FromRgb(uint32_t rgb) const;

 private:
  void ReadPalette(Display* display, Colormap colormap, int cells);
  void AllocateCube(Display* display, Colormap colormap);
  void BuildNearest();

  bool valid_ = false;
  bool indexed_ = false;
  int visualClass_ = TrueColor;
  unsigned long redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
  std::vector<uint32_t> palette_;         // cell -> 0x00RRGGBB, as the colormap held it at start
  std::vector<unsigned long> ownCells_;   // the cells allocated for putting pixels
  std::vector<unsigned long> nearest_;    // 15-bit colour -> the closest of ownCells_
};
