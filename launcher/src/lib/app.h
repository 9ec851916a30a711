// The running application as commands see it (the injected `app` parameter): exit, the
// window's attention request, the program's version and events to the page. The real window
// (shell/) and the headless driver (tools/qv-dispatch) each provide one.
#pragma once

#include <string>
#include <string_view>

namespace qv::launcher {

enum class Attention { None, Critical };

class App {
 public:
  virtual ~App() = default;

  // Any thread. Asks the event loop to end the process with `code`; the loop takes the
  // request only after the current command has returned, so its reply goes out first.
  virtual void exit(int code) = 0;

  // Any thread. Asks the window labelled `window_label` for the user's attention (or ends
  // such a request); the window itself is changed on the main thread. False when there is no
  // such window.
  virtual bool request_user_attention(std::string_view window_label, Attention attention) = 0;

  // Any thread. The program's version text.
  virtual std::string version() const = 0;

  // Any thread. Delivers an event to the page; `payload_json` is the payload as JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace qv::launcher
