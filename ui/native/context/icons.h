// The launcher's icons: the window icon compiled in as raw pixels, the sizes of the program
// file's icon group, and the installer's icon files by their paths (all drawn by
// ui/scripts/make-icons.mjs).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qv::ui {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;
static_assert(kWindowIconBytes == 4096, "the window icon is 32 x 32 RGBA, 8 bits a channel");

struct RgbaImage {
  int width;
  int height;
  std::span<const unsigned char> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

// Any thread.
RgbaImage window_icon();

// The program file's icon group: six PNG images of these sizes (icons/icon.ico).
inline constexpr std::array<int, 6> kExecutableIconSizes = {16, 24, 32, 48, 64, 256};

// The installer package's icon files, relative to ui/.
inline constexpr std::array<std::string_view, 5> kInstallerIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

namespace generated {
extern const unsigned char kWindowIconRgba[kWindowIconBytes];
}

}  // namespace qv::ui
