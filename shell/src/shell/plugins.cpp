// The shell's plug-ins: opener, dialogs and notifications.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "shell/bridge.h"
#include "shell/scheme.h"
#include "shell/shell.h"

namespace qv::shell {
namespace {

using core::Reply;

// Plug-in arguments: absent keys and nulls are "not given"; anything else of the wrong type
// is refused with the key's name.
struct PluginArgs {
  // Both members only refer to the caller's data, so a PluginArgs must not outlive the JSON it
  // reads. The op appears in failure texts alone.
  std::string_view op;
  const nlohmann::json& args;

  // Arguments that are not an object count as having no keys, so a required key must be checked
  // for by the caller. The pointer leads into args.
  const nlohmann::json* get(const char* key) const {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  }
  // For example, key "directory" wanted as "a boolean" by plugin:dialog|open gives "invalid args
  // `directory` for plugin:dialog|open: expected a boolean".
  std::string invalid(const char* key, const char* wanted) const {
    return "invalid args `" + std::string(key) + "` for " + std::string(op) + ": expected " +
           wanted;
  }
  // Three outcomes: a failure for a wrong type, an empty optional for a key not given, or the
  // string. An empty string counts as given.
  Result<std::optional<std::string>, std::string> text(const char* key) const {
    const auto* v = get(key);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return Err{invalid(key, "a string")};
    return std::optional<std::string>{v->get<std::string>()};
  }
  // A flag not given reads as false, so callers cannot tell the two apart.
  Result<bool, std::string> flag(const char* key) const {
    const auto* v = get(key);
    if (!v) return false;
    if (!v->is_boolean()) return Err{invalid(key, "a boolean")};
    return v->get<bool>();
  }
};

// ---- opener ----------------------------------------------------------------------------

// The address the page asks to open, once the launcher allows it; or the failure text.
Result<std::string, std::string> address_to_open(const nlohmann::json& args, const PluginEnv& env) {
  const std::optional<std::string> url =
      TRY(PluginArgs{"plugin:opener|open_url", args}.text("url"));
  // text() accepts a missing or null key, so the one required argument is checked here.
  if (!url)
    return Err{
        std::string("invalid args `url` for plugin:opener|open_url: missing required key url")};
  // Two separate conditions: the permissions decide which addresses may be opened, and GLib
  // confirms that the text parses as an absolute URI before it goes to the desktop's handler. An
  // empty string gets past the check above but fails here.
  if (!env.context.permissions.allows_url(*url) ||
      !g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, nullptr))
    return Err{"Not allowed to open " + *url +
               ": only http, https, mailto and tel addresses are opened"};
  return Value{*url};
}

// Answers at once when the address is refused; otherwise the reply waits until the desktop reports
// how the launch went.
void open_url(const nlohmann::json& args, PluginEnv& env, PluginResponder respond) {
  const auto address = address_to_open(args, env);
  if (!address) return respond(Reply::failure(address.error()));
  // The launch finishes after this function has returned, so the responder moves to the heap and
  // travels as the callback's data.
  auto* pending = new PluginResponder(std::move(respond));
  g_app_info_launch_default_for_uri_async(
      address->c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes the responder back, so it is freed on the success path and the failure path alike.
        std::unique_ptr<PluginResponder> respond(static_cast<PluginResponder*>(data));
        // Filled in only when the finish call returns false, which is why only the failure path
        // reads and frees it.
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*respond)(Reply::null());
          return;
        }
        (*respond)(Reply::failure(std::string("Could not open the address: ") + error->message));
        g_error_free(error);
      },
      pending);
}

// ---- dialogs ----------------------------------------------------------------------------

struct FileFilter {
  std::string name;
  // Without the leading dot, as filter_matches looks for the dot itself; "*" accepts every file
  // that has a name.
  std::vector<std::string> extensions;
};

// All or nothing: one malformed entry refuses the whole list, and keys other than name and
// extensions are ignored. A list not given yields no filters, so the dialog shows files of every
// kind.
Result<std::vector<FileFilter>, std::string> read_filters(const PluginArgs& a) {
  std::vector<FileFilter> filters;
  const auto* list = a.get("filters");
  if (!list) return filters;
  const std::string wanted = a.invalid("filters", "a list of {name, extensions}");
  if (!list->is_array()) return Err{wanted};
  for (const auto& f : *list) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
        !f.contains("extensions") || !f["extensions"].is_array())
      return Err{wanted};
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string()) return Err{wanted};
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Matches a file's name by extension, ignoring ASCII case (the player's "GAME.ISO" is an iso).
gboolean filter_matches(const GtkFileFilterInfo* info, gpointer data) {
  const auto& extensions = *static_cast<const std::vector<std::string>*>(data);
  // The display name is preferred and the file name is the fallback; an entry with neither does
  // not match.
  const char* name = info->display_name ? info->display_name : info->filename;
  if (!name) return FALSE;
  const std::string_view file(name);
  for (const auto& ext : extensions) {
    if (ext == "*") return TRUE;
    // For "GAME.ISO" and "iso" the sizes are 8 and 3, so the character at index 4 must be the dot
    // and the last three characters are compared. The strict size test keeps that index from going
    // below zero, and a file named just "iso" does not match.
    if (file.size() > ext.size() && file[file.size() - ext.size() - 1] == '.' &&
        common::equals_ascii_ci(file.substr(file.size() - ext.size()), ext))
      return TRUE;
  }
  return FALSE;
}

// Where a file or folder dialog opens. GTK's own start is its list of recent files, where a
// typed name searches that list and leaves Open and Select disabled. So: the folder that
// `default_path` names; for a path of a file (or of a name not there yet), its folder, the file
// chosen when it exists; without a usable path, the home folder.
void open_in(GtkFileChooser* chooser, const std::optional<std::string>& default_path,
             bool directory) {
  // An empty path is treated like one not given and leads to the home folder.
  if (default_path && !default_path->empty()) {
    const char* path = default_path->c_str();
    // Tested first and for both kinds of dialog, so a file dialog given a folder opens inside it.
    if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path);
      return;
    }
    // A folder dialog skips this step: for an existing file it goes on to open the file's folder.
    if (!directory && g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
      gtk_file_chooser_set_filename(chooser, path);
      return;
    }
    // "/games/new.iso" gives "/games", which is used when that folder exists. A bare "new.iso"
    // gives ".", which is not absolute, so the process's working directory is not used as the
    // start.
    char* folder = g_path_get_dirname(path);
    const bool usable = g_path_is_absolute(folder) && g_file_test(folder, G_FILE_TEST_IS_DIR);
    if (usable) gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
    // The result was saved in a variable because the folder string it was computed from is already
    // freed.
    if (usable) return;
  }
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
}

// Runs on the user's answer and owns the responder from then on. Every response but accept,
// closing the window included, replies null, so the page sees a cancelled dialog as a success
// without a path.
void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PluginResponder> respond(static_cast<PluginResponder*>(data));
  Reply reply = Reply::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    // The path is read while the dialog still exists. When GTK has no local path to give, the
    // reply stays null.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // File names on Linux may be any bytes, while the reply is JSON text, hence the conversion.
      reply = Reply::value(common::utf8_lossy(path));
      g_free(path);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*respond)(std::move(reply));
}

struct FileDialogArgs {
  bool directory = false;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

// The file dialog's arguments, read in order, or the failure text of the first bad one.
Result<FileDialogArgs, std::string> read_file_dialog_args(const nlohmann::json& args) {
  const PluginArgs a{"plugin:dialog|open", args};
  FileDialogArgs out;
  out.directory = TRY(a.flag("directory"));
  // Asking for several paths is refused outright, since the reply holds one path; false or a
  // missing key is accepted.
  if (TRY(a.flag("multiple"))) return Err{std::string("plugin:dialog|open chooses one path only")};
  out.title = TRY(a.text("title"));
  out.filters = TRY(read_filters(a));
  out.default_path = TRY(a.text("defaultPath"));
  return out;
}

// Shows the dialog and returns without waiting, so the main loop keeps running; on_file_response
// sends the reply later. Bad arguments are answered before any widget is made.
void open_dialog(const nlohmann::json& args, PluginEnv& env, PluginResponder respond) {
  auto read = read_file_dialog_args(args);
  if (!read) return respond(Reply::failure(read.error()));
  // Not const, because the filters' extension lists are moved out below.
  FileDialogArgs& given = *read;

  const auto action =
      given.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      given.title ? given.title->c_str() : (given.directory ? "Select Folder" : "Open File"),
      env.window, action, "_Cancel", GTK_RESPONSE_CANCEL, given.directory ? "_Select" : "_Open",
      GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // Restricts the choice to local files, as the reply is a file system path and not a URI.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (auto& spec : given.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, spec.name.c_str());
    // GTK calls the filter long after this function returns, so the list lives on the heap, owned
    // by the filter, whose destroy callback deletes it.
    auto* extensions = new std::vector<std::string>(std::move(spec.extensions));
    // The flags tell GTK which fields of the filter info to fill in: the two names that
    // filter_matches reads.
    gtk_file_filter_add_custom(
        filter,
        static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
        filter_matches, extensions,
        [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    gtk_file_chooser_add_filter(chooser, filter);
  }
  open_in(chooser, given.default_path, given.directory);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The heap responder passes to on_file_response, which frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response),
                   new PluginResponder(std::move(respond)));
  gtk_widget_show(dialog);
}

// Kept from showing the dialog until its answer, because the reply is the text of the chosen
// label.
struct MessageLabels {
  std::string ok;
  std::string cancel;
  PluginResponder respond;
};

// With the labels "Delete" and "Keep", OK replies "Delete" and Escape replies "Keep". The page
// tells the answers apart by that text, so two equal labels would make them indistinguishable.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageLabels> labels(static_cast<MessageLabels*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the dialog any other way than with OK counts as the cancel button.
  labels->respond(Reply::value(response == GTK_RESPONSE_OK ? labels->ok : labels->cancel));
}

// Each value may be missing; message_dialog fills in an empty message and title, the information
// kind, and "Ok" and "Cancel".
struct MessageDialogArgs {
  std::optional<std::string> message;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::optional<std::string> ok;
  std::optional<std::string> cancel;
};

// The message dialog's arguments, read in order, or the failure text of the first bad one.
Result<MessageDialogArgs, std::string> read_message_dialog_args(const nlohmann::json& args) {
  const PluginArgs a{"plugin:dialog|message", args};
  MessageDialogArgs out;
  out.message = TRY(a.text("message"));
  out.title = TRY(a.text("title"));
  out.kind = TRY(a.text("kind"));
  out.ok = TRY(a.text("okLabel"));
  out.cancel = TRY(a.text("cancelLabel"));
  return out;
}

// Like open_dialog, returns while the dialog is still up and leaves the reply to the response
// handler.
void message_dialog(const nlohmann::json& args, PluginEnv& env, PluginResponder respond) {
  const auto read = read_message_dialog_args(args);
  if (!read) return respond(Reply::failure(read.error()));
  const MessageDialogArgs& given = *read;

  // An unknown or missing kind stays information; comparing an empty optional with a string is
  // simply false.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (given.kind == "warning") type = GTK_MESSAGE_WARNING;
  if (given.kind == "error") type = GTK_MESSAGE_ERROR;
  // The message goes in through "%s", so a percent sign in the page's text is shown and not read
  // as a format. No stock buttons are requested because both are added below with their own
  // labels.
  GtkWidget* dialog = gtk_message_dialog_new(
      env.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type, GTK_BUTTONS_NONE, "%s", given.message.value_or("").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), given.title.value_or("").c_str());
  auto* labels = new MessageLabels{given.ok.value_or("Ok"), given.cancel.value_or("Cancel"),
                                   std::move(respond)};
  // Plain labels: a label from the page is shown as it is, without mnemonics.
  GtkWidget* cancel_button = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_CANCEL);
  gtk_button_set_label(GTK_BUTTON(cancel_button), labels->cancel.c_str());
  GtkWidget* ok_button = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_OK);
  gtk_button_set_label(GTK_BUTTON(ok_button), labels->ok.c_str());
  // Pressing Enter in the fresh dialog answers with OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // From here on_message_response owns the labels and the responder inside them.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), labels);
  gtk_widget_show(dialog);
}

// ---- notifications ----------------------------------------------------------------------

struct Notification {
  std::string title;
  std::string body;
};

// The notification's title and body (empty when not given), or the failure text of the first
// bad one.
Result<Notification, std::string> read_notification(const nlohmann::json& args) {
  const PluginArgs a{"plugin:notification|notify", args};
  Notification out;
  // A title not given becomes empty text, while one of the wrong type still fails.
  out.title = TRY(a.text("title")).value_or("");
  out.body = TRY(a.text("body")).value_or("");
  return out;
}

// Shows one desktop notification through the session's notification service; without a
// session bus or service nothing is shown.
void show_desktop_notification(std::string_view app_name, const std::string& title,
                               const std::string& body) {
  // The bus is fetched asynchronously so the caller does not wait for it. The arguments are built
  // right away, as the caller's title and body may be gone by the time the callback runs. The id 0
  // replaces no earlier notification, and -1 leaves the display time to the service.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<GVariant, decltype(&g_variant_unref)> params(static_cast<GVariant*>(data),
                                                                     g_variant_unref);
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        // No completion callback is given, so a missing service or a refused call passes silently.
        g_dbus_connection_call(bus, "org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "Notify", params.release(), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
        g_object_unref(bus);
      },
      g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", std::string(app_name).c_str(), 0u, "",
                                       common::utf8_lossy(title).c_str(),
                                       common::utf8_lossy(body).c_str(), nullptr, nullptr, -1)));
}

// WebKit asks for the starting permissions through this signal. Naming the launcher's origin as
// allowed, with none denied, lets the page see notifications as granted without asking.
void on_initialize_notification_permissions(WebKitWebContext* web, gpointer) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(std::string(kEntryUri).c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(web, allowed, nullptr);
  // Frees the list cells only; the origin is released separately below.
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // default: denied
  webkit_permission_request_allow(request);
  return TRUE;
}

// Brings the page's standard web notifications to the same desktop call as the notify command.
// Returning TRUE tells WebKit that the notification has been shown, so it does not show its own.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer env) {
  const auto& context = static_cast<PluginEnv*>(env)->context;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  show_desktop_notification(context.identity.product_name, title ? title : "", body ? body : "");
  return TRUE;
}

}  // namespace

// The handler returns false for an op it does not know and leaves the responder unused; true means
// that it has taken the request, even if the reply comes later.
Plugin opener_plugin(LinkInterception interception) {
  Plugin p;
  p.name = "opener";
  if (interception == LinkInterception::On) p.init_script = std::string(link_interception_script());
  p.handle = [](std::string_view op, const nlohmann::json& args, PluginEnv& env,
                PluginResponder respond) {
    if (op != "open_url") return false;
    open_url(args, env, std::move(respond));
    return true;
  };
  return p;
}

// Needs no setup and no script in the page. True is returned once a dialog is up or its arguments
// were refused, not when the user answers.
Plugin dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  p.handle = [](std::string_view op, const nlohmann::json& args, PluginEnv& env,
                PluginResponder respond) {
    if (op == "open") {
      open_dialog(args, env, std::move(respond));
      return true;
    }
    if (op == "message") {
      message_dialog(args, env, std::move(respond));
      return true;
    }
    return false;
  };
  return p;
}

Plugin notification_plugin() {
  Plugin p;
  p.name = "notification";
  // The environment's address is handed to a signal handler here, so it must stay valid for as
  // long as the view can show notifications.
  p.setup = [](PluginEnv& env) {
    g_signal_connect(webkit_web_view_get_context(env.view), "initialize-notification-permissions",
                     G_CALLBACK(on_initialize_notification_permissions), nullptr);
    g_signal_connect(env.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(env.view, "show-notification", G_CALLBACK(on_show_notification), &env);
  };
  p.handle = [](std::string_view op, const nlohmann::json& args, PluginEnv& env,
                PluginResponder respond) {
    // The page's own origin is granted at start, so the answers are fixed.
    if (op == "is_permission_granted") {
      respond(Reply::value(true));
      return true;
    }
    if (op == "request_permission") {
      respond(Reply::value("granted"));
      return true;
    }
    if (op == "notify") {
      const auto notification = read_notification(args);
      // The comma operator sends the failure and then returns true: bad arguments still count as a
      // handled op.
      if (!notification) return respond(Reply::failure(notification.error())), true;
      show_desktop_notification(env.context.identity.product_name, notification->title,
                                notification->body);
      // Success means that the notification was handed over, not that it appeared.
      respond(Reply::null());
      return true;
    }
    return false;
  };
  return p;
}

}  // namespace qv::shell
