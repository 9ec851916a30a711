#include "app/start.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "app/launcher_commands.h"
#include "common/system_error.h"
#include "core/config.h"
#include "core/dispatch.h"
#include "lobby/lobby_conn.h"

namespace qv::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);  // tasks, the lobby connection and the web view's processes end with it
}

[[noreturn]] void fail_start(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  end_process(kStartFailureExitCode);
}

struct ContextJob {
  const ContextBuilder* build;
  std::optional<Result<ui::AppContext, std::string>> result;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& e) {
    job->result.emplace(Err{std::string(e.what())});
  } catch (...) {
    job->result.emplace(Err{std::string("unknown failure")});
  }
  return nullptr;
}

// Builds the context on a short-lived thread with an 8 MiB stack and waits for it.
//
// Why a thread of its own: its stack is sized by the program, where the main thread's is sized
// by the system when the process starts (1 MiB for a Windows program's main thread by default,
// `ulimit -s` here, which the player's session may have lowered). Built there, the context gets
// the same 8 MiB wherever and however the launcher is started, and a builder that grows (more
// compiled-in files, larger tables built on the stack) is never limited by the main thread's
// stack, nor does it use up what the window's event loop runs on. Today's builder copies
// compiled-in constants and runs in a 16 KiB stack; the thread costs well under a millisecond
// of start-up, and the main thread has nothing to do meanwhile.
ui::AppContext build_on_context_thread(const ContextBuilder& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, build_context_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    fail_start("unable to create thread with 8MiB stack: " + common::SystemError{error}.text());
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    fail_start((job.result ? job.result->error() : std::string("no result")) +
               "\nbuilding the application context failed during creation");
  }
  return std::move(**job.result);
}

}  // namespace

void run() {
  run_with({.build_context = []() -> Result<ui::AppContext, std::string> {
    return ui::build_app_context();
  }});
}

void run_with(StartOptions options) {
  repair_interrupted_writes();
  // Never destroyed, like everything start-up makes: tasks may use them while the process ends.
  // The one lobby slot, unlocked and empty, which the lobby's commands are bound to.
  auto* conn = new lobby::LobbyConn();
  auto table = launcher_commands(*conn);
  if (!table) fail_start("the command table cannot be built: " + table.error());
  const auto* commands = new core::CommandTable(std::move(*table));

  shell::Builder builder;
  builder.plugin(shell::opener_plugin(shell::LinkInterception::On))
      .plugin(shell::dialog_plugin())
      .plugin(shell::notification_plugin());
  for (auto& plugin : options.extra_plugins) builder.plugin(std::move(plugin));
  builder.invoke_handler([commands](core::Request request, core::CommandContext& ctx) {
    return core::dispatch_command(*commands, std::move(request), ctx);
  });

  auto* context = new ui::AppContext(build_on_context_thread(options.build_context));
  auto* config = new core::Config(core::compiled_config());
  auto code = builder.run(*context, *config);
  if (!code) fail_start("error while running the Quorvale Launcher: " + code.error());
  end_process(*code);
}

}  // namespace qv::app
