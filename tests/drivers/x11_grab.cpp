// Writes what an X11 window shows as a PNG, for the tests of the SDL
// backend's presentation under Xvfb:
//   morlin_x11_grab WINDOW_ID OUT.png
// WINDOW_ID is decimal or 0x hex (as xdotool prints it). Exit 1 when the
// window cannot be read.

// Before the X11 headers, whose macros (None, ...) would clash with it.
#include "platform/headless/headless.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morlin_x11_grab WINDOW_ID OUT.png\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_grab: no display\n");
    return 1;
  }
  const Window win = Window(std::strtoul(argv[1], nullptr, 0));
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win, &a)) return 1;
  XImage* img = XGetImage(dpy, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "x11_grab: cannot read the window\n");
    return 1;
  }
  std::vector<uint8_t> rgb(size_t(a.width) * size_t(a.height) * 3);
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
      o[0] = uint8_t((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = uint8_t((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = uint8_t((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  XDestroyImage(img);
  XCloseDisplay(dpy);
  return plat::headless::write_png(argv[2], a.width, a.height, rgb.data()) ? 0 : 1;
}
