// qv-x11-probe: what the window tests need of an X display without a window manager.
//
//   find TITLE TIMEOUT_MS   waits for a mapped top-level window titled TITLE; prints its id
//   count TITLE             prints how many mapped top-level windows have that title
//   geometry ID             prints "W H" of the window
//   min-size ID             prints the minimum size of its size hints, "W H"
//   icon ID                 prints the sizes in its _NET_WM_ICON, "WxH ..."
//   urgent ID               prints 1 when its WM_HINTS ask for attention, else 0
//   screenshot ID FILE      writes the window's pixels to FILE (PNG); prints the number of
//                           distinct colours
//   region ID X Y W H       prints a digest of the pixels of that part of the window (so two
//                           moments can be compared) and the number of distinct colours
//   pixels ID RRGGBB        prints how many of the window's pixels have exactly that colour
//   focus ID                gives it the input focus
//   type ID TEXT            gives it the input focus and types TEXT on the keyboard, a line
//                           feed as the Return key
//   unfocus                 takes the input focus away from every window
//   close ID                asks it to close (WM_DELETE_WINDOW), as a window manager does
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* g_display = nullptr;

std::string title_of(Window w) {
  Atom utf8 = XInternAtom(g_display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(g_display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(g_display, w, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(g_display, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

std::vector<Window> mapped_top_levels(const std::string& title) {
  Window root = DefaultRootWindow(g_display), parent, *children = nullptr;
  unsigned int n = 0;
  std::vector<Window> found;
  if (!XQueryTree(g_display, root, &root, &parent, &children, &n)) return found;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(g_display, children[i], &attrs) || attrs.map_state != IsViewable)
      continue;
    if (title_of(children[i]) == title) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

Window parse_id(const char* text) {
  return static_cast<Window>(std::strtoul(text, nullptr, 0));
}

int find(const std::string& title, long timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    auto windows = mapped_top_levels(title);
    if (!windows.empty()) {
      std::printf("0x%lx\n", windows.front());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "no window titled \"%s\"\n", title.c_str());
  return 1;
}

int geometry(Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(g_display, w, &attrs)) return 1;
  std::printf("%d %d\n", attrs.width, attrs.height);
  return 0;
}

int min_size(Window w) {
  XSizeHints hints;
  long supplied = 0;
  if (!XGetWMNormalHints(g_display, w, &hints, &supplied) || !(hints.flags & PMinSize)) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%d %d\n", hints.min_width, hints.min_height);
  return 0;
}

int icon(Window w) {
  Atom net_icon = XInternAtom(g_display, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(g_display, w, net_icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    std::printf("none\n");
    return 0;
  }
  const auto* values = reinterpret_cast<const unsigned long*>(data);  // 32-bit items as longs
  std::string sizes;
  for (unsigned long i = 0; i + 2 <= count;) {
    const unsigned long width = values[i], height = values[i + 1];
    sizes += (sizes.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
    i += 2 + width * height;
  }
  XFree(data);
  std::printf("%s\n", sizes.c_str());
  return 0;
}

int urgent(Window w) {
  XWMHints* hints = XGetWMHints(g_display, w);
  const bool on = hints && (hints->flags & XUrgencyHint);
  if (hints) XFree(hints);
  std::printf("%d\n", on ? 1 : 0);
  return 0;
}

int screenshot(Window w, const char* file) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(g_display, w, &attrs)) return 1;
  XImage* image = XGetImage(g_display, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return 1;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attrs.width, attrs.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::set<unsigned long> colours;
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      colours.insert(p & 0xffffff);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = (p >> 16) & 0xff;
      out[1] = (p >> 8) & 0xff;
      out[2] = p & 0xff;
    }
  }
  XDestroyImage(image);
  const gboolean saved = gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::printf("%zu\n", colours.size());
  return saved ? 0 : 1;
}

int region(Window w, int x, int y, int width, int height) {
  XImage* image = XGetImage(g_display, w, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return 1;
  // FNV-1a over the pixels' colours.
  std::uint64_t digest = 14695981039346656037ull;
  std::set<unsigned long> colours;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(image, col, row) & 0xffffff;
      colours.insert(p);
      for (int shift = 0; shift < 24; shift += 8) {
        digest ^= (p >> shift) & 0xff;
        digest *= 1099511628211ull;
      }
    }
  }
  XDestroyImage(image);
  std::printf("%016llx %zu\n", static_cast<unsigned long long>(digest), colours.size());
  return 0;
}

// Presses and releases the key of one character (Shift held when the layout needs it).
bool type_char(char c) {
  const KeySym sym = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
  const KeyCode code = XKeysymToKeycode(g_display, sym);
  if (code == 0) return false;
  const bool shift = XkbKeycodeToKeysym(g_display, code, 0, 0) != sym;
  const KeyCode shift_code = XKeysymToKeycode(g_display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(g_display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(g_display, code, True, CurrentTime);
  XTestFakeKeyEvent(g_display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(g_display, shift_code, False, CurrentTime);
  XSync(g_display, False);
  // One key at a time, as a person types: the receiving toolkit may act on each.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

int type_text(Window w, const std::string& text) {
  XSetInputFocus(g_display, w, RevertToPointerRoot, CurrentTime);
  XSync(g_display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!type_char(text[i])) {
      std::fprintf(stderr, "no key for '%c'\n", text[i]);
      return 1;
    }
    // The first key may open a text field to type into (a file dialog's location entry).
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return 0;
}

int pixels(Window w, unsigned long colour) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(g_display, w, &attrs)) return 1;
  XImage* image = XGetImage(g_display, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return 1;
  long count = 0;
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) count += (XGetPixel(image, x, y) & 0xffffff) == colour;
  }
  XDestroyImage(image);
  std::printf("%ld\n", count);
  return 0;
}

int close_window(Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(g_display, w, False, NoEventMask, &event);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv-x11-probe COMMAND ...\n");
    return 2;
  }
  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  // Windows come and go while they are looked at; a request about one that has just gone
  // fails, and the lookups treat that as "not there" instead of ending the probe.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string command = argv[1];
  int rc = 2;
  if (command == "find" && argc == 4)
    rc = find(argv[2], std::atol(argv[3]));
  else if (command == "count" && argc == 3) {
    std::printf("%zu\n", mapped_top_levels(argv[2]).size());
    rc = 0;
  } else if (command == "geometry" && argc == 3)
    rc = geometry(parse_id(argv[2]));
  else if (command == "min-size" && argc == 3)
    rc = min_size(parse_id(argv[2]));
  else if (command == "icon" && argc == 3)
    rc = icon(parse_id(argv[2]));
  else if (command == "urgent" && argc == 3)
    rc = urgent(parse_id(argv[2]));
  else if (command == "screenshot" && argc == 4)
    rc = screenshot(parse_id(argv[2]), argv[3]);
  else if (command == "region" && argc == 7)
    rc = region(parse_id(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atoi(argv[6]));
  else if (command == "type" && argc == 4)
    rc = type_text(parse_id(argv[2]), argv[3]);
  else if (command == "pixels" && argc == 4)
    rc = pixels(parse_id(argv[2]), std::strtoul(argv[3], nullptr, 16));
  else if (command == "focus" && argc == 3) {
    XSetInputFocus(g_display, parse_id(argv[2]), RevertToPointerRoot, CurrentTime);
    rc = 0;
  } else if (command == "unfocus" && argc == 2) {
    XSetInputFocus(g_display, None, RevertToNone, CurrentTime);
    rc = 0;
  } else if (command == "close" && argc == 3)
    rc = close_window(parse_id(argv[2]));
  else
    std::fprintf(stderr, "qv-x11-probe: bad command line\n");
  XSync(g_display, False);
  XCloseDisplay(g_display);
  return rc;
}
