/*
 * Forwards each request to the application handle and keeps no state itself.
 */
#include "core/window_commands.h"

namespace qv::core {

void flash_window(App& app, bool on) {
  (void)app.request_user_attention("main", on ? Attention::Critical : Attention::None);
}

void quit_app(App& app) {
  app.exit(0);
}

}  // namespace qv::core
