// qv-window-bench-probe: the two measures of the window benchmark, applied alike to the
// launcher and to the bare shell.
//
//   paint TITLE RRGGBB MIN_PIXELS TIMEOUT_MS
//       Waits for a mapped top-level window titled TITLE, then reads its pixels over and over
//       until at least MIN_PIXELS of them have exactly the colour RRGGBB (the page's text
//       colour: full-coverage pixels of drawn glyphs). Prints the CLOCK_MONOTONIC time of that
//       frame in seconds (the clock of Python's time.monotonic()).
//   pages PID...
//       Prints the number of distinct physical pages resident in the given processes: every
//       present page of every mapping, by page frame number, a page shared between them
//       counted once. Needs the right to read page frame numbers (root).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string title_of(Display* display, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

Window find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable &&
        title_of(display, children[i]) == title)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

long count_colour(Display* display, Window w, unsigned long colour) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display, w, &attrs)) return -1;
  XImage* image = XGetImage(display, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return -1;
  long count = 0;
  if (image->bits_per_pixel == 32) {
    for (int y = 0; y < image->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) count += (row[x] & 0xffffff) == colour;
    }
  } else {
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) count += (XGetPixel(image, x, y) & 0xffffff) == colour;
  }
  XDestroyImage(image);
  return count;
}

int paint(const std::string& title, unsigned long colour, long min_pixels, long timeout_ms) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const double deadline = monotonic_seconds() + static_cast<double>(timeout_ms) / 1000.0;
  Window w = 0;
  while (monotonic_seconds() < deadline) {
    if (!w) w = find_window(display, title);
    if (w) {
      const double taken = monotonic_seconds();
      if (count_colour(display, w, colour) >= min_pixels) {
        std::printf("%.6f\n", taken);
        XCloseDisplay(display);
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "no text on \"%s\" in time\n", title.c_str());
  XCloseDisplay(display);
  return 1;
}

// Appends the frame numbers of the present pages of one process.
void resident_frames(const std::string& pid, std::vector<uint64_t>& frames) {
  std::ifstream maps("/proc/" + pid + "/maps");
  const int pagemap = open(("/proc/" + pid + "/pagemap").c_str(), O_RDONLY);
  if (!maps || pagemap < 0) {
    if (pagemap >= 0) close(pagemap);
    return;
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<uint64_t> entries(1 << 16);
  std::string line;
  while (std::getline(maps, line)) {
    uint64_t start = 0, end = 0;
    char dash = 0;
    std::istringstream(line) >> std::hex >> start >> dash >> end;
    for (uint64_t at = start / page; at < end / page;) {
      const uint64_t n = std::min<uint64_t>(entries.size(), end / page - at);
      const ssize_t got = pread(pagemap, entries.data(), n * 8, static_cast<off_t>(at * 8));
      if (got <= 0) break;
      for (ssize_t i = 0; i < got / 8; ++i) {
        const uint64_t e = entries[i];
        if (e >> 63) frames.push_back(e & ((uint64_t{1} << 55) - 1));
      }
      at += static_cast<uint64_t>(got) / 8;
    }
  }
  close(pagemap);
}

int pages(int count, char** pids) {
  std::vector<uint64_t> frames;
  for (int i = 0; i < count; ++i) resident_frames(pids[i], frames);
  if (!frames.empty() && std::all_of(frames.begin(), frames.end(), [](uint64_t f) { return !f; })) {
    std::fprintf(stderr, "page frame numbers are hidden: run as root\n");
    return 1;
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  std::printf("%zu\n", frames.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "paint" && argc == 6)
    return paint(argv[2], std::strtoul(argv[3], nullptr, 16), std::atol(argv[4]),
                 std::atol(argv[5]));
  if (command == "pages" && argc >= 3) return pages(argc - 2, argv + 2);
  std::fprintf(stderr,
               "usage: qv-window-bench-probe paint TITLE RRGGBB MIN_PIXELS TIMEOUT_MS\n"
               "       qv-window-bench-probe pages PID...\n");
  return 2;
}
