// qv-dispatch: runs the real command interface without a window, for integration tests.
//
// Standard input: one request per line, {"id": N, "cmd": NAME, "args": {...}}.
// Standard output: one line per reply, {"id": N, "ok": VALUE} or {"id": N, "err": TEXT}, and
// one line per event, {"event": NAME, "payload": VALUE}. Task replies come when their task
// ends, so they may come out of order. At the end of the input the driver waits for every
// reply, closes any lobby connection without an event and exits with 0; `quit_app` and the
// launcher update end it with the program's exit code.
//
// Options override build-time settings: --release-server URL, --emulator-download-page URL,
// --clean-image-size N, --clean-image-md5 HEX, --ca-bundle FILE.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "lib/app.h"
#include "lib/config.h"
#include "lib/dispatch.h"
#include "lobbyclient/lobby_conn.h"

namespace {

using namespace qv::launcher;

class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class DriverApp final : public App {
 public:
  explicit DriverApp(Output& out) : out_(out) {}

  void exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
  }
  // The driver has no window: the lookup of "main" finds none.
  bool request_user_attention(std::string_view, Attention) override { return false; }
  std::string version() const override { return std::string(qv::build_config::kAppVersion); }
  void emit(std::string_view event, std::string payload_json) override {
    out_.line("{\"event\":" + nlohmann::json(std::string(event)).dump() +
              ",\"payload\":" + payload_json + "}");
  }

  std::optional<int> requested_exit() const {
    return exit_requested_ ? std::optional<int>(exit_code_.load()) : std::nullopt;
  }

 private:
  Output& out_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

// Counts requests that have not been answered yet.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    --count_;
    cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);  // tasks end with the process, as in the program
}

bool parse_options(int argc, char** argv, Config& config) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view opt = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "qv-dispatch: option " << opt << " needs a value\n";
      return false;
    }
    const std::string value = argv[++i];
    if (opt == "--release-server") {
      config.release_server = value;
    } else if (opt == "--emulator-download-page") {
      config.emulator_download_page = value;
    } else if (opt == "--clean-image-size") {
      try {
        config.clean_image_size = std::stoull(value);
      } catch (const std::exception&) {
        std::cerr << "qv-dispatch: --clean-image-size needs a number\n";
        return false;
      }
    } else if (opt == "--clean-image-md5") {
      config.clean_image_md5 = value;
    } else if (opt == "--ca-bundle") {
      config.ca_bundle_file = value;
    } else {
      std::cerr << "qv-dispatch: unknown option " << opt << "\n";
      return false;
    }
  }
  return true;
}

std::string reply_line(const nlohmann::json& id, const Reply& reply) {
  if (reply.ok) return "{\"id\":" + id.dump() + ",\"ok\":" + reply.text + "}";
  return "{\"id\":" + id.dump() + ",\"err\":" +
         nlohmann::json(reply.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

}  // namespace

int main(int argc, char** argv) {
  Config config = compiled_config();
  if (!parse_options(argc, argv, config)) return 2;

  Output out;
  DriverApp app(out);
  lobby::LobbyConn conn;
  CommandContext ctx{app, conn, config};
  Pending pending;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
      std::cerr << "qv-dispatch: not a request: " << line << "\n";
      continue;
    }
    const nlohmann::json id = message.value("id", nlohmann::json(nullptr));
    Request request;
    request.name = message["cmd"].get<std::string>();
    if (auto it = message.find("args"); it != message.end()) request.args = *it;
    request.respond = [&out, &pending, id](Reply reply) {
      out.line(reply_line(id, reply));
      pending.done();
    };
    pending.add();
    const std::string name = request.name;
    if (!dispatch_command(std::move(request), ctx)) {
      out.line(reply_line(id, Reply::failure(command_not_found(name))));
      pending.done();
    }
    if (auto code = app.requested_exit()) end_process(*code);
  }

  pending.wait_all();
  if (auto code = app.requested_exit()) end_process(*code);
  conn.disconnect();
  end_process(0);
}
