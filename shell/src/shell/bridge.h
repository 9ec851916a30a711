// The page bridge: the script that defines `window.__QV__` before any page script runs, the
// form of one request as the page posts it, and the script that delivers one event.
//
// The page posts each request as JSON text {"name": N, "args": {...}} (or {"name": N,
// "bytes": true} for a raw byte body); a reply travels back as text, the success value's JSON
// or the failure text, so no reply is ever evaluated as script.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace qv::shell {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "qv";

// Any thread. The script that defines `window.__QV__` (invoke, listen, unlisten, emit).
std::string_view bridge_script();

// Any thread. The script that opens outside links through the opener instead of navigating:
// a left click, not handled by the page, without Meta or Alt, on a link with an address whose
// target is "_blank" or that is clicked with Ctrl or Shift, to an http, https, mailto or tel
// address.
std::string_view link_interception_script();

struct PageRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;
};

// Any thread. Reads one posted request; the failure text says what is wrong with it.
Result<PageRequest, std::string> parse_page_request(std::string_view message);

// Any thread. `parse_page_request` for a request posted by the page at `page_uri` (null when
// the view shows none). Only the launcher's own page may send requests: from any other, a
// well-formed request fails with "requests are taken only from the launcher's own page".
Result<PageRequest, std::string> read_page_request(std::string_view message, const char* page_uri);

// Events reach the page as one script per burst: statements, each calling
// `window.__QV__.emit(event, payload)` once, wrapped by `events_script`. Payloads reach the
// page as data, never as code.

// Any thread. Adds the call for one event whose payload is the value of `payload_json`
// (parsed in the page, never run); false, and nothing added, when that is not JSON text.
bool append_emit(std::string& statements, std::string_view event, std::string_view payload_json);

// Any thread. Adds the calls for one event per text (valid UTF-8), in order, each with that
// text as its payload; every text goes into the script once, as a string literal.
void append_emit_texts(std::string& statements, std::string_view event,
                       std::span<const std::string_view> texts);

// Any thread. The script that runs `statements` in order.
std::string events_script(std::string_view statements);

}  // namespace qv::shell
