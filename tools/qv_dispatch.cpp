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
// --clean-image-size N, --clean-image-md5 HEX, --ca-bundle FILE, --max-body-bytes N (the most
// of one HTTP body held in memory).
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "common/json_out.h"
#include "lib/app.h"
#include "lib/config.h"
#include "lib/dispatch.h"
#include "lobbyclient/lobby_conn.h"

namespace {

using namespace qv::launcher;

// Standard output, one line per reply or event. Lines are handed to a writer thread, so a
// burst of events leaves in few large writes while a lone line still goes out at once; lines
// keep the order in which `line` was called.
class Output {
 public:
  Output() {
    std::thread([this] { write_lines(); }).detach();
  }

  // Any thread.
  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    pending_.append(text);
    pending_.push_back('\n');
    if (writer_idle_) wake_writer_.notify_one();
  }

  // Any thread. Returns once every line handed over so far has been written.
  void drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return pending_.empty() && writer_idle_; });
  }

 private:
  // Runs until the process ends.
  void write_lines() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      writer_idle_ = true;
      drained_.notify_all();
      wake_writer_.wait(lock, [this] { return !pending_.empty(); });
      writer_idle_ = false;
      batch.swap(pending_);
      lock.unlock();
      std::fwrite(batch.data(), 1, batch.size(), stdout);
      std::fflush(stdout);
      batch.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable drained_;
  std::string pending_;
  bool writer_idle_ = false;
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
    std::string line;
    line.reserve(event.size() + payload_json.size() + 24);
    line += "{\"event\":";
    qv::common::append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += '}';
    out_.line(line);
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

[[noreturn]] void end_process(Output& out, int code) {
  out.drain();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);  // tasks end with the process, as in the program
}

std::optional<std::uint64_t> parse_count(std::string_view opt, const std::string& value) {
  try {
    return std::stoull(value);
  } catch (const std::exception&) {
    std::cerr << "qv-dispatch: " << opt << " needs a number\n";
    return std::nullopt;
  }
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
      const auto n = parse_count(opt, value);
      if (!n) return false;
      config.clean_image_size = *n;
    } else if (opt == "--max-body-bytes") {
      const auto n = parse_count(opt, value);
      if (!n) return false;
      config.max_body_bytes = *n;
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
    if (auto code = app.requested_exit()) end_process(out, *code);
  }

  pending.wait_all();
  if (auto code = app.requested_exit()) end_process(out, *code);
  conn.disconnect();
  end_process(out, 0);
}
