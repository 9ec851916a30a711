// The command interface's building blocks: a request as the shell delivers it, its one-shot
// reply, argument decoding by kind, and one row of the command table.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_out.h"
#include "common/result.h"
#include "core/app.h"
#include "core/config.h"
#include "core/settings.h"

namespace qv::core {

// One answer to one request: the success value as compact JSON text, or the failure text.
struct Reply {
  bool ok = true;
  std::string text;

  static Reply value(const nlohmann::ordered_json& v) { return {true, common::compact_json(v)}; }
  static Reply null() { return {true, "null"}; }
  static Reply failure(std::string message) { return {false, std::move(message)}; }
};

// What a command's handler gives back: its reply, or the failure text that the dispatcher
// answers with (`Reply::failure`). So a handler passes a failure on as the rest of the code
// does: `TRY(args.text("path"))` (an argument's failure is already the whole text), or
// `TRY_MAP(worker(...), failure_text)` (a module error's sentence).
using Handled = Result<Reply, std::string>;

// The failure text of a module's error: its sentence, `error.text()`.
inline constexpr auto failure_text = [](const auto& error) -> std::string { return error.text(); };

// Called exactly once per accepted request, from the thread that ran the command or its task.
using Responder = std::function<void(Reply)>;

struct Request {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent a raw byte body instead of JSON
  Responder respond;
};

// Runs in-order commands one at a time, in the order they are handed over. Called on the thread
// that delivers the requests.
using InOrderRunner = std::function<void(std::function<void()> command)>;

// What the shell supplies besides the page's arguments. Outlives every request. (The lobby
// connection slot is no part of it: the lobby's commands are bound to their slot when the
// program composes its command table.)
struct CommandContext {
  App& app;
  const Config& config;
  // Where in-order commands run; when empty, on the delivering thread before dispatch returns.
  InOrderRunner run_in_order = {};
};

// Decodes one command's arguments by key. Each failure is the whole reply text
// ("invalid args `path` for command `verify_iso`: ...").
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args, bool bytes_payload)
      : command_(command), args_(args), bytes_payload_(bytes_payload) {}

  using Failure = std::string;
  Result<std::string, Failure> text(std::string_view key) const;
  Result<std::optional<std::string>, Failure> text_or_null(std::string_view key) const;
  Result<bool, Failure> flag(std::string_view key) const;
  Result<nlohmann::json, Failure> any(std::string_view key) const;
  Result<LauncherState, Failure> settings_record(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  Failure missing(std::string_view key) const;
  Failure invalid(std::string_view key, std::string detail) const;
  Failure wrong_type(std::string_view key, const nlohmann::json& found,
                     std::string_view expected) const;
  // A value nested deeper than common::kMaxJsonDepth: copying or writing it is refused.
  Failure too_deep(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
  bool bytes_payload_;
};

// Where a command runs. InOrder: one at a time, in the order the requests arrive, on the command
// thread (the window's CommandThread; in the headless driver, the thread that reads the
// requests), never on the thread that runs the window. Task: on a background thread of its own
// as soon as it arrives, beside any other command.
enum class Runs { InOrder, Task };

// One row of the command table. `handle` decodes the arguments, calls the worker and words
// the reply (or the failure text); for a task command it runs on a background thread
// (common/background.h). What it holds (a subsystem's bound state) must outlive every request.
struct Command {
  std::string_view name;  // static text
  Runs runs;
  std::function<Handled(const Args& args, CommandContext& ctx)> handle;
};

}  // namespace qv::core
