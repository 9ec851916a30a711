#include "shell/bridge.h"

#include "common/json_out.h"
#include "common/utf8.h"

namespace qv::shell {
namespace {

constexpr std::string_view kBridgeScript = R"js((() => {
  const handler = window.webkit.messageHandlers.qv;
  const textOf = (e) => (e instanceof Error ? e.message : String(e));
  const listeners = new Map();
  let nextId = 1;
  window.__QV__ = {
    invoke(name, args) {
      let body;
      try {
        body =
          args instanceof ArrayBuffer || ArrayBuffer.isView(args)
            ? JSON.stringify({ name: String(name), bytes: true })
            : JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(textOf(e));
      }
      return handler.postMessage(body).then(
        (reply) => JSON.parse(reply),
        (e) => Promise.reject(textOf(e)),
      );
    },
    listen(event, fn) {
      const id = nextId++;
      listeners.set(id, { event: String(event), fn });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit(event, payload) {
      for (const { event: e, fn } of [...listeners.values()]) {
        if (e !== event) continue;
        try {
          fn(payload);
        } catch (err) {
          setTimeout(() => {
            throw err;
          });
        }
      }
    },
  };
})();
)js";

constexpr std::string_view kLinkInterceptionScript = R"js((() => {
  const outside = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : event.target?.parentElement;
    const link = start?.closest("a, area");
    if (!link || !link.getAttribute("href")) return;
    const blank = (link.getAttribute("target") || "").toLowerCase() === "_blank";
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!outside.has(url.protocol)) return;
    event.preventDefault();
    window.__QV__.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)js";

// A JSON string literal of `text`, which is also a JavaScript string literal.
std::string quoted(std::string_view text) {
  return nlohmann::json(common::utf8_lossy(text)).dump();
}

}  // namespace

std::string_view bridge_script() {
  return kBridgeScript;
}

std::string_view link_interception_script() {
  return kLinkInterceptionScript;
}

Result<PageRequest, std::string> parse_page_request(std::string_view message) {
  nlohmann::json j = nlohmann::json::parse(message, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return Err{std::string("malformed request from the page")};
  auto name = j.find("name");
  if (name == j.end() || !name->is_string())
    return Err{std::string("malformed request from the page: no command name")};
  PageRequest request;
  request.name = name->get<std::string>();
  if (auto bytes = j.find("bytes"); bytes != j.end() && *bytes == true) {
    request.bytes_payload = true;
  } else if (auto args = j.find("args"); args != j.end()) {
    request.args = std::move(*args);
  }
  return request;
}

bool append_emit(std::string& statements, std::string_view event, std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json)) return false;
  statements += "q.emit(";
  statements += quoted(event);
  statements += ",JSON.parse(";
  statements += quoted(payload_json);
  statements += "));";
  return true;
}

void append_emit_text(std::string& statements, std::string_view event, std::string_view text) {
  // A JSON string literal is a JavaScript string literal: every quote, backslash and control
  // character in it is escaped.
  statements += "q.emit(";
  common::append_json_string(statements, event);
  statements += ',';
  common::append_json_string(statements, text);
  statements += ");";
}

std::string events_script(std::string_view statements) {
  constexpr std::string_view kStart = "(q=>{", kEnd = "})(window.__QV__);";
  std::string script;
  script.reserve(kStart.size() + statements.size() + kEnd.size());
  script += kStart;
  script += statements;
  script += kEnd;
  return script;
}

}  // namespace qv::shell
