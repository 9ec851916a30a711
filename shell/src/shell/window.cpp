// The window, its web view and the request/reply bridge between them and native code.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/utf8.h"
#include "core/dispatch.h"
#include "shell/answer_once.h"
#include "shell/bridge.h"
#include "shell/command_thread.h"
#include "shell/events.h"
#include "shell/main_loop.h"
#include "shell/scheme.h"
#include "shell/shell.h"

namespace qv::shell {
namespace {

using core::Reply;

constexpr std::string_view kPluginPrefix = "plugin:";

// How the page is drawn. With GPU compositing the web process draws through GL; where there is
// no GPU driver (a software GL, as under Xvfb) that cost about 350 ms of shader compilation
// before the first text, some 80 MiB in the web process, and repaints that never reached the
// screen. The page's few animations (a spinner, a fade, chart strokes) run smoothly on the CPU,
// so the view never composites (see create_view).
//
// Settings of WebKit's that have no API: the window's process and the web process read them
// from the environment. A value already there wins.
constexpr std::pair<const char*, const char*> kWebKitEnvironment[] = {
    // The DMA-BUF renderer carries composited frames, which the view never makes; not setting
    // it up spares about 5 MiB in this process.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // JavaScriptCore's compilers: React's start-up wakes them for a few dozen functions, for
    // about 7 MiB of compiler code, compiled code and threads across the processes. The page's
    // scripts do little work per event; in the interpreter alone the window still takes in
    // some 650,000 lobby lines a second.
    {"JSC_useJIT", "false"},
};

bool take_no_request(core::Request, core::CommandContext&) {
  return false;
}

// The page's side of one request: WebKit's reply object, answered on the main thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}

  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  ~PageReply() {
    post_to_main([reply = reply_, js = js_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // Main thread.
  void deliver(const Reply& reply) {
    const std::string text =
        common::is_valid_utf8(reply.text) ? reply.text : common::utf8_lossy(reply.text);
    if (reply.ok) {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* value = jsc_value_new_string_from_bytes(js_, bytes);
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
      g_bytes_unref(bytes);
    } else {
      webkit_script_message_reply_return_error_message(reply_, text.c_str());
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Answers `reply` exactly once, from any thread; the answer itself is always given on the
// main thread.
std::shared_ptr<AnswerOnce> answer_once(WebKitScriptMessageReply* reply, JSCContext* js) {
  auto page = std::make_shared<PageReply>(reply, js);
  return std::make_shared<AnswerOnce>([page](Reply answer) {
    if (on_main_thread()) return page->deliver(answer);
    post_to_main([page, answer = std::move(answer)] { page->deliver(answer); });
  });
}

// The running application: the window "main" with its view, as commands and plug-ins see it.
class Shell final : public core::App {
 public:
  Shell(const ui::AppContext& context, const core::Config& config, std::vector<Plugin> plugins,
        CommandHandler handler)
      : context_(context),
        settings_(context.windows.front()),
        version_(context.identity.version),
        plugins_(std::move(plugins)),
        handler_(std::move(handler)),
        commands_{*this, config, [this](std::function<void()> command) {
                    command_thread_.post(std::move(command));
                  }} {}

  Status<std::string> open();
  int run_loop();

  // App
  void exit(int code) override;
  bool request_user_attention(std::string_view window_label, core::Attention attention) override;
  std::string version() const override { return version_; }
  void emit(std::string_view event, std::string payload_json) override;
  void emit_texts(std::string_view event, std::span<const std::string_view> texts) override;

 private:
  WebKitWebView* create_view();
  void create_window();
  void handle_request(std::string_view message, const std::shared_ptr<AnswerOnce>& pending);
  void handle_plugin(std::string_view name, const nlohmann::json& args,
                     const std::shared_ptr<AnswerOnce>& pending);
  bool page_is_local() const;
  void open_outside(const char* uri);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_focus_out_of_page(GtkWidget* window, GtkDirectionType direction,
                                       gpointer self);
  void tab_into_page(bool backward);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_terminate(gpointer self);

  const ui::AppContext& context_;
  const ui::WindowSettings& settings_;
  const std::string version_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  CommandThread command_thread_;
  core::CommandContext commands_;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PluginEnv> env_;
  PageEvents events_;
  std::atomic<bool> loop_running_{false};
  int exit_code_ = 0;
  bool urgent_ = false;
  // The player's key press being handled (its time), and whether Tab has already been sent
  // round into the page for it (see on_focus_out_of_page).
  guint32 key_press_time_ = 0;
  bool wrapped_this_press_ = false;
};

Status<std::string> Shell::open() {
  view_ = create_view();
  events_.attach(view_);
  create_window();
  env_ = std::make_unique<PluginEnv>(PluginEnv{window_, view_, context_});
  for (auto& plugin : plugins_) {
    if (plugin.setup) plugin.setup(*env_);
  }
  webkit_web_view_load_uri(view_, std::string(kEntryUri).c_str());
  if (settings_.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (settings_.focused) gtk_window_present(window_);
  return Ok{};
}

WebKitWebView* Shell::create_view() {
  WebKitWebContext* web = webkit_web_context_new();
  register_app_scheme(web, *context_.assets);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [content](std::string_view source) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script());
  for (const auto& plugin : plugins_) {
    if (!plugin.init_script.empty()) add_script(plugin.init_script);
  }
  const std::string handler_name(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, handler_name.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler_name).c_str(),
                   G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn on the CPU: see kWebKitEnvironment.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Web Audio stays suspended unless playback may start without a gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                 //
                                            "web-context", web,                   //
                                            "user-content-manager", content,      //
                                            "settings", settings,                 //
                                            "website-policies", policies,         //
                                            "is-ephemeral", settings_.incognito,  //
                                            nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  return view;
}

void Shell::create_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(settings_.title).c_str());
  gtk_window_set_default_size(window_, settings_.width, settings_.height);
  GdkGeometry hints{};
  hints.min_width = settings_.min_width;
  hints.min_height = settings_.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_window_set_decorated(window_, settings_.decorated);
  gtk_window_set_deletable(window_, settings_.closable);
  gtk_window_set_skip_taskbar_hint(window_, settings_.skip_taskbar);
  gtk_window_set_keep_above(window_, settings_.always_on_top);
  gtk_window_set_keep_below(window_, settings_.always_on_bottom);
  gtk_window_set_position(window_, settings_.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (settings_.maximized) gtk_window_maximize(window_);
  if (settings_.fullscreen) gtk_window_fullscreen(window_);

  const ui::RgbaImage& icon = context_.window_icon;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                               icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "focus", G_CALLBACK(on_focus_out_of_page), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_unix_signal_add(SIGTERM, on_terminate, this);
}

int Shell::run_loop() {
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_;
}

void Shell::exit(int code) {
  if (!loop_running_) {
    // No loop to take the request: end at once, as the loop would have.
    std::fflush(nullptr);
    _exit(code);
  }
  auto quit = [this, code] {
    post_to_main([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  };
  // A command that asks to exit has its reply posted first.
  if (command_thread_.on_thread())
    command_thread_.after_current(std::move(quit));
  else
    quit();
}

bool Shell::request_user_attention(std::string_view window_label, core::Attention attention) {
  if (window_label != settings_.label) return false;
  // The urgency hint stands for the taskbar flash; it is cleared when the window comes to
  // the foreground, as the flash stops there.
  post_to_main([this, urgent = attention == core::Attention::Critical] {
    if (!window_) return;
    urgent_ = urgent;
    gtk_window_set_urgency_hint(window_, urgent_);
  });
  return true;
}

void Shell::emit(std::string_view event, std::string payload_json) {
  events_.emit(event, payload_json);
}

void Shell::emit_texts(std::string_view event, std::span<const std::string_view> texts) {
  events_.emit_texts(event, texts);
}

bool Shell::page_is_local() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_app_uri(uri);
}

void Shell::handle_request(std::string_view message, const std::shared_ptr<AnswerOnce>& pending) {
  auto request = read_page_request(message, view_ ? webkit_web_view_get_uri(view_) : nullptr);
  if (!request) {
    pending->send(Reply::failure(request.error()));
    return;
  }
  if (request->name.starts_with(kPluginPrefix)) {
    handle_plugin(request->name, request->args, pending);
    return;
  }
  const std::string name = request->name;
  core::Request command{std::move(request->name), std::move(request->args), request->bytes_payload,
                        [pending](Reply reply) { pending->send(std::move(reply)); }};
  if (!handler_(std::move(command), commands_))
    pending->send(Reply::failure(core::command_not_found(name)));
}

void Shell::handle_plugin(std::string_view name, const nlohmann::json& args,
                          const std::shared_ptr<AnswerOnce>& pending) {
  const std::string_view op = name.substr(kPluginPrefix.size());
  if (!context_.permissions.allows(settings_.label, page_is_local(), op)) {
    pending->send(Reply::failure(std::string(name) + " not allowed by the launcher's permissions"));
    return;
  }
  const auto bar = op.find('|');
  const std::string_view plugin_name = op.substr(0, bar);
  const std::string_view plugin_op = bar == std::string_view::npos ? "" : op.substr(bar + 1);
  if (plugin_name == "app") {
    const ui::Identity& id = context_.identity;
    if (plugin_op == "version") return pending->send(Reply::value(id.version));
    if (plugin_op == "name") return pending->send(Reply::value(id.product_name));
    if (plugin_op == "identifier") return pending->send(Reply::value(id.identifier));
  } else if (plugin_name == "window" && plugin_op == "is_focused") {
    return pending->send(Reply::value(static_cast<bool>(gtk_window_is_active(window_))));
  } else {
    for (auto& plugin : plugins_) {
      if (plugin.name != plugin_name || !plugin.handle) continue;
      if (plugin.handle(plugin_op, args, *env_,
                        [pending](Reply reply) { pending->send(std::move(reply)); }))
        return;
    }
  }
  pending->send(Reply::failure(std::string(name) + " is not available in this launcher"));
}

void Shell::open_outside(const char* uri) {
  if (!uri || !context_.permissions.allows_url(uri)) return;
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto pending = answer_once(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->send(Reply::failure("malformed request from the page"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  static_cast<Shell*>(self)->handle_request(text, pending);
  g_free(text);
  return TRUE;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: use it
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the page: an outside link the player clicked opens outside.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    static_cast<Shell*>(self)->open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // No second window: an outside address asked for by a click opens outside.
  if (webkit_navigation_action_is_user_gesture(action))
    static_cast<Shell*>(self)->open_outside(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void Shell::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const bool active = gtk_window_is_active(shell->window_);
  if (active && shell->urgent_) {
    shell->urgent_ = false;
    gtk_window_set_urgency_hint(shell->window_, FALSE);
  }
  shell->emit("window:focus-changed", active ? "true" : "false");
}

gboolean Shell::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // A press the player made (WebKit hands an unhandled press back to the window as the same
  // event, same time): the page may send focus round once for it.
  if (!event->send_event && event->time != shell->key_press_time_) {
    shell->key_press_time_ = event->time;
    shell->wrapped_this_press_ = false;
  }
  return FALSE;
}

// Tab on the page's last control (Shift+Tab on its first): WebKit hands focus to the window,
// and GTK's own focus chain would stop once on the view itself, an unnamed container for a
// screen reader, with nothing in the page focused, before the next Tab came back to the page's
// first control. Focus stays in the view instead, and the same Tab is sent to it again: from
// no focused control, the page's own tab order takes it to its first control (or, backwards,
// its last). So the cycle runs within the page, in the page's order, inert parts left out.
//
// The window is asked to move focus twice for such a press: once by WebKit handing focus out,
// and once by the window's key bindings when the press comes back to it unhandled; only the
// first sends Tab round. Once per press of the player's, so a page with nothing to focus
// cannot send it round for ever. Main thread.
gboolean Shell::on_focus_out_of_page(GtkWidget* window, GtkDirectionType direction, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  if (!shell->view_ || gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(shell->view_))
    return FALSE;
  GdkEvent* current = gtk_get_current_event();
  const bool from_key_bindings = current && current->type == GDK_KEY_PRESS;
  if (current) gdk_event_free(current);
  if (!from_key_bindings && !shell->wrapped_this_press_) {
    shell->wrapped_this_press_ = true;
    const bool backward = direction == GTK_DIR_TAB_BACKWARD;
    post_to_main([shell, backward] { shell->tab_into_page(backward); });
  }
  return TRUE;
}

void Shell::tab_into_page(bool backward) {
  if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_))) return;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkDisplay* display = gdk_window_get_display(target);
  // The Tab key's own key code, so the page sees the same key as from the keyboard.
  guint16 keycode = 0;
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Tab, &keys,
                                        &n_keys) &&
      n_keys > 0)
    keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    event->key.state = backward ? GDK_SHIFT_MASK : 0;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void Shell::on_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->events_.attach(nullptr);
  shell->view_ = nullptr;
  shell->window_ = nullptr;
  shell->exit_code_ = 0;
  gtk_main_quit();
}

gboolean Shell::on_terminate(gpointer self) {
  // Ending the program from outside closes the window, as the player would.
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_) gtk_window_close(shell->window_);
  return G_SOURCE_CONTINUE;
}

}  // namespace

Builder::Builder() : handler_(take_no_request) {}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<int, std::string> Builder::run(const ui::AppContext& context, const core::Config& config) {
  if (context.windows.empty() || !context.assets)
    return Err{std::string("the application context has no window or no page")};
  bind_main_thread();
  for (const auto& [name, value] : kWebKitEnvironment) g_setenv(name, value, FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Err{
        std::string("cannot open the display") +
        (display ? " \"" + std::string(display) + "\"" : std::string(" (DISPLAY is not set)"))};
  }
  // Never destroyed: tasks may still reach the application while the process ends.
  auto* shell = new Shell(context, config, std::move(plugins_), std::move(handler_));
  TRY(shell->open());
  return shell->run_loop();
}

}  // namespace qv::shell
