/*
 * Wraps the compiled-in pixels in a view without copying them.
 */
#include "context/icons.h"

namespace qv::ui {

RgbaImage window_icon() {
  return {kWindowIconSize, kWindowIconSize, std::span(generated::kWindowIconRgba)};
}

}  // namespace qv::ui
