// The Quorvale Launcher. It takes no command-line options and reads no configuration at
// start-up: everything it needs is compiled in or read later by the page's commands.
#include "app/start.h"

int main() {
  qv::app::run();
}
