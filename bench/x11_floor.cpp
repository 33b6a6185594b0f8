// The start-up floor on X11: the least any program that clips the screen must do before its first frame.
// One shared-memory grab of the root, a full-screen override-redirect window, mapped, then the grab,
// shaded as the program shades it, put into the window. Waits to be killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) return std::fprintf(stderr, "x11_floor: no X display with MIT-SHM\n"), 1;
  const int s = DefaultScreen(d), w = DisplayWidth(d, s), h = DisplayHeight(d, s);
  Window root = RootWindow(d, s);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap, nullptr, &shm,
                                  unsigned(w), unsigned(h));
  shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(d, &shm);
  XShmGetImage(d, root, image, 0, 0, AllPlanes);

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixmap = None;
  Window win = XCreateWindow(d, root, 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixmap, &a);
  XMapRaised(d, win);

  // Red and green to three quarters, rounded to even, blue kept: the program's shading.
  auto* p = reinterpret_cast<uint32_t*>(image->data);
  for (size_t i = 0, n = size_t(image->bytes_per_line / 4) * size_t(h); i < n; ++i) {
    uint32_t out = p[i] & 0xFF;
    for (int shift = 8; shift < 24; shift += 8) {
      const uint32_t x = 3 * ((p[i] >> shift) & 0xFF);
      out |= ((x + 1 + ((x >> 2) & 1)) >> 2) << shift;
    }
    p[i] = out;
  }
  GC gc = XCreateGC(d, win, 0, nullptr);
  XShmPutImage(d, win, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  for (;;) pause();
}
