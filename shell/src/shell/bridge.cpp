/*
 * Holds both directions of the traffic between the launcher and its web page. The page's script
 * posts a command as JSON text, which is parsed here and accepted only if it comes from the
 * launcher's own page. Events go the other way as JavaScript: callers append any number of emit
 * statements to one string, then wrap it once so that they run in a single script. Those
 * statements refer to the bridge object as `q`, a name that exists only inside that wrapper.
 */
#include "shell/bridge.h"

#include <algorithm>

#include "common/json_out.h"
#include "common/utf8.h"
#include "shell/scheme.h"

namespace qv::shell {
namespace {

// A binary argument is not put into the message: only a `bytes` flag is sent, and the parser below
// turns it into `bytes_payload`. Replies arrive as JSON text and are parsed in the page, while
// failures reject with a plain string, not an Error. An exception in one listener is thrown again
// from a timer, so it is still reported but does not keep the event from the remaining listeners.
constexpr std::string_view kBridgeScript = R"js((() => {
  const handler = window.webkit.messageHandlers.qv;
  const textOf = (e) => (e instanceof Error ? e.message : String(e));
  // Listeners by event name, each list replaced (never changed) when one is added or taken
  // away, so a delivery goes over the list as it stood when the event came.
  const listeners = new Map();
  const events = new Map();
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
      const name = String(event);
      listeners.set(id, name);
      events.set(name, [...(events.get(name) || []), { id, fn }]);
      return id;
    },
    unlisten(id) {
      const name = listeners.get(id);
      if (name === undefined) return;
      listeners.delete(id);
      const rest = events.get(name).filter((l) => l.id !== id);
      if (rest.length) events.set(name, rest);
      else events.delete(name);
    },
    emit(event, payload) {
      const list = events.get(event);
      if (!list) return;
      for (const { fn } of list) {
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

// Takes over only clicks that would open a new window: target="_blank", or Ctrl or Shift held. For
// example, Ctrl-click on an https link goes to the opener command, while a plain click on it is
// left to the page. Clicks already handled by the page, and links with other schemes, are left
// alone too. The bridge is looked up at the time of the click, so it must be in place by then.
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
  // Invalid UTF-8 is replaced first because dump() throws on it.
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
  // The last argument turns exceptions off; text that is not JSON gives a discarded value instead.
  nlohmann::json j = nlohmann::json::parse(message, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return Err{std::string("malformed request from the page")};
  auto name = j.find("name");
  if (name == j.end() || !name->is_string())
    return Err{std::string("malformed request from the page: no command name")};
  PageRequest request;
  request.name = name->get<std::string>();
  // Only a JSON true counts, not 1 or "true". A binary request ignores any `args`, and one with
  // neither field keeps the default arguments.
  if (auto bytes = j.find("bytes"); bytes != j.end() && *bytes == true) {
    request.bytes_payload = true;
  } else if (auto args = j.find("args"); args != j.end()) {
    request.args = std::move(*args);
  }
  return request;
}

bool append_emit(std::string& statements, std::string_view event, std::string_view payload_json) {
  // Checked before anything is appended, so a refused payload leaves `statements` as it was and
  // the other events in it still run.
  if (!nlohmann::json::accept(payload_json)) return false;
  statements += "q.emit(";
  statements += quoted(event);
  // The payload travels as a string inside the script: {"a":1} becomes JSON.parse("{\"a\":1}").
  statements += ",JSON.parse(";
  statements += quoted(payload_json);
  statements += "));";
  return true;
}

void append_emit_texts(std::string& statements, std::string_view event,
                       std::span<const std::string_view> texts) {
  // Without this, an empty list would take the one-literal form, and "".split("\n") yields one
  // empty string, so the page would get an event that nobody sent.
  if (texts.empty()) return;
  // A JSON string literal is a JavaScript one: every quote, backslash and control character
  // in it is escaped. Lobby lines hold no line feed, so they go as one literal split apart in
  // the page, which costs its parser far less than one literal per line; other texts go as an
  // array of literals.
  const bool one_literal = std::ranges::none_of(
      texts, [](std::string_view text) { return text.find('\n') != std::string_view::npos; });
  // Two texts a and b give for(const p of "a\nb".split("\n"))q.emit("lobby",p); for an event named
  // lobby. If a text holds a line feed itself, splitting would break it in two, hence the array
  // form.
  statements += "for(const p of";
  if (one_literal) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) joined += '\n';
      joined += texts[i];
    }
    statements += ' ';
    common::append_json_string(statements, joined);
    statements += ".split(\"\\n\")";
  } else {
    statements += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) statements += ',';
      common::append_json_string(statements, texts[i]);
    }
    statements += ']';
  }
  statements += ")q.emit(";
  common::append_json_string(statements, event);
  statements += ",p);";
}

std::string events_script(std::string_view statements) {
  // The script is a function called at once with the bridge object as `q`, which keeps the name
  // out of the page's globals. Each statement ends with its own semicolon, so they can be joined
  // without separators.
  constexpr std::string_view kStart = "(q=>{", kEnd = "})(window.__QV__);";
  std::string script;
  script.reserve(kStart.size() + statements.size() + kEnd.size());
  script += kStart;
  script += statements;
  script += kEnd;
  return script;
}

// The message is parsed first, so a malformed one is reported as such whichever page sent it. A
// null address counts as a foreign page and is refused.
Result<PageRequest, std::string> read_page_request(std::string_view message, const char* page_uri) {
  PageRequest request = TRY(parse_page_request(message));
  if (!page_uri || !is_app_uri(page_uri))
    return Err{std::string("requests are taken only from the launcher's own page")};
  return request;
}

}  // namespace qv::shell
