// The web view application shell: one GTK window holding a WebKit view that shows the page
// from the compiled-in files, carries the page's requests to the program's command handler
// or to the shell's plug-ins, and delivers events to the page.
//
// Start-up configures a `Builder` (plug-ins in order, the command handler) and
// then runs it with the application context; the event loop runs until the window closes or
// the application is asked to exit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "context/app_context.h"
#include "core/command.h"
#include "core/config.h"

namespace qv::shell {

// What a plug-in works with. Main thread only.
struct PluginEnv {
  GtkWindow* window;
  WebKitWebView* view;
  const ui::AppContext& context;
};

// Answers one plug-in request; call once, on the main thread.
using PluginResponder = std::function<void(core::Reply)>;

// A shell plug-in: the operations of "plugin:NAME|OP" requests, answered by the shell itself
// and never by the command handler.
struct Plugin {
  std::string name;
  // Run in the page before the page's own scripts; may be empty.
  std::string init_script;
  // Main thread, once, when the window and its view exist and before the page loads.
  std::function<void(PluginEnv&)> setup;
  // Main thread. Answers `op` with `args`; false when the plug-in has no such operation.
  std::function<bool(std::string_view op, const nlohmann::json& args, PluginEnv& env,
                     PluginResponder respond)>
      handle;
};

// The program's command handler: true when it took the request (and will answer it).
using CommandHandler = std::function<bool(core::Request, core::CommandContext&)>;

class Builder {
 public:
  // The shell's defaults: no plug-ins, and a handler that takes no request (so every command
  // name is answered as not found).
  Builder();

  // Adds a plug-in; plug-ins are set up, and their scripts run, in the order added.
  Builder& plugin(Plugin plugin);

  // Installs the handler of the page's requests for the program's own commands.
  Builder& invoke_handler(CommandHandler handler);

  // Main thread. Opens the window described by `context` and runs the event loop. Returns the
  // exit code once the loop ends, or the shell's error text when the window cannot be started.
  // `context` and `config` must outlive the process (tasks may still use them as it ends).
  Result<int, std::string> run(const ui::AppContext& context, const core::Config& config);

 private:
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
};

// The opener: opens http, https, mailto and tel addresses in the system's default handler.
enum class LinkInterception { Off, On };
Plugin opener_plugin(LinkInterception interception);

// Open-file and open-folder dialogs with filters, and the two-button message dialog.
Plugin dialog_plugin();

// Desktop notifications: the page's own origin may show them, and they are shown natively.
Plugin notification_plugin();

}  // namespace qv::shell
