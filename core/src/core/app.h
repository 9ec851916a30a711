// The running application as commands see it (the injected `app` parameter): exit, the
// window's attention request, the program's version and events to the page. The real window
// (shell/) and the headless driver (tools/qv-dispatch) each provide one.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/json_out.h"

namespace qv::core {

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

  // Any thread. Delivers `event` once per text, in order, each with that text (valid UTF-8)
  // as its payload, a JSON string. A burst of lobby lines goes over in one call, so an
  // application can hand it on in one piece.
  virtual void emit_texts(std::string_view event, std::span<const std::string_view> texts) {
    for (const std::string_view text : texts) {
      std::string payload;
      common::append_json_string(payload, text);
      emit(event, std::move(payload));
    }
  }
};

}  // namespace qv::core
