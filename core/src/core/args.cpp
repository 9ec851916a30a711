/*
 * Takes a command's arguments out of its JSON by key and words each failure with the key and the
 * command's name. The getters look the key up with find, then check the value's type or depth, and
 * return a copy or a converted record rather than a reference into the arguments.
 */
#include "common/json_out.h"
#include "common/strict_json.h"
#include "core/command.h"

namespace qv::core {

// Null stands for an absent key, a bytes payload or arguments that aren't an object. A key holding
// JSON null is found, so text() reports it as a wrong type, not as missing.
const nlohmann::json* Args::find(std::string_view key) const {
  if (bytes_payload_ || !args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Args::Failure Args::invalid(std::string_view key, std::string detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + detail;
}

Args::Failure Args::missing(std::string_view key) const {
  if (bytes_payload_) {
    return invalid(key, "command " + std::string(command_) + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload");
  }
  return invalid(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
}

Args::Failure Args::wrong_type(std::string_view key, const nlohmann::json& found,
                               std::string_view expected) const {
  return invalid(key, "invalid type: " + common::json::describe_value(found) + ", expected " +
                          std::string(expected));
}

Result<std::string, Args::Failure> Args::text(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return Err{missing(key)};
  if (!v->is_string()) return Err{wrong_type(key, *v, "a string")};
  return Value{v->get<std::string>()};
}

Result<std::optional<std::string>, Args::Failure> Args::text_or_null(std::string_view key) const {
  // Must come before find, which returns null for a bytes payload too; the call would otherwise
  // pass as one that left the key out.
  if (bytes_payload_) return Err{missing(key)};
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return Err{wrong_type(key, *v, "a string")};
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool, Args::Failure> Args::flag(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return Err{missing(key)};
  if (!v->is_boolean()) return Err{wrong_type(key, *v, "a boolean")};
  return v->get<bool>();
}

Args::Failure Args::too_deep(std::string_view key) const {
  return invalid(key, "nested more than " + std::to_string(common::kMaxJsonDepth) + " levels deep");
}

Result<nlohmann::json, Args::Failure> Args::any(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return Err{missing(key)};
  // Checked before the copy below, which recurses once per level of nesting.
  if (common::nested_deeper_than(*v, common::kMaxJsonDepth)) return Err{too_deep(key)};
  return *v;
}

Result<LauncherState, Args::Failure> Args::settings_record(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return Err{missing(key)};
  if (common::nested_deeper_than(*v, common::kMaxJsonDepth)) return Err{too_deep(key)};
  // The converter's error knows neither key nor command, so invalid() adds both.
  return TRY_MAP(launcher_state_from_json_value(*v),
                 [&](std::string detail) { return invalid(key, std::move(detail)); });
}

}  // namespace qv::core
