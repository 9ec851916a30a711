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
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/launcher_commands.h"
#include "build_config.h"
#include "common/background.h"
#include "common/json_out.h"
#include "core/app.h"
#include "core/config.h"
#include "core/dispatch.h"
#include "lobby/lobby_conn.h"

namespace {

namespace core = qv::core;

// Standard output, one line per reply or event, in the order they were handed over. Only one
// thread writes at a time. A few lines handed over while nobody writes (a reply, a lone
// event) are written at once by the thread that produced them, with no hand-off. A larger
// batch goes to the output thread instead, so that a burst of lobby lines is escaped and
// written while the reader goes on reading the next ones; what arrives meanwhile is appended
// and leaves in its next write.
class Output {
 public:
  // The output thread is a background job that runs until the process ends. Without one, every
  // batch is written by the thread that produced it.
  Output() {
    std::function<void()> writer = [this] { write_handed_over(); };
    has_writer_ = qv::common::run_in_background(std::move(writer));
  }

  // Any thread. `append(std::string&)` adds whole lines, each ending in a line feed.
  template <class Append>
  void lines(Append&& append) {
    std::unique_lock lock(mutex_);
    Run& run = pending_.for_start("");
    const std::size_t before = run.bytes.size();
    append(run.bytes);
    pending_bytes_ += run.bytes.size() - before;
    handed_over(lock);
  }

  // Any thread.
  void line(std::string_view text) {
    lines([text](std::string& out) {
      out.append(text);
      out.push_back('\n');
    });
  }

  // Any thread. One line per text: `start`, the text as a JSON string, then "}". The texts
  // are only copied here; whichever thread writes them escapes them.
  void texts(std::string_view start, std::span<const std::string_view> texts) {
    std::unique_lock lock(mutex_);
    Run& run = pending_.for_start(start);
    for (const std::string_view text : texts) {
      run.bytes += text;
      run.ends.push_back(run.bytes.size());
      pending_bytes_ += text.size();
    }
    handed_over(lock);
  }

  // Any thread. Returns once every line handed over so far has been written.
  void drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return pending_.empty() && !writing_; });
  }

 private:
  static constexpr std::size_t kDirectBytes = 4096;
  static constexpr std::size_t kMaxPendingBytes = std::size_t{1} << 20;
  // Escaped lines go out in writes of about this size.
  static constexpr std::size_t kWriteBytes = std::size_t{1} << 17;

  // Lines handed over in a row in one form: ready lines (`start` empty), or texts that each
  // become `start`, the text as a JSON string and "}\n".
  struct Run {
    std::string start;
    std::string bytes;              // the lines, or the texts back to back
    std::vector<std::size_t> ends;  // where each text ends in `bytes`
  };

  // Runs in the order they were handed over. Emptied runs keep their room for the next ones,
  // so the buffers stop growing once a burst has sized them.
  class Runs {
   public:
    bool empty() const { return used_ == 0; }
    std::span<const Run> items() const { return std::span(runs_).first(used_); }
    // The run that lines of the form `start` are appended to.
    Run& for_start(std::string_view start) {
      if (used_ > 0 && runs_[used_ - 1].start == start) return runs_[used_ - 1];
      if (used_ == runs_.size()) runs_.emplace_back();
      Run& run = runs_[used_++];
      run.start = start;
      run.bytes.clear();
      run.ends.clear();
      return run;
    }
    void clear() { used_ = 0; }

   private:
    std::vector<Run> runs_;
    std::size_t used_ = 0;
  };

  // Under the lock, after lines were appended: sees that they get written.
  void handed_over(std::unique_lock<std::mutex>& lock) {
    if (writing_) {
      // The thread that writes takes these too. Far behind, it holds up the producers
      // rather than let the lines pile up without end.
      taken_.wait(lock, [this] { return pending_bytes_ <= kMaxPendingBytes; });
      return;
    }
    writing_ = true;
    if (pending_bytes_ > kDirectBytes && has_writer_) {
      hand_over_ = true;
      wake_.notify_one();
      return;
    }
    write_pending(lock);
  }

  // Runs until the process ends.
  void write_handed_over() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return hand_over_; });
      hand_over_ = false;
      write_pending(lock);
    }
  }

  // Holding the lock and the right to write: writes until nothing is pending, then gives up
  // that right.
  void write_pending(std::unique_lock<std::mutex>& lock) {
    while (!pending_.empty()) {
      std::swap(taking_, pending_);
      pending_bytes_ = 0;
      taken_.notify_all();
      lock.unlock();
      for (const Run& run : taking_.items()) write_run(run);
      write_all(batch_);
      batch_.clear();
      taking_.clear();
      lock.lock();
    }
    writing_ = false;
    drained_.notify_all();
  }

  // Without the lock, holding the right to write.
  void write_run(const Run& run) {
    if (run.start.empty()) {
      batch_ += run.bytes;
    } else {
      std::size_t begin = 0;
      for (const std::size_t end : run.ends) {
        batch_ += run.start;
        qv::common::append_json_string(batch_,
                                       std::string_view(run.bytes).substr(begin, end - begin));
        batch_ += "}\n";
        begin = end;
        if (batch_.size() >= kWriteBytes) {
          write_all(batch_);
          batch_.clear();
        }
      }
    }
  }

  // A failed write (the reader of our output has gone) drops the lines.
  static void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable taken_;  // pending lines were taken for writing
  std::condition_variable drained_;
  Runs pending_;
  std::size_t pending_bytes_ = 0;
  // Kept, with their room, by whichever thread holds the right to write: the runs being
  // written and their escaped lines.
  Runs taking_;
  std::string batch_;
  bool writing_ = false;    // a thread is writing, or the output thread has been asked to
  bool hand_over_ = false;  // the output thread is asked to write
  bool has_writer_ = false;
};

// One event line: {"event":NAME,"payload":PAYLOAD}.
void append_event_start(std::string& out, std::string_view event) {
  out += "{\"event\":";
  qv::common::append_json_string(out, event);
  out += ",\"payload\":";
}

class DriverApp final : public core::App {
 public:
  explicit DriverApp(Output& out) : out_(out) {}

  void exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
  }
  // The driver has no window: the lookup of "main" finds none.
  bool request_user_attention(std::string_view, core::Attention) override { return false; }
  std::string version() const override { return std::string(qv::build_config::kAppVersion); }
  void emit(std::string_view event, std::string payload_json) override {
    out_.lines([&](std::string& out) {
      append_event_start(out, event);
      out += payload_json;
      out += "}\n";
    });
  }
  // The texts are escaped by the thread that writes them, so a burst is escaped while the
  // reader goes on reading.
  void emit_texts(std::string_view event, std::span<const std::string_view> texts) override {
    std::string start;
    append_event_start(start, event);
    out_.texts(start, texts);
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

bool parse_options(int argc, char** argv, core::Config& config) {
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

std::string reply_line(const nlohmann::json& id, const core::Reply& reply) {
  if (reply.ok) return "{\"id\":" + id.dump() + ",\"ok\":" + reply.text + "}";
  return "{\"id\":" + id.dump() + ",\"err\":" +
         nlohmann::json(reply.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

struct RequestLine {
  nlohmann::json id;
  core::Request request;
};

// One line of input as a request. The id is written back in the reply, so one nested too
// deeply to copy and write is refused; the arguments are moved, never copied, and left to the
// command's own decoding.
std::optional<RequestLine> parse_request_line(std::string_view line) {
  nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  RequestLine parsed;
  if (auto id = message.find("id"); id != message.end()) {
    if (qv::common::nested_deeper_than(*id, qv::common::kMaxJsonDepth)) return std::nullopt;
    parsed.id = std::move(*id);
  }
  parsed.request.name = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) {
    parsed.request.args = std::move(*args);
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: one lobby slot for the lobby's commands, and a table in which two
  // commands share a name fails start-up.
  qv::lobby::LobbyConn conn;
  const auto table = qv::app::launcher_commands(conn);
  if (!table) {
    std::cerr << "qv-dispatch: the command table cannot be built: " << table.error() << "\n";
    return 101;
  }
  core::Config config = core::compiled_config();
  if (!parse_options(argc, argv, config)) return 2;
  qv::app::repair_interrupted_writes();
  std::ios::sync_with_stdio(false);  // requests are read in blocks, not byte by byte

  Output out;
  DriverApp app(out);
  core::CommandContext ctx{app, config};
  Pending pending;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_request_line(line);
    if (!parsed) {
      std::cerr << "qv-dispatch: not a request: " << line.substr(0, 200) << "\n";
      continue;
    }
    const nlohmann::json id = std::move(parsed->id);
    core::Request request = std::move(parsed->request);
    request.respond = [&out, &pending, id](core::Reply reply) {
      out.line(reply_line(id, reply));
      pending.done();
    };
    pending.add();
    const std::string name = request.name;
    if (!dispatch_command(*table, std::move(request), ctx)) {
      out.line(reply_line(id, core::Reply::failure(core::command_not_found(name))));
      pending.done();
    }
    if (auto code = app.requested_exit()) end_process(out, *code);
  }

  pending.wait_all();
  if (auto code = app.requested_exit()) end_process(out, *code);
  conn.disconnect();
  end_process(out, 0);
}
