// The two things the page needs of the window, done through the application handle.
#pragma once

#include "core/app.h"

namespace qv::core {

// Any thread. With `on`, the window "main" asks for the user's attention until it comes
// to the foreground; without, a request going on ends. Whatever the window reports is ignored.
void flash_window(App& app, bool on);

// Any thread. Asks the application to exit with code 0 once this command has replied.
void quit_app(App& app);

}  // namespace qv::core
